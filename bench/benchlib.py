"""What the benchmark scripts share: dropping the page cache, and the environment of a fixture
home (tests/fixtures/steamfix.py lays the homes out)."""

import os
import subprocess
from pathlib import Path


def drop_caches():
    """Syncs, then drops the page cache (root only); answers whether it was dropped."""
    subprocess.run(["sync"], check=False)
    try:
        Path("/proc/sys/vm/drop_caches").write_text("3\n")
        return True
    except OSError:
        return False


def home_env(home):
    """This environment with HOME at `home` and no XDG folders of its own, so that the program
    finds its files below `home`."""
    env = dict(os.environ)
    for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        env.pop(var, None)
    env["HOME"] = str(home)
    return env
