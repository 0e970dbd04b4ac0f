"""The seccomp filter that keeps a sandboxed run to one process, whose every byte the kernel counts.

Where no cgroup is delegated, a run's processor time and memory are counted per process, and the
kernel hides some of both: children reaped with SIGCHLD ignored add their times to no parent;
SysV shared memory and message queues, memfds and socket buffers lie outside every process's
address space and resident set; pages shared copy-on-write after a fork are counted in each
process. The filter closes each hole at its source, as judges such as isolate allow one process
by default: a new process (fork, vfork, clone without CLONE_THREAD), SysV shared memory and
message queues, memfd_create, socket and socketpair kill the run with SIGSYS. Threads stay
allowed; clone3 answers ENOSYS, as on a kernel without it, so the C library makes a thread with
clone, whose flags the filter can read.

The filter is built with libseccomp's Python binding (Debian python3-seccomp) as a BPF program
for bwrap's --seccomp. Where the interpreter running the tool lacks the binding, Debian's own
/usr/bin/python3 builds it: `python3 -m kit.common.seccompfilter` writes the program to standard output.
"""

from __future__ import annotations

import errno
import functools
import os
import subprocess
import sys
import tempfile

CLONE_THREAD = 0x00010000
# ptrace and process_vm_writev would reach the run's init, which reports how the run ended.
REFUSED = ("fork", "vfork", "shmget", "msgget", "memfd_create", "socket", "socketpair", "ptrace", "process_vm_writev")
SYSTEM_PYTHON = "/usr/bin/python3"
REFUSED_TEXT = "a new process, SysV IPC, a memfd, a socket or ptrace"


class NoFilter(Exception):
    pass


def _build() -> bytes:
    import seccomp  # type: ignore[import]  # Debian's binding has no type hints

    chosen = seccomp.SyscallFilter(seccomp.ALLOW)  # bad-architecture calls are killed by default
    chosen.add_rule(seccomp.KILL_PROCESS, "clone", seccomp.Arg(0, seccomp.MASKED_EQ, CLONE_THREAD, 0))
    for call in REFUSED:
        chosen.add_rule(seccomp.KILL_PROCESS, call)
    chosen.add_rule(seccomp.ERRNO(errno.ENOSYS), "clone3")
    with tempfile.TemporaryFile() as out:
        chosen.export_bpf(out)
        out.seek(0)
        return out.read()


@functools.lru_cache(maxsize=None)
def program() -> bytes:
    """The filter as bwrap's --seccomp reads it; built once. Raises NoFilter with why not."""
    try:
        return _build()
    except ImportError:
        pass
    if not os.access(SYSTEM_PYTHON, os.X_OK):
        raise NoFilter("libseccomp's Python binding is not installed (Debian package python3-seccomp)")
    tools = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # holds kit/
    try:
        done = subprocess.run(
            [SYSTEM_PYTHON, "-m", "kit.common.seccompfilter"],
            cwd=tools,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=60,
            env={"PATH": "/usr/bin:/bin", "PYTHONDONTWRITEBYTECODE": "1"},
        )
    except (OSError, subprocess.TimeoutExpired) as problem:
        raise NoFilter(f"{SYSTEM_PYTHON} cannot build the seccomp filter: {problem}")
    if done.returncode != 0 or not done.stdout:
        raise NoFilter("libseccomp's Python binding is not installed (Debian package python3-seccomp)")
    return done.stdout


if __name__ == "__main__":
    try:
        sys.stdout.buffer.write(_build())
    except ImportError:
        pass  # no filter written: the caller names the missing binding
