import { useState } from 'react';
import { convertFileSrc } from '../ipc/bridge';

export function GameCover({ name, cover }: { name: string; cover: string | null }) {
  const [failed, setFailed] = useState<string | null>(null);
  const usable = cover !== null && cover !== '' && failed !== cover;
  return (
    <div className="cover">
      {usable ? (
        <img src={convertFileSrc(cover)} alt="" loading="lazy" onError={() => setFailed(cover)} />
      ) : (
        <span className="cover-initial">{Array.from(name)[0] ?? ''}</span>
      )}
    </div>
  );
}
