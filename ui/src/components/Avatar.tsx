import { useState } from 'react';
import { convertFileSrc } from '../ipc/bridge';

export function avatarInitial(name: string): string {
  const trimmed = name.trim();
  return trimmed === '' ? '?' : (Array.from(trimmed)[0] ?? '?').toUpperCase();
}

export function Avatar({ name, photo, size }: { name: string; photo: string | null; size: 'sm' | 'lg' }) {
  const [failed, setFailed] = useState<string | null>(null);
  const showPhoto = photo !== null && photo !== '' && failed !== photo;
  return (
    <span className={`avatar avatar-${size}`} aria-hidden="true">
      {showPhoto ? (
        <img src={convertFileSrc(photo)} alt="" onError={() => setFailed(photo)} />
      ) : (
        avatarInitial(name)
      )}
    </span>
  );
}
