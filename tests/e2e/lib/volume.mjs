// Real drives for end-to-end tests run as root: an ext4 image with a label on a loop device,
// mounted where the test says, and unplugged and removed at the end of the test.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** Why loop volumes cannot be made here, or false. */
export const noLoopVolumes = process.getuid?.() === 0 ? false : 'needs root (loop-mounted volumes)';

/**
 * An ext4 volume (labelled `label`, at most 16 bytes, when given) mounted at
 * `<a fresh folder>/media/<name>` unless `plugged` is false; `plug()` and `unplug()` mount and
 * unmount it. `root` is its mount point with a "/".
 */
export function loopVolume(t, name, { label = '', megabytes = 400, plugged = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'ivra-e2e-volume-'));
  const image = join(dir, 'image.ext4');
  const mountPoint = join(dir, 'media', name);
  mkdirSync(mountPoint, { recursive: true });
  execFileSync('truncate', ['-s', `${megabytes}M`, image]);
  execFileSync('mkfs.ext4', ['-q', '-F', '-m', '0', '-L', label, image]);
  const device = execFileSync('losetup', ['--find', '--show', image], { encoding: 'utf8' }).trim();
  const volume = {
    mountPoint,
    root: `${mountPoint}/`,
    mounted: false,
    plug() {
      execFileSync('mount', [device, mountPoint]);
      volume.mounted = true;
    },
    unplug({ lazy = false } = {}) {
      if (!volume.mounted) return;
      execFileSync('umount', [...(lazy ? ['-l'] : []), mountPoint]);
      volume.mounted = false;
    },
  };
  t.after(() => {
    try {
      // The program may still hold a file there while the test ends.
      volume.unplug({ lazy: true });
    } finally {
      execFileSync('losetup', ['-d', device]);
      rmSync(dir, { recursive: true, force: true });
    }
  });
  if (plugged) volume.plug();
  return volume;
}
