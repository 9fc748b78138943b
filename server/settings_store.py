"""The backend's settings: one JSON object, kept in memory and in a file of the state folder."""

import json
import os
import sys
import tempfile
import threading

DEFAULTS = {"auto_update": False}
FILE_NAME = "backend-settings.json"


def write_atomically(path, text):
    """Replaces `path` with `text`; on any failure the old file stays as it was."""
    path.parent.mkdir(parents=True, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=path.parent, prefix=f".{path.name}.", suffix=".tmp")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise
    # The rename itself must survive a crash too.
    dir_fd = os.open(path.parent, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dir_fd)
    finally:
        os.close(dir_fd)


class SettingsStore:
    def __init__(self, folder):
        self._path = folder / FILE_NAME
        self._lock = threading.Lock()
        self._settings = dict(DEFAULTS)
        self._settings.update(self._load())

    def _load(self):
        try:
            with open(self._path, encoding="utf-8") as f:
                stored = json.load(f)
        except FileNotFoundError:
            return {}
        except (OSError, ValueError) as e:
            print(f"tornavel-backend: ignoring unreadable settings file {self._path}: {e}", file=sys.stderr)
            return {}
        if not isinstance(stored, dict):
            print(f"tornavel-backend: ignoring settings file {self._path}: not a JSON object", file=sys.stderr)
            return {}
        return stored

    @property
    def path(self):
        return self._path

    def snapshot(self):
        with self._lock:
            return dict(self._settings)

    def merge(self, members):
        """Stores the members; raises OSError, keeping the old settings, when they cannot be saved."""
        with self._lock:
            updated = {**self._settings, **members}
            write_atomically(self._path, json.dumps(updated, indent=2, sort_keys=True) + "\n")
            self._settings = updated
            return dict(updated)
