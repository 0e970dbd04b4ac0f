"""What one run of a solution under judgement is: its bubblewrap sandbox, its limits, its accounting.

`run_solution` (run.py) starts the run from its plan (`prepare`, plan.py), polls it through a
`Watch` and ends it; `outcome` gives its facts. compiling.py compiles a source in a sandbox of its own.

A sandboxed run (bwrap: new user, PID, network, IPC, mount, UTS and cgroup namespaces, a session
of its own, killed with the tool; as root, a user of its own, runuser.py) sees:
- /usr, /bin, /lib* and the loader's files of /etc, read-only; nothing of /home, /root, /tmp or the
  tool's folders;
- its program as a read-only copy in /solution (a script's `#!` interpreter must lie in that view);
- on standard input a private read-only copy of the test, a file it may map or stat; no path
  leads to the test set;
- a working folder /work and a /tmp, which share one tmpfs of the output limit's size and
  SPACE_FILES files, gone with the run; what it holds counts as the run's memory;
- standard output and standard error: files of the tool, opened before the run starts.

Its first process, PID 1 of its namespace, is the run's init (sandbox/runInit.c, built as
run-init): it makes the tmpfs in a user namespace of its own, becomes undumpable, sets the limits
on itself and starts the solution under them and the seccomp filter (tools/README.md lists its
rules), then reports the solution's own wait status (a `return 153` is no signal) and the kernel's
account of its processor time and peak memory, with its own time.

What bounds it:
- one process, threads allowed: the filter kills a run that makes a new process, SysV IPC, a memfd
  or a socket, so that the kernel's account of the one process holds all of the run's time and
  memory, and refuses the calls that make other kernel objects holding memory;
- processor time: RLIMIT_CPU, and the poll, which sums user and system time over the run's
  processes; at the end the figure is the kernel's, from the init's report;
- memory: RLIMIT_AS (the stack is unlimited, so it may grow into the whole address space, and a
  thread gets the C library's default stack), except for a Program whose runtime reserves far
  more address space than it uses (a JVM), whose address space is the limit and a fixed reserve
  (limits.RUNTIME_RESERVE, so its page tables stay bounded) and whose memory is counted by the
  poll; RLIMIT_NPROC, which the kernel counts inside the run's own user namespace (threads);
  RLIMIT_NOFILE; and the poll of resident memory (every live thread's view of it, page tables
  included) and the tmpfs, with the kernel's peak checked at the end;
- output: RLIMIT_FSIZE on every file, and the tmpfs sizes; a full tmpfs stops the run;
- the run ends as a whole: killing the namespace's init makes the kernel end all its processes.
When the tool is root, bwrap and all of the run run as the run's own user.

Where bwrap cannot make its namespaces, why_not_sandboxed names the reason; a run made without
the sandbox all the same has a session of its own, the same rlimits (set by util-linux's prlimit
as its first program, so nothing runs between fork and exec in a threaded tool) and the poll over
its session, which counts its processes against the cap. Its first process is its reaper
(runreaper.py), which ends every process the run leaves, those that left its session too, and
reports as the sandbox's init does.
"""

from kit.sandbox.bwrap import NOBODY, SOLUTION_FOLDER, WORK, as_nobody
from kit.sandbox.limits import FILES, CannotStart, SandboxLimits
from kit.sandbox.mode import clamped, judge_without_sandbox, run_mode, why_not_sandboxed
from kit.sandbox.outcome import SolutionRun, Stop
from kit.sandbox.plan import MEMORY_MIB, REFUSED_TEXT, Program
from kit.sandbox.run import keep_output, run_solution
from kit.sandbox.watch import SPACE_FILES

__all__ = [
    "FILES",
    "MEMORY_MIB",
    "NOBODY",
    "REFUSED_TEXT",
    "SOLUTION_FOLDER",
    "SPACE_FILES",
    "WORK",
    "CannotStart",
    "Program",
    "SandboxLimits",
    "SolutionRun",
    "Stop",
    "as_nobody",
    "clamped",
    "judge_without_sandbox",
    "keep_output",
    "run_mode",
    "run_solution",
    "why_not_sandboxed",
]
