"""The first process of an unsandboxed run: it starts the run's command and, once that has
ended or the tool asks (SIGTERM), ends every process the run left, wherever it went.

The tool runs it as `python3 -I -S runreaper.py REPORT_FD TOOL_PID COMMAND...`. It is the run's
subreaper (PR_SET_CHILD_SUBREAPER): a process of the run whose parent ends comes to it, whatever
session it made or environment it dropped, so it can end them all: it kills its children until
it has none, each orphan coming to it in turn. Ended with the tool (PR_SET_PDEATHSIG), it ends
the run likewise. It writes one line to REPORT_FD, as the sandbox's init does: the command's
wait status, the processor time and peak memory of it and of every process it reaped, and its
own peak, which the command's figure holds from the fork, as
"status cpu_seconds peak_bytes floor_bytes".
"""

import ctypes
import os
import resource
import signal
import sys

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
WATCHED = {signal.SIGCHLD, signal.SIGTERM}
# What Python ignores and a program expects at its default, as subprocess restores them.
RESTORED = (signal.SIGPIPE, signal.SIGXFSZ)


def own_peak() -> int:
    with open("/proc/self/status", "rb") as status:
        for line in status:
            if line.startswith(b"VmHWM:"):
                return int(line.split()[1]) * 1024
    return 0


def children() -> list[int]:
    try:
        with open(f"/proc/self/task/{os.getpid()}/children", "rb") as listed:
            return [int(pid) for pid in listed.read().split()]
    except OSError:  # a kernel without the list: every process whose parent this is
        found = []
        for name in os.listdir("/proc"):
            try:
                with open(f"/proc/{name}/stat", "rb") as stat:
                    if int(stat.read().rsplit(b")", 1)[1].split()[1]) == os.getpid():
                        found.append(int(name))
            except (OSError, ValueError, IndexError):
                continue
        return found


def start(command: list[str]) -> None:
    """In the child: the command, with the signals as a program gets them; never returns."""
    try:
        for number in RESTORED:
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        os.execv(command[0], command)
    except OSError as problem:
        os.write(2, f"cannot start {command[0]}: {problem.strerror}\n".encode())
    os._exit(127)


class Account:
    """The processor time and peak memory of the processes reaped."""

    def __init__(self) -> None:
        self.cpu = 0.0
        self.peak = 0

    def reaped(self, usage: resource.struct_rusage) -> None:
        self.cpu += usage.ru_utime + usage.ru_stime
        self.peak = max(self.peak, usage.ru_maxrss * 1024)


def reap_ready(account: Account, command: int) -> int | None:
    """Reaps every child that has ended; the command's wait status if it was among them."""
    status = None
    while True:
        try:
            pid, ended, usage = os.wait4(-1, os.WNOHANG)
        except ChildProcessError:
            return status
        if pid == 0:
            return status
        account.reaped(usage)
        if pid == command:
            status = ended


def end_all(account: Account) -> None:
    """Kills every child until none is left: a killed process's children come here in turn."""
    while True:
        for pid in children():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        try:
            pid, _, usage = os.wait4(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid:
            account.reaped(usage)
        else:
            signal.sigtimedwait({signal.SIGCHLD}, 0.01)  # one may be between a fork and its listing


def main() -> None:
    report, tool, command = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    libc = ctypes.CDLL(None, use_errno=True)
    signal.pthread_sigmask(signal.SIG_BLOCK, WATCHED)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    if os.getppid() != tool:
        return  # the tool ended before the signal was asked for
    floor = own_peak()
    child = os.fork()
    if child == 0:
        os.close(report)
        start(command)
    account = Account()
    status = None
    while status is None:
        if signal.sigwaitinfo(WATCHED).si_signo == signal.SIGTERM:
            break
        status = reap_ready(account, child)
    end_all(account)
    if status is None:
        status = signal.SIGKILL  # the tool ended it: a wait status of that signal
    os.write(report, f"{status} {account.cpu} {account.peak} {floor}\n".encode())


main()
