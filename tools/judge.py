"""Running candidate solutions as a judge does: limits, verdicts and the token-wise checker.

Shared by run-solutions and stress. A run gets the test on standard input, writes standard
output and standard error to files, and works in a fresh folder of its own. Its time is
processor time (user + system, its waited-for children included) from the kernel's accounting;
a wall-clock limit of a few times the time limit ends a program that sleeps or blocks.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import kit

COMPILE_ERROR = "CE"  # the cells of a solution whose source does not compile

# The folder a solution lies in names the verdict it is written to get, as in the open problem
# package format: AC on every test, or that verdict on the first test that fails.
EXPECTED = {
    "accepted": "AC",
    "wrong_answer": "WA",
    "time_limit_exceeded": "TLE",
    "run_time_error": "RTE",
    "memory_limit_exceeded": "MLE",
}

WALL_FACTOR = 3  # the wall-clock limit, in time limits
SLACK_FACTOR = 1.5  # runs go on to this many time limits, to tell a near miss from a hopeless one
MIB = 1 << 20
OUTPUT_MARGIN = 16 * MIB  # the output limit above the largest answer
PEAK_SHARE = 0.9  # a failed run whose peak resident memory reached this share of the limit is MLE
STDERR_KEPT = 64 * 1024
ALLOCATION_FAILURES = (b"std::bad_alloc", b"Cannot allocate memory", b"out of memory", b"MemoryError")
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx")

# Set when the tool is interrupted, so that runs on other threads start nothing more.
cancelled = threading.Event()


class Cancelled(Exception):
    pass


class CannotStart(Exception):
    pass


class Limits:
    def __init__(self, seconds, memory_mib, output_bytes):
        self.seconds = seconds
        self.memory_bytes = memory_mib * MIB
        self.output_bytes = output_bytes

    @property
    def wall_seconds(self):
        return WALL_FACTOR * self.seconds

    def describe(self):
        return (f"time limit {self.seconds:g} s of processor time (wall clock {self.wall_seconds:g} s), "
                f"memory limit {self.memory_bytes // MIB} MiB, output limit {mebibytes(self.output_bytes)}")


def mebibytes(count):
    return f"{count / MIB:.0f} MiB" if count >= MIB else f"{count} bytes"


class Run:
    """How one run ended: its verdict, a detail for the report, processor time and peak memory."""

    def __init__(self, verdict, detail, seconds, peak, wall=None, passes_with_slack=False):
        self.verdict = verdict
        self.detail = detail
        self.seconds = seconds
        self.peak_bytes, self.peak_is_floor = peak
        self.wall = wall  # the wall-clock time when that limit ended the run
        self.passes_with_slack = passes_with_slack  # TLE, yet right within SLACK_FACTOR limits

    def cell(self):
        if self.wall is not None:
            return f"{self.verdict} wall {self.wall:.2f}"
        if self.verdict == "MLE":
            return f"MLE {'<=' if self.peak_is_floor else ''}{self.peak_bytes / MIB:.0f}M"
        return f"{self.verdict} {self.seconds:.2f}"

    def peak(self):
        return memory_text(self.peak_bytes, self.peak_is_floor)


def memory_text(count, is_floor):
    """A peak of resident memory. A run starts as a copy of the tool, so the kernel's figure
    cannot be below the tool's own size: at or under it, the program's true peak is unknown
    but no larger."""
    return ("at most " if is_floor else "") + f"{count / MIB:.0f} MiB"


def first_difference(expected, found):
    """None when both hold the same tokens, otherwise where and how they differ."""
    want, got = expected.split(), found.split()
    if want == got:
        return None
    for index, (a, b) in enumerate(zip(want, got)):
        if a != b:
            return f"token {index + 1}: expected {token(a)}, found {token(b)}"
    if len(got) < len(want):
        return f"the output ends after {len(got)} tokens; token {len(got) + 1} should be {token(want[len(got)])}"
    return f"{len(got) - len(want)} tokens after the answer's {len(want)}, the first {token(got[len(want)])}"


def token(data):
    text = kit.shown(data[:40].decode("utf-8", "surrogateescape"))
    return f'"{text}"' + ("..." if len(data) > 40 else "")


def processor_seconds(pid):
    """User and system time of a running process and its waited-for children, from /proc."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    return sum(int(value) for value in fields[11:15]) / os.sysconf("SC_CLK_TCK")


def resident_bytes():
    """This process's resident memory: what a child starts with before it runs the program."""
    try:
        with open("/proc/self/statm", "rb") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, IndexError, ValueError):
        return 0


def limit_child(limits):
    """Applied in the child before exec: its own process group and the judge's limits."""
    stop = limits.seconds * SLACK_FACTOR

    def apply():
        os.setpgrp()
        soft_cpu = int(stop) + 1  # the kernel's backstop; the watch below stops it sooner
        resource.setrlimit(resource.RLIMIT_CPU, (soft_cpu, soft_cpu + 1))
        resource.setrlimit(resource.RLIMIT_AS, (limits.memory_bytes, limits.memory_bytes))
        resource.setrlimit(resource.RLIMIT_FSIZE, (limits.output_bytes, limits.output_bytes))
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        # Judges give the stack the whole memory limit, so deep recursion is not a crash here.
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        stack = limits.memory_bytes if hard == resource.RLIM_INFINITY else min(hard, limits.memory_bytes)
        resource.setrlimit(resource.RLIMIT_STACK, (stack, hard))

    return apply


def execute(command, test_path, limits, scratch):
    """Runs command on the test under the limits. Returns (how it ended, processor seconds,
    peak bytes, wall seconds, path of standard output, standard error bytes); how it ended is
    "cpu" or "wall" when that limit stopped it, else the wait status as a return code."""
    folder = tempfile.mkdtemp(dir=scratch)
    work = os.path.join(folder, "work")
    os.mkdir(work)
    out_path, err_path = os.path.join(folder, "stdout"), os.path.join(folder, "stderr")
    stop = limits.seconds * SLACK_FACTOR
    floor = resident_bytes()
    if cancelled.is_set():
        raise Cancelled()
    with open(test_path, "rb") as stdin, open(out_path, "wb") as stdout, open(err_path, "wb") as stderr:
        started = time.monotonic()
        try:
            process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, cwd=work,
                                       preexec_fn=limit_child(limits))
        except OSError as problem:
            raise CannotStart(problem.strerror)
    kit.running_groups.add(process.pid)
    stopped, status, usage = None, None, None
    try:
        if cancelled.is_set():
            raise Cancelled()
        pause = 0.002
        while True:
            done, status, usage = os.wait4(process.pid, os.WNOHANG)
            if done:
                break
            status = None
            if processor_seconds(process.pid) > stop:
                stopped = "cpu"
            elif time.monotonic() - started > limits.wall_seconds:
                stopped = "wall"
            if stopped:
                os.killpg(process.pid, signal.SIGKILL)
                _, status, usage = os.wait4(process.pid, 0)
                break
            time.sleep(pause)
            pause = min(pause * 2, 0.02)
        wall = time.monotonic() - started
    finally:
        kit.running_groups.discard(process.pid)
        try:
            os.killpg(process.pid, signal.SIGKILL)  # whatever it left running in its group
        except OSError:
            pass
        if status is None:  # interrupted: reap it before leaving
            _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    with open(err_path, "rb") as stderr:
        err = stderr.read(STDERR_KEPT)
    peak = usage.ru_maxrss * 1024
    return stopped or process.returncode, usage.ru_utime + usage.ru_stime, (peak, peak <= floor), wall, out_path, err


def judge(command, test_path, expected, limits, scratch, keep=None):
    """The verdict of one run of command on the test whose answer is expected (bytes); its
    standard output is moved to keep when that names a file."""
    try:
        ended, seconds, peak, wall, out_path, err = execute(command, test_path, limits, scratch)
    except CannotStart as problem:
        return Run("RTE", f"cannot start: {problem}", 0.0, (0, True))
    try:
        size = os.path.getsize(out_path)
        difference = None
        if ended == 0 and size < limits.output_bytes:
            with open(out_path, "rb") as out:
                difference = first_difference(expected, out.read()) or ""
        if keep:
            shutil.move(out_path, keep)
        return verdict(ended, seconds, peak, wall, size, err, difference, limits)
    finally:
        shutil.rmtree(os.path.dirname(out_path), ignore_errors=True)


def verdict(ended, seconds, peak, wall, size, err, difference, limits):
    """difference: "" for the right answer, where it differs, or None when the run gave none."""
    message = kit.first_line(err)
    also = f"; standard error: {message}" if message else ""
    if ended == "wall":
        return Run("TLE", f"the wall-clock limit of {limits.wall_seconds:g} s ended it after {seconds:.2f} s of "
                   "processor time: it waits rather than computes", seconds, peak, wall=wall)
    if ended == "cpu" or seconds > limits.seconds:
        near = ended != "cpu" and seconds <= limits.seconds * SLACK_FACTOR
        return Run("TLE", f"{seconds:.2f} s of processor time" + ("" if near else " when stopped"), seconds, peak,
                   passes_with_slack=near and difference == "")
    if size >= limits.output_bytes or ended == -signal.SIGXFSZ:
        return Run("OLE", f"more than {mebibytes(limits.output_bytes)} of output", seconds, peak)
    if ended != 0:
        if any(sign in err for sign in ALLOCATION_FAILURES) or peak[0] >= PEAK_SHARE * limits.memory_bytes:
            return Run("MLE", f"{kit.status_text(ended)} at a peak of {memory_text(*peak)}{also}", seconds, peak)
        return Run("RTE", kit.status_text(ended) + also, seconds, peak)
    if difference:
        return Run("WA", difference, seconds, peak)
    return Run("AC", "", seconds, peak)


def output_limit(answer_sizes):
    return max(answer_sizes, default=0) + OUTPUT_MARGIN


def is_source(path):
    return path.endswith(SOURCE_SUFFIXES)


def compile_source(source, executable):
    """Compiles a one-file C++ solution as judges do; None, or the compiler's messages."""
    returncode, out, err, _ = kit.run_program(["g++", "-O2", "-std=c++17", "-o", executable, source],
                                              stdout=subprocess.DEVNULL)
    if returncode == 0:
        return None
    if returncode is None:
        return "the compiler did not finish"
    return (err or b"").decode("utf-8", "replace").rstrip() or kit.status_text(returncode)


def check_solution(path):
    """A usage failure unless path is a C++ source or an executable file."""
    if not os.path.isfile(path):
        kit.fail(f"no solution {path}")
    if not is_source(path) and not os.access(path, os.X_OK):
        kit.fail(f"{path} is neither a C++ source (.cpp) nor an executable file")
    if not os.access(path, os.R_OK):
        kit.fail(f"cannot read {path}")


def command_for(path, folder):
    """The command that runs the solution: itself, or its build in folder. Raises
    CompileError with the compiler's messages."""
    if not is_source(path):
        return [os.path.abspath(path)]
    executable = os.path.join(tempfile.mkdtemp(dir=folder), os.path.splitext(os.path.basename(path))[0])
    messages = compile_source(os.path.abspath(path), executable)
    if messages is not None:
        raise CompileError(messages)
    return [executable]


class CompileError(Exception):
    def report(self, path):
        kit.error(f"cannot compile {path}:")
        print(str(self), file=sys.stderr, flush=True)


def add_limit_options(parser):
    parser.add_argument("--time-limit", type=kit.positive_float, default=2.0, metavar="SECONDS",
                        help="processor time per test (default: 2)")
    parser.add_argument("--memory-limit", type=kit.positive_int, default=256, metavar="MIB",
                        help="address space per run (default: 256)")


def label(path):
    """A solution as the report names it: its folder and file name."""
    full = os.path.abspath(path)
    return os.path.join(os.path.basename(os.path.dirname(full)), os.path.basename(full))


def expected_verdict(path):
    return EXPECTED.get(os.path.basename(os.path.dirname(os.path.abspath(path))))
