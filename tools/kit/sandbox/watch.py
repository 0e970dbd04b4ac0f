"""The poll's view of a run, read from /proc: its processes, their processor time, resident
memory and count, and its tmpfs."""

from __future__ import annotations

import json
import os
import signal

from kit.sandbox.bwrap import WORK

SPACE_FILES = 1000  # files and folders of the run's tmpfs
SPACE_OWN_FILES = 3  # its root and the two folders seen as /work and /tmp
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def _stat(pid: int) -> list[bytes] | None:
    """The fields of /proc/PID/stat after the command name (the first is the state)."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return None


OWN_MEMORY = (b"RssAnon:", b"RssShmem:", b"VmPTE:")  # a process's own memory, its page tables included


def _memory(status_path: str) -> tuple[int, int] | None:
    """A process's own memory (anonymous and shared resident memory and page tables: file pages, the
    libraries, are not the run's) and its resident file pages, from a status file of it; None
    where that has no memory lines (a thread that has ended: its process's memory is another's to tell)."""
    own, files, found = 0, 0, False
    try:
        with open(status_path, "rb") as status:
            for line in status:
                if line.startswith(OWN_MEMORY):
                    own += int(line.split()[1]) * 1024
                    found = True
                elif line.startswith(b"RssFile:"):
                    files = int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        return None
    return (own, files) if found else None


def _resident(pid: int) -> tuple[int, int]:
    """A process's own memory and file pages, read through a live thread of it: a process whose
    first thread has ended shows no memory in its own status while its other threads run."""
    found = _memory(f"/proc/{pid}/status")
    if found is not None:
        return found
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0, 0
    for thread in threads:
        found = _memory(f"/proc/{pid}/task/{thread}/status")
        if found is not None:
            return found
    return 0, 0


def _members(outer: int, namespace: int | None) -> list[int]:
    """The run's processes: those in its PID namespace, or in the session of outer without one.
    Ascending pids read parents mostly before children, so a child reaped between the reads is
    missed rather than counted twice."""
    found = [outer]
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == outer:
            continue
        pid = int(name)
        try:
            if namespace is not None:
                if os.stat(f"/proc/{pid}/ns/pid").st_ino == namespace:
                    found.append(pid)
            else:
                fields = _stat(pid)
                if fields is not None and int(fields[3]) == outer:
                    found.append(pid)
        except (OSError, ValueError, IndexError):
            continue
    return sorted(found)


class ProcWatch:
    """The poll's view of a run: its namespace's init once bwrap names it, totals and peaks."""

    def __init__(self, outer: int, info_fd: int | None) -> None:
        self.outer = outer
        self.info_fd = info_fd
        self.info = b""
        self.init: int | None = None  # host pid of the namespace's init
        self.init_fd: int | None = None  # a pidfd of it: a pid may be reused, a pidfd not
        self.namespace: int | None = None
        self.cpu = 0.0
        self.resident = 0  # of the run's processes and its tmpfs
        self.peak = 0
        self.count = 0
        self.space_left = True
        self.file_pages = 0  # of the largest process, at the last poll

    def learn_init(self) -> None:
        """Reads bwrap's account of the namespace, which it gives before the solution starts."""
        if self.info_fd is None or self.init is not None:
            return
        info = None
        try:
            while info is None and (chunk := os.read(self.info_fd, 4096)):
                self.info += chunk
                try:
                    info = json.loads(self.info)
                except ValueError:
                    continue
        except OSError:
            return
        if info is None:  # bwrap ended first
            return
        pid = int(info["child-pid"])
        try:
            pidfd = os.pidfd_open(pid)
        except OSError:
            return
        fields = _stat(pid)
        # Its parent is bwrap, or this tool once bwrap has ended; else the pid is another's now.
        if fields is None or int(fields[1]) not in (self.outer, os.getpid()):
            os.close(pidfd)
            return
        self.init, self.init_fd = pid, pidfd
        self.namespace = int(info["pid-namespace"])

    def poll(self) -> None:
        self.learn_init()
        if self.info_fd is not None and self.namespace is None:
            members = [self.outer]
        else:
            members = self._init_and_child() or _members(self.outer, self.namespace)
        ticks, resident, largest = 0, self._space_used(), (0, 0)
        for pid in members:
            if self.info_fd is None and pid == self.outer:
                continue  # an unsandboxed run's reaper: the tool's own helper, idle while the solution runs
            fields = _stat(pid)
            if fields is None:
                continue
            ticks += sum(int(value) for value in fields[11:15])  # utime, stime, cutime, cstime
            own, files = _resident(pid)
            resident += own
            largest = max(largest, (own + files, files))
        self.file_pages = largest[1]
        self.cpu = max(self.cpu, ticks / CLOCK_TICKS)
        self.peak = max(self.peak, resident)
        self.resident = resident
        self.count = len(members)

    def own_memory(self, kernel_peak: int) -> int:
        """The kernel's peak of the largest process (which holds its file pages) as the poll counts
        memory: less the file pages it held at the last poll."""
        return kernel_peak - self.file_pages

    def _init_and_child(self) -> list[int] | None:
        """bwrap, the init and the solution: all that a run of one process may hold (read from
        the init's children, cheaper than a walk through /proc); None where that cannot be read."""
        if self.init is None:
            return None
        try:
            with open(f"/proc/{self.init}/task/{self.init}/children", "rb") as children:
                return [self.outer, self.init, *(int(pid) for pid in children.read().split())]
        except (OSError, ValueError):
            return None

    def _space_used(self) -> int:
        """The bytes the run's tmpfs holds, memory outside every process; notes whether it is full."""
        if self.init is None:
            return 0
        try:
            space = os.statvfs(f"/proc/{self.init}/root{WORK}")
        except OSError:
            return 0
        if space.f_files != SPACE_FILES + SPACE_OWN_FILES:  # not yet mounted: the host's or bwrap's root
            return 0
        self.space_left = space.f_bavail > 0 and space.f_favail > 0
        return (space.f_blocks - space.f_bfree) * space.f_frsize

    def space_full(self) -> bool:
        """Whether the run filled its tmpfs (/work and /tmp), in bytes or files, at the last poll."""
        return not self.space_left

    def kill_namespace(self) -> bool:
        """Kills the namespace's init, after which bwrap reaps it with the times of the whole run;
        False where there is none to kill."""
        if self.init_fd is None:
            return False
        try:
            signal.pidfd_send_signal(self.init_fd, signal.SIGKILL)
            return True
        except OSError:
            return False

    def close(self) -> None:
        if self.init_fd is not None:
            os.close(self.init_fd)
            self.init_fd = None


def own_peak() -> int:
    """The tool's own peak resident memory, which a child it starts inherits in the kernel's figure."""
    try:
        with open("/proc/self/status", "rb") as status:
            for line in status:
                if line.startswith(b"VmHWM:"):
                    return int(line.split()[1]) * 1024
    except (OSError, IndexError, ValueError):
        pass
    return 0
