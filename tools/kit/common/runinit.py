"""The first process of a sandboxed run, PID 1 of its namespace: it starts the solution and tells
the tool exactly how it ended.

bwrap runs it as `python3 -I -S -c SOURCE REPORT_FD FILTER_FD LIMITS PROGRAM ARGS...`, where LIMITS
is "resource:soft:hard" items joined by commas (-1: unlimited). Its child sets the limits, loads the
seccomp filter read from FILTER_FD, closes every other descriptor beyond 0-2 and execs PROGRAM.
This process waits for it and writes one line to REPORT_FD: the child's own wait status
(bwrap's would give a signal as 128+N, indistinguishable from such an exit status), its
processor times and peak resident memory, and this process's own peak, which the child's figure
holds until its exec, as "status cpu_seconds peak_bytes floor_bytes". It imports nothing of the kit,
as it runs inside the sandbox from its text, and no module that a run would wait for (json, re).

The solution cannot reach it: a namespace's init ignores signals from inside that it does not
handle, and the filter refuses ptrace.
"""

import ctypes
import os
import resource
import sys

PR_SET_SECCOMP = 22
PR_SET_NO_NEW_PRIVS = 38
SECCOMP_MODE_FILTER = 2
BPF_INSTRUCTION = 8  # bytes of one struct sock_filter


class FilterProgram(ctypes.Structure):
    _fields_ = [("length", ctypes.c_ushort), ("instructions", ctypes.c_void_p)]


def own_peak() -> int:
    with open("/proc/self/status", "rb") as status:
        for line in status:
            if line.startswith(b"VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def start(command: list[str], limits: str, rules: bytes) -> None:
    """In the child: the limits, the filter, then the solution; never returns."""
    try:
        os.closerange(3, os.sysconf("SC_OPEN_MAX"))
        for item in limits.split(","):
            kind, soft, hard = (int(number) for number in item.split(":"))
            unlimited = resource.RLIM_INFINITY
            resource.setrlimit(kind, (unlimited if soft < 0 else soft, unlimited if hard < 0 else hard))
        libc = ctypes.CDLL(None, use_errno=True)
        held = ctypes.create_string_buffer(rules, len(rules))
        program = FilterProgram(len(rules) // BPF_INSTRUCTION, ctypes.addressof(held))
        no_new_privileges = libc.prctl(PR_SET_NO_NEW_PRIVS, ctypes.c_ulong(1), ctypes.c_ulong(0), 0, 0)
        if no_new_privileges != 0 or libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, ctypes.byref(program)) != 0:
            raise OSError(ctypes.get_errno(), "the seccomp filter cannot be loaded")
        os.execv(command[0], command)
    except OSError as problem:
        os.write(2, f"cannot start {command[0]}: {problem.strerror}\n".encode())
    os._exit(127)


def main() -> None:
    report, rules_fd = int(sys.argv[1]), int(sys.argv[2])
    limits, command = sys.argv[3], sys.argv[4:]
    with os.fdopen(rules_fd, "rb") as given:
        rules = given.read()
    floor = own_peak()
    child = os.fork()
    if child == 0:
        start(command, limits, rules)
    _, status, usage = os.wait4(child, 0)
    os.write(report, f"{status} {usage.ru_utime + usage.ru_stime} {usage.ru_maxrss * 1024} {floor}\n".encode())


main()
