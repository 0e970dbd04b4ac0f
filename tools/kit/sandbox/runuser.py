"""A user of its own for each run when the tool is root, as isolate gives each box one.

The ids FIRST_ID .. FIRST_ID + SLOTS - 1 serve as user and group ids; no account, group or
subordinate range of the machine may use them (checked once, from /etc/passwd, /etc/group,
/etc/subuid and /etc/subgid). A run holds its slot by a lock on the slot's file in LOCKS, which
the kernel releases when the holder ends however it ends. The file says "held" while a run holds
it: a slot found so marked was left by a tool that was killed, and what that run left is ended
before the slot serves again.
"""

from __future__ import annotations

import fcntl
import functools
import os
import signal
import stat

FIRST_ID = 1_900_000_000  # above the ranges of Debian's accounts, systemd's and subordinate ids
SLOTS = 1000
LOCKS = "/run/kit-run-users"
HELD = b"held\n"
ID_FILES = ("/etc/passwd", "/etc/group", "/etc/subuid", "/etc/subgid")


class NoRunUser(Exception):
    pass


class RunUser:
    """One slot, held until release(): its id is the run's user and group id."""

    def __init__(self, uid: int, fd: int) -> None:
        self.uid = uid
        self._fd: int | None = fd

    def release(self) -> None:
        if self._fd is not None:
            os.ftruncate(self._fd, 0)
            os.close(self._fd)  # and with it the lock
            self._fd = None


def _overlaps(line: str, path: str) -> bool:
    fields = line.strip().split(":")
    try:
        if path.endswith(("subuid", "subgid")):
            start, count = int(fields[1]), int(fields[2])
        else:
            start, count = int(fields[2]), 1
    except (IndexError, ValueError):
        return False
    return start < FIRST_ID + SLOTS and FIRST_ID < start + count


@functools.lru_cache(maxsize=None)
def _checked() -> None:
    """Raises NoRunUser when the machine uses an id of the range, or the lock folder is unsafe."""
    for path in ID_FILES:
        try:
            with open(path, encoding="utf-8", errors="replace") as ids:
                used = next((line for line in ids if _overlaps(line, path)), None)
        except FileNotFoundError:
            continue
        if used is not None:
            name = used.split(":", 1)[0]
            raise NoRunUser(f"{path} gives {name} an id of the runs' range {FIRST_ID}-{FIRST_ID + SLOTS - 1}")
    os.makedirs(LOCKS, 0o700, exist_ok=True)
    folder = os.lstat(LOCKS)
    if not stat.S_ISDIR(folder.st_mode) or folder.st_uid != 0 or folder.st_mode & 0o022:
        raise NoRunUser(f"{LOCKS} is not a folder that only root may write")


def _real_uid(pid: str) -> int | None:
    """From /proc/PID/status, which gives it whether or not the process is dumpable."""
    try:
        with open(f"/proc/{pid}/status", "rb") as status:
            for line in status:
                if line.startswith(b"Uid:"):
                    return int(line.split()[1])
    except (OSError, ValueError, IndexError):
        pass
    return None


def _end_all_of(uid: int) -> None:
    """Kills every process of uid: what a run of a killed tool left."""
    for _ in range(100):
        found = [int(name) for name in os.listdir("/proc") if name.isdigit() and _real_uid(name) == uid]
        if not found:
            return
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def take() -> RunUser | None:
    """A free slot when the tool is root, else None (only root may take another user's id).
    Raises NoRunUser when there is none."""
    if os.geteuid() != 0:
        return None
    _checked()
    for slot in range(SLOTS):
        fd = os.open(os.path.join(LOCKS, str(slot)), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC | os.O_NOFOLLOW, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(fd)
            continue
        uid = FIRST_ID + slot
        if os.fstat(fd).st_size:
            _end_all_of(uid)
        os.pwrite(fd, HELD, 0)
        return RunUser(uid, fd)
    raise NoRunUser(f"all {SLOTS} run users are taken")
