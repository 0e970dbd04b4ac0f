"""What the mutants tool knows from earlier runs, by content: a source's verdict on each test it was
judged on (by the source's, the limits' and the test's digests), whether it compiles, and a
survivor's stress outcome. One small JSON file per key, written beside its place and renamed, so
that a stopped run leaves whole entries or none; a rerun with nothing changed finds every answer
here and starts no program.
"""

from __future__ import annotations

import hashlib
import json
import os
import tempfile
import threading
from typing import Any

CACHE_SETTING = "XDG_CACHE_HOME"
CACHE_FOLDER = os.path.join("intset-kit", "mutants")
FORMAT = 1  # bumped when an entry's meaning changes, so that older entries are never read


def default_folder() -> str:
    base = os.environ.get(CACHE_SETTING) or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, CACHE_FOLDER)


def key(*parts: str) -> str:
    return hashlib.sha256("\0".join((str(FORMAT), *parts)).encode("utf-8", "surrogateescape")).hexdigest()


class Cache:
    """Entries by key; each a JSON object. A folder that cannot be written is no cache (nothing kept)."""

    def __init__(self, folder: str | None) -> None:
        self.folder = folder
        self.lock = threading.Lock()
        if folder is not None:
            try:
                os.makedirs(folder, exist_ok=True)
            except OSError:
                self.folder = None

    def _path(self, name: str) -> str:
        assert self.folder is not None
        return os.path.join(self.folder, name[:2], name + ".json")

    def get(self, name: str) -> dict[str, Any] | None:
        if self.folder is None:
            return None
        try:
            with open(self._path(name), encoding="utf-8") as entry:
                found = json.load(entry)
        except (OSError, ValueError):
            return None
        return found if isinstance(found, dict) else None

    def put(self, name: str, value: dict[str, Any]) -> None:
        if self.folder is None:
            return
        path = self._path(name)
        try:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            handle, staged = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".staged.")
        except OSError:
            return
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as entry:
                json.dump(value, entry, sort_keys=True)
            os.replace(staged, path)
        except BaseException as problem:
            try:
                os.remove(staged)
            except OSError:
                pass
            if not isinstance(problem, OSError):
                raise  # a stop signal: the entry is not written, and nothing half of it is left
