// Drive keys. A Windows path is keyed by its drive letter ("D:"); a POSIX path by the mount point
// of the volume that holds it, as far as the page knows the volumes (main drive and archive
// drives), without its trailing "/" ("/" for the root volume). The same keys index the speeds
// that `drive_speeds` answers.
import type { DriveSpeed, SpeedMap } from '../types';

export function isPosixPath(path: string): boolean {
  return path.startsWith('/');
}

/** A mount point without trailing slashes; the root stays "/". */
function trimRoot(root: string): string {
  const trimmed = root.replace(/\/+$/, '');
  return trimmed === '' ? '/' : trimmed;
}

function contains(root: string, path: string): boolean {
  return root === '/' || path === root || path.startsWith(`${root}/`);
}

export function driveLetter(path: string, knownRoots: readonly string[] = []): string {
  if (!isPosixPath(path)) return path.slice(0, 2).toUpperCase();
  let best = '/';
  for (const raw of knownRoots) {
    if (!isPosixPath(raw)) continue;
    const root = trimRoot(raw);
    if (root.length > best.length && contains(root, path)) best = root;
  }
  return best;
}

export function sameDriveLetter(a: string, b: string, knownRoots: readonly string[] = []): boolean {
  if (!isPosixPath(a) && !isPosixPath(b)) return a.slice(0, 2).toUpperCase() === b.slice(0, 2).toUpperCase();
  return driveLetter(a, knownRoots) === driveLetter(b, knownRoots);
}

/** The root that `measure_drive` takes for a drive key: "D:\" or "/mnt/games/" ("/" stays "/"). */
export function measureRoot(letter: string): string {
  if (isPosixPath(letter)) return letter.endsWith('/') ? letter : `${letter}/`;
  return `${letter.toUpperCase()}\\`;
}

/** The folder that `use_drive_for_archive` makes on a drive: "D:\Ivra" or "/mnt/games/Ivra". */
export function archiveFolderOnDrive(letter: string): string {
  if (isPosixPath(letter)) return letter === '/' ? '/Ivra' : `${letter}/Ivra`;
  return `${letter}\\Ivra`;
}

/** A volume the page knows: its root and, when it has one, its label. */
export interface KnownVolume {
  root: string;
  label?: string;
}

/** Key functions bound to the volumes the page currently knows. */
export interface DriveKeys {
  letter(path: string): string;
  same(a: string, b: string): boolean;
  /**
   * The short name of the drive that holds `path`: a Windows drive's letter; a POSIX volume's
   * label, else the last name of its mount point. Null for the root volume, which the screens
   * call by the name they give the system disk.
   */
  name(path: string): string | null;
}

export function driveKeys(known: readonly (string | KnownVolume)[]): DriveKeys {
  const volumes = known.map((v) => (typeof v === 'string' ? { root: v } : v));
  const roots = volumes.map((v) => v.root);
  const letter = (path: string) => driveLetter(path, roots);
  return {
    letter,
    same: (a, b) => sameDriveLetter(a, b, roots),
    name: (path) => {
      const key = letter(path);
      if (!isPosixPath(key)) return key;
      if (key === '/') return null;
      const label = volumes.find((v) => isPosixPath(v.root) && trimRoot(v.root) === key && v.label)?.label;
      return label ?? key.slice(key.lastIndexOf('/') + 1);
    },
  };
}

/** The short name of the drive that holds `path`, the system disk by `systemName`. */
export function driveName(keys: DriveKeys, path: string, systemName: string): string {
  return keys.name(path) ?? systemName;
}

/** The speed measured for a drive key, if any; only the map's own keys count ("constructor" is no drive). */
export function speedOf(speeds: SpeedMap, letter: string): DriveSpeed | undefined {
  return Object.prototype.hasOwnProperty.call(speeds, letter) ? speeds[letter] : undefined;
}

/** Keys for Windows-style paths alone (no volumes needed). */
export const windowsKeys: DriveKeys = driveKeys([]);
