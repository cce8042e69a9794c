"""Black-box helpers: run ivra-invoke in a temporary home and read its answers."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "fixtures"))
import steamfix  # noqa: E402

INVOKE = os.environ.get("IVRA_INVOKE", "build/src/tools/ivra-invoke")


class Answer:
    def __init__(self, code, stdout, stderr):
        self.exit_code = code
        line = stdout.strip().splitlines()[-1] if stdout.strip() else ""
        kind, _, text = line.partition(" ")
        self.ok = kind == "ok"
        self.kind = kind
        self.value = json.loads(text) if text else None
        self.stderr = stderr
        self.events = [json.loads(l.split(" ", 2)[2]) for l in stderr.splitlines()
                       if l.startswith("event ")]

    def __repr__(self):
        return f"Answer({self.kind} {self.value!r}, exit {self.exit_code})"


class Home:
    """A temporary HOME with its XDG folders; removed by `close`."""

    def __init__(self):
        self.path = Path(tempfile.mkdtemp(prefix="ivra-bb-"))
        self.env = dict(os.environ)
        for var in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
            self.env.pop(var, None)
        self.env["HOME"] = str(self.path)

    @property
    def config(self):
        return self.path / ".config" / "app.ivra.desktop"

    @property
    def log_file(self):
        return self.path / ".local" / "state" / "app.ivra.desktop" / "logs" / "ivra.log"

    def steam(self, spec=None):
        return steamfix.make_steam_home(self.path, spec or {})

    def settings(self, **values):
        self.config.mkdir(parents=True, exist_ok=True)
        (self.config / "settings.json").write_text(json.dumps(values, indent=2))

    def invoke(self, command, args=None, timeout=600, cwd=None):
        cmd = [INVOKE, command] + ([json.dumps(args)] if args is not None else [])
        p = subprocess.run(cmd, env=self.env, capture_output=True, text=True, timeout=timeout,
                           cwd=cwd)
        return Answer(p.returncode, p.stdout, p.stderr)

    def start(self, command, args=None):
        """Starts ivra-invoke without waiting; `finish` reads its answer."""
        cmd = [INVOKE, command] + ([json.dumps(args)] if args is not None else [])
        return subprocess.Popen(cmd, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True)

    @staticmethod
    def finish(proc, timeout=600):
        out, err = proc.communicate(timeout=timeout)
        return Answer(proc.returncode, out, err)

    @staticmethod
    def cancel(proc):
        proc.send_signal(signal.SIGUSR1)

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


class HomeTest(unittest.TestCase):
    """A test case with a fresh home per test."""

    def setUp(self):
        self.home = Home()
        self.addCleanup(self.home.close)


def is_root():
    return os.geteuid() == 0


def needs_root(test):
    return unittest.skipUnless(is_root(), "needs root (loop-mounted volumes)")(test)
