"""The tools' scratch folders, and the sweep of those a killed tool left.

Each tool process holds a lock on a file of its own in /tmp, `kit-live.TOKEN`, from its first
scratch folder until it ends, however it ends (the kernel drops the lock; a tool that ends
normally removes the file). Its scratch folders are named `PREFIX.TOKEN.RANDOM`. Before a tool
makes its first one, it removes the folders whose token's lock is free or gone, and the free
locks: those of a tool that was killed before it could remove them.
"""

from __future__ import annotations

import atexit
import contextlib
import fcntl
import os
import re
import secrets
import shutil
import stat
import tempfile
import threading
from typing import Iterator

LOCKS = "/tmp"
LIVE = "kit-live."
_NAMED = re.compile(r"[a-z][a-z-]*\.(?P<token>[0-9a-f]{12})\.")
_lock = threading.Lock()
_token: str | None = None
_held: int | None = None  # the lock's descriptor, open while the tool lives
_holder = 0  # the process that took it: a child forked from it does not remove it


def _lock_path(token: str) -> str:
    return os.path.join(LOCKS, LIVE + token)


def _dead(token: str) -> bool:
    """Whether no live tool holds token's lock (it may be taken, or it is gone); a lock of
    another user tells nothing."""
    try:
        fd = os.open(_lock_path(token), os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        return True
    except OSError:
        return False
    try:
        found = os.fstat(fd)
        if not stat.S_ISREG(found.st_mode) or found.st_uid != os.geteuid():
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        os.unlink(_lock_path(token))  # under its lock: no tool takes a dead token again
        return True
    finally:
        os.close(fd)


def sweep(folders: tuple[str, ...]) -> list[str]:
    """Removes, from folders, the scratch folders of tools that have ended, then their locks;
    returns the folders."""
    verdicts: dict[str, bool] = {}
    removed = []
    for folder in dict.fromkeys(folders):
        for name in _names(folder):
            named = _NAMED.match(name)
            if named is None or name.startswith(LIVE) or named["token"] == _token:
                continue
            path = os.path.join(folder, name)
            try:
                found = os.lstat(path)
            except OSError:
                continue
            # A tool as root leaves folders its runs' users own; others leave only their own.
            if not stat.S_ISDIR(found.st_mode) or (os.geteuid() != 0 and found.st_uid != os.geteuid()):
                continue
            token = named["token"]
            if token not in verdicts:
                verdicts[token] = _dead(token)
            if verdicts[token]:
                shutil.rmtree(path, ignore_errors=True)  # by descriptors: a link inside is removed, not followed
                removed.append(path)
    for name in _names(LOCKS):
        if name.startswith(LIVE) and name[len(LIVE) :] not in verdicts and name[len(LIVE) :] != _token:
            _dead(name[len(LIVE) :])  # a lock left without folders
    return removed


def _names(folder: str) -> list[str]:
    try:
        return os.listdir(folder)
    except OSError:
        return []


def token() -> str:
    """This tool's token, its lock taken (the first time, after the sweep of the dead ones')."""
    global _token, _held, _holder
    with _lock:
        if _token is None:
            sweep((LOCKS, tempfile.gettempdir()))
            # Locked before it has its name, so no sweep finds it free.
            fd, staged = tempfile.mkstemp(prefix=".kit-live-new.", dir=LOCKS)
            fcntl.flock(fd, fcntl.LOCK_EX)
            chosen = secrets.token_hex(6)
            os.rename(staged, _lock_path(chosen))
            os.set_inheritable(fd, False)
            _token, _held, _holder = chosen, fd, os.getpid()
            atexit.register(_release)
        return _token


def _release() -> None:
    """At a normal end: the lock's file removed (its folders are gone with the tool's work)."""
    if _token is not None and os.getpid() == _holder:
        with contextlib.suppress(OSError):
            os.unlink(_lock_path(_token))


def new_folder(prefix: str, parent: str | None = None) -> str:
    """A new private scratch folder (0700) in parent (None: the temporary folder), named so that a
    later tool removes it if this one is killed; the caller removes it."""
    return tempfile.mkdtemp(prefix=f"{prefix}{token()}.", dir=parent)


@contextlib.contextmanager
def temporary_folder(prefix: str, parent: str | None = None) -> Iterator[str]:
    """A scratch folder for the block, removed after it."""
    made = new_folder(prefix, parent)
    try:
        yield made
    finally:
        shutil.rmtree(made, ignore_errors=True)
