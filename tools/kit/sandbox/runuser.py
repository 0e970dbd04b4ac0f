"""A user of its own for each run when the tool is root, as isolate gives each box one.

The ids FIRST_ID .. FIRST_ID + SLOTS - 1 serve as user and group ids; no account, group or
subordinate range of the machine may use them (checked once, from /etc/passwd, /etc/group,
/etc/subuid and /etc/subgid). A run holds its slot by a lock on the slot's file in LOCKS, which
the kernel releases when the holder ends however it ends. The file says "held" while a run holds
it: a slot found so marked was left by a tool that was killed, and what that run left is ended
before the slot serves again. On release, and when such a slot is taken, what the user holds
beyond its processes goes too: its System V IPC objects and its files in the world-writable
folders (a run without the sandbox may leave them, for a later run of the same user to find).
"""

from __future__ import annotations

import ctypes
import fcntl
import functools
import os
import shutil
import signal
import stat

FIRST_ID = 1_900_000_000  # above the ranges of Debian's accounts, systemd's and subordinate ids
SLOTS = 1000
LOCKS = "/run/kit-run-users"
HELD = b"held\n"
ID_FILES = ("/etc/passwd", "/etc/group", "/etc/subuid", "/etc/subgid")
WORLD_WRITABLE = ("/tmp", "/var/tmp", "/dev/shm")
# Each System V IPC kind: its table in /proc, the column of its id, and how it is removed.
IPC_RMID = 0
IPC_KINDS = (("shm", "shmid", "shmctl"), ("msg", "msqid", "msgctl"), ("sem", "semid", "semctl"))


class NoRunUser(Exception):
    pass


class RunUser:
    """One slot, held until release(): its id is the run's user and group id."""

    def __init__(self, uid: int, fd: int) -> None:
        self.uid = uid
        self._fd: int | None = fd

    def release(self, leftovers: bool = True) -> None:
        """Frees the slot; with leftovers, what the user holds goes first (a sandboxed run holds
        nothing outside its namespaces)."""
        if self._fd is not None:
            if leftovers:
                remove_leftovers(self.uid)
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


def _ipc_of(uid: int) -> list[tuple[str, int]]:
    """The System V IPC objects uid owns or made: (the call that removes it, its id)."""
    found = []
    for kind, id_column, remover in IPC_KINDS:
        try:
            with open(f"/proc/sysvipc/{kind}", encoding="ascii", errors="replace") as table:
                header, *rows = [line.split() for line in table]
        except (OSError, ValueError):
            continue
        columns = [header.index(name) for name in (id_column, "uid", "cuid") if name in header]
        for row in rows:
            try:
                number, *owners = (int(row[column]) for column in columns)
            except (IndexError, ValueError):
                continue
            if uid in owners:
                found.append((remover, number))
    return found


def _files_in(folder_fd: int, uid: int) -> None:
    """Removes uid's entries of a folder, and looks into the world-writable folders of others in
    it (the only others uid could write to), by descriptors: no link is followed."""
    for entry in os.scandir(folder_fd):
        try:
            found = os.stat(entry.name, dir_fd=folder_fd, follow_symlinks=False)
            if found.st_uid == uid:
                if stat.S_ISDIR(found.st_mode):
                    shutil.rmtree(entry.name, dir_fd=folder_fd)
                else:
                    os.unlink(entry.name, dir_fd=folder_fd)
            elif stat.S_ISDIR(found.st_mode) and found.st_mode & stat.S_IWOTH:
                inner = os.open(entry.name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=folder_fd)
                try:
                    _files_in(inner, uid)
                finally:
                    os.close(inner)
        except OSError:
            continue


def remove_leftovers(uid: int) -> None:
    """Removes uid's System V IPC objects and its files in the world-writable folders."""
    libc = ctypes.CDLL(None, use_errno=True)
    for remover, number in _ipc_of(uid):
        if remover == "semctl":
            libc.semctl(number, 0, IPC_RMID)
        else:
            getattr(libc, remover)(number, IPC_RMID, None)
    for folder in WORLD_WRITABLE:
        try:
            fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            _files_in(fd, uid)
        finally:
            os.close(fd)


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
            remove_leftovers(uid)
        os.pwrite(fd, HELD, 0)
        return RunUser(uid, fd)
    raise NoRunUser(f"all {SLOTS} run users are taken")
