"""Real file systems for black-box tests run as root: ext4 volumes (an image, a loop device and a
mount) and size-limited tmpfs mounts."""

import subprocess
from pathlib import Path


def _run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


class _Mount:
    def __init__(self, mount_point):
        self.mount_point = Path(mount_point)
        self.mounted = False

    def _mount(self, *args):
        """Runs mount with `args` and the mount point; returns an error text, or None."""
        self.mount_point.mkdir(parents=True, exist_ok=True)
        mounted = _run("mount", *args, str(self.mount_point))
        if mounted.returncode != 0:
            return "mount failed: " + mounted.stderr.strip()
        self.mounted = True
        return None

    def unmount(self):
        if self.mounted:
            _run("umount", str(self.mount_point))
            self.mounted = False

    @property
    def root(self):
        return str(self.mount_point) + "/"


class LoopVolume(_Mount):
    def __init__(self, image, mount_point):
        super().__init__(mount_point)
        self.image = Path(image)
        self.device = None

    def mount(self, megabytes, label="", read_only=False):
        """Makes and mounts the volume; returns an error text, or None when it is mounted."""
        self.mount_point.mkdir(parents=True, exist_ok=True)
        if not self.image.exists():
            with open(self.image, "wb") as f:
                f.truncate(megabytes * 1024 * 1024)
            made = _run("mkfs.ext4", "-q", "-F", "-L", label, str(self.image))
            if made.returncode != 0:
                return "mkfs.ext4 failed: " + made.stderr.strip()
        loop = _run("losetup", "--find", "--show", str(self.image))
        if loop.returncode != 0:
            return "no loop device: " + loop.stderr.strip()
        self.device = loop.stdout.strip()
        error = self._mount(*(["-o", "ro"] if read_only else []), self.device)
        if error:
            self.detach()
        return error

    def unmount(self):
        super().unmount()
        self.detach()

    def detach(self):
        if self.device:
            _run("losetup", "-d", self.device)
            self.device = None


class Tmpfs(_Mount):
    """A size-limited tmpfs: a mounted file system on no disk."""

    def mount(self, megabytes):
        """Mounts it; returns an error text, or None when it is mounted."""
        return self._mount("-t", "tmpfs", "-o", f"size={megabytes}m", "tmpfs")
