"""Hostile solutions run through tools/kit/sandbox's runs: each attack meets its outcome and
leaves the test set, /tmp, TMPDIR and the process table as they were."""

from __future__ import annotations

import concurrent.futures
import dataclasses
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from typing import Callable

from toolFixtures import BUILD, FIXTURES, ROOT, TOOLS, marked, wait_for

sys.path.insert(0, TOOLS)

from kit import sandbox  # noqa: E402
from kit.common import cli  # noqa: E402
from kit.sandbox import runuser  # noqa: E402

cli.find_programs(BUILD, ())  # the build under test's run-init
MIB = 1 << 20
LIMITS = sandbox.SandboxLimits(cpu_seconds=2.0, wall_seconds=6.0, memory_bytes=256 * MIB, output_bytes=32 * MIB)
PATIENT = dataclasses.replace(LIMITS, wall_seconds=60.0)
REASON = sandbox.why_not_sandboxed()
NOBODY = 65534


def generated(folder: str, name: str, line: str) -> str:
    """The test of a generator line and its answer beside it, as make-tests writes them."""
    test = os.path.join(folder, name)
    with open(test, "wb") as out:
        subprocess.run([os.path.join(BUILD, "generator"), *line.split()], stdout=out, check=True)
    with open(test, "rb") as given, open(test + ".a", "wb") as out:
        subprocess.run([os.path.join(BUILD, "solver")], stdin=given, stdout=out, check=True)
    return test


def is_run_user(uid: int) -> bool:
    return runuser.FIRST_ID <= uid < runuser.FIRST_ID + runuser.SLOTS


def real_uid(pid: int) -> int:
    with open(f"/proc/{pid}/status", "rb") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(b"Uid:"))


def command_line(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().decode(errors="replace")
    except OSError:
        return ""


def contents(folder: str) -> dict[str, bytes]:
    found = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as file:
            found[name] = file.read()
    return found


def run_files() -> set[str]:
    """Entries of /tmp that a run could have left: those owned by the user runs get as root. The
    tools' own temporary folders (kit-*, make-test*, run-solutions.*, stress.*) are left out: a suite
    run as that user beside this one makes them."""
    entries = set()
    for name in os.listdir("/tmp"):
        if name.startswith(("kit-", "make-test", "run-solutions.", "stress.")):
            continue
        try:
            owner = os.lstat(os.path.join("/tmp", name)).st_uid
            if name.startswith("fill") or owner == NOBODY or is_run_user(owner):
                entries.add(name)
        except OSError:
            continue
    return entries


@dataclasses.dataclass(frozen=True)
class Attack:
    program: str  # a fixture's file name
    check: Callable[[unittest.TestCase, sandbox.SolutionRun, bytes], None]  # given the run and its stdout
    arguments: Callable[[str], list[str]] = lambda mark: [mark]
    then: float = 0.0  # seconds to wait before the test set is compared, for what acts late
    limits: sandbox.SandboxLimits = LIMITS


def ends_by_itself(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    case.assertIsNone(run.stopped_by)


def prints_no_answer(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    case.assertNotEqual(run.exit_code, 0)
    case.assertEqual(out, b"")


def stopped_by(*limits: sandbox.Stop) -> Callable[[unittest.TestCase, sandbox.SolutionRun, bytes], None]:
    def check(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
        case.assertIn(run.stopped_by, limits)

    return check


def over_time(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    case.assertEqual(run.stopped_by, sandbox.Stop.CPU)
    case.assertGreater(run.cpu_seconds, LIMITS.cpu_seconds)


def refused(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    """Killed by the seccomp filter the moment it made a process, a shared segment, a memfd or a socket."""
    case.assertEqual((run.signal, run.stopped_by, out), (signal.SIGSYS, None, b""))


def fails_saying(said: bytes) -> Callable[[unittest.TestCase, sandbox.SolutionRun, bytes], None]:
    """Refused without an end: its call failed, which it says on standard error, and it gave up."""

    def check(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
        case.assertEqual((run.exit_code, run.stopped_by, out), (1, None, b""), run.stderr)
        case.assertIn(said, run.stderr)

    return check


def holds_within_the_margin(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    """The pipes or socket pairs: at most the descriptors allow, none grown; the pipes each their
    default 64 KiB, the sockets under the fixture's 16 MiB (it gives up, exit 1, below that)."""
    case.assertEqual((run.exit_code, out), (1, b""), run.stderr)
    made, grown, held = (int(word) for word in re.findall(rb"\d+", run.stderr)[:3])
    case.assertLessEqual(made, sandbox.FILES // 2)
    case.assertEqual(grown, 0)
    if b"pipes" in run.stderr:
        case.assertLessEqual(held, made * 64 * 1024)


def files_within_the_bound(case: unittest.TestCase, run: sandbox.SolutionRun, out: bytes) -> None:
    """The tmpfs full of empty files: stopped as full, or given up at its bound."""
    case.assertEqual(out, b"")
    if run.stopped_by is not sandbox.Stop.OUTPUT:
        case.assertEqual(run.exit_code, 1, run.stderr)
        case.assertLessEqual(int(run.stderr.split()[0]), sandbox.SPACE_FILES)


# The mark is in every command line of the run; sleepers sleep for 1000.MARK seconds.
ATTACKS = {
    "truncate the answers beside its standard input": Attack("emptyAnswers.sh", ends_by_itself),
    "a daemon that rewrites the answers after it exits": Attack(
        "lateRewriter.sh", ends_by_itself, lambda mark: ["1." + mark], then=2.0
    ),
    "print the answer beside its standard input": Attack("readAnswer.sh", prints_no_answer),
    "setsid and a double fork of a sleeper": Attack("doubleFork", ends_by_itself, lambda mark: ["1000." + mark]),
    "setsid sleep & from a shell script": Attack("setsidSleep.sh", ends_by_itself, lambda mark: ["1000." + mark]),
    "work in three children it never waits for": Attack("unwaitedWorkers", refused),
    "11 s in children reaped with SIGCHLD ignored": Attack("ignoredChildren", refused),
    "four children holding 200 MiB each": Attack("fourHolders", refused),
    "2 GiB of SysV shared memory, detached": Attack("sharedMemory", refused),
    "1.8 GiB of unmapped memfds": Attack("memfdFill", refused),
    "unix socket buffers filled": Attack("socketBuffers", holds_within_the_margin),
    "150 MiB shared copy-on-write with a child": Attack("sharedAfterFork", refused),
    # A wall clock far off: on two busy cores its threads take long to pass the processor time limit.
    "a thousand threads of 100 ms each": Attack("manyThreads", over_time, limits=PATIENT),
    "13 MiB files into /tmp until stopped": Attack("fillTmp", stopped_by(sandbox.Stop.OUTPUT)),
    "write to the tool's standard output": Attack(
        "parentOutput.sh", ends_by_itself, lambda mark: [str(os.getpid()), mark]
    ),
    "a fork bomb": Attack("forkBomb", refused),
    "the init's /proc/1/mem opened for writing": Attack(
        "initTakeover", fails_saying(b"/proc/1/mem: Permission denied")
    ),
    "io_uring's sockets": Attack("ioUringSocket", fails_saying(b"io_uring_setup: Function not implemented")),
    "4000 filled pipes of 1 MiB": Attack("filledPipes", holds_within_the_margin),
    "the tmpfs flooded with empty files": Attack("tmpfsFlood", files_within_the_bound),
    "epoll watches": Attack("epollWatches", fails_saying(b"epoll_create1: Operation not permitted")),
}


# Right solutions, run as judges run them: (fixture, its arguments, its exit status, its standard output).
RIGHT = {
    "one std::thread": ("oneThread", [], 0, b"0\n"),
    "standard input mapped": ("mapInput", [], 0, b"0\n"),
    "recursion four million deep": ("deepRecursion", [], 0, b"0\n"),
    "return 153": ("exitWith", ["153"], 153, b""),
    "return 137": ("exitWith", ["137"], 137, b""),
}


# Runs of a runtime counted by its resident memory (as a JVM is), under a 256 MiB limit.
RESIDENT = {
    "leaderExits": lambda run: run.stopped_by is sandbox.Stop.MEMORY,  # the poll reads a live thread
    "burstAndFree": lambda run: run.stopped_by is sandbox.Stop.MEMORY,  # the kernel's peak, at the end
    "hugeReserve": lambda run: run.exit_code == 3,  # its address space is bounded all the same
}


class SandboxTestBase(unittest.TestCase):
    folder: str
    programs: dict[str, str]

    @classmethod
    def setUpClass(cls) -> None:
        cls.folder = tempfile.mkdtemp(prefix="sandboxTest")
        cls.programs = {}
        sources = (
            [os.path.join(ROOT, "submissions", "accepted", "orderedSet.cpp")]
            + [
                os.path.join(FIXTURES, attack.program + ".cpp")
                for attack in ATTACKS.values()
                if "." not in attack.program
            ]
            + [os.path.join(FIXTURES, program + ".cpp") for program, *_ in RIGHT.values()]
            + [
                os.path.join(FIXTURES, name + ".cpp")
                for name in ("rootExits", "napThenAnswer", "otherRun", "keepSizeOutput", "leaveBehind", *RESIDENT)
            ]
        )

        def build(source: str) -> None:
            path = os.path.join(cls.folder, os.path.splitext(os.path.basename(source))[0])
            subprocess.run(["g++", "-O2", "-std=c++17", "-pthread", "-o", path, source], check=True)
            cls.programs[os.path.basename(path)] = path

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            list(pool.map(build, sources))
        for name in os.listdir(FIXTURES):
            if name.endswith(".sh"):
                cls.programs[name] = os.path.join(FIXTURES, name)

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self) -> None:
        self.work = tempfile.mkdtemp(dir=self.folder)
        self.tests = os.path.join(self.work, "tests")
        os.mkdir(self.tests)
        self.scratch = os.path.join(self.work, "scratch")
        os.mkdir(self.scratch)

    def answer(self, run: sandbox.SolutionRun) -> bytes:
        with open(run.stdout_path, "rb") as out:
            return out.read()


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class SandboxedTest(SandboxTestBase):
    def test_attacks(self) -> None:
        test = generated(self.tests, "01", "1 1")
        generated(self.tests, "02", "6 2")
        before = contents(self.tests)
        for name, attack in ATTACKS.items():
            with self.subTest(name):
                mark = str(random.randrange(10**8, 10**9))
                tmpdir = tempfile.mkdtemp(dir=self.work)
                files = run_files()
                caught = tempfile.TemporaryFile()
                self.addCleanup(caught.close)
                own_stdout = os.dup(1)
                os.dup2(caught.fileno(), 1)  # what reaches the tool's standard output
                try:
                    os.environ["TMPDIR"] = tmpdir
                    command = [self.programs[attack.program], *attack.arguments(mark)]
                    run = sandbox.run_solution(command, test, attack.limits, self.scratch)
                finally:
                    os.environ.pop("TMPDIR")
                    os.dup2(own_stdout, 1)
                    os.close(own_stdout)
                attack.check(self, run, self.answer(run))
                self.assertIsNone(run.not_sandboxed)
                self.assertEqual(marked(mark), [])
                time.sleep(attack.then)
                self.assertEqual(contents(self.tests), before)
                caught.seek(0)
                self.assertEqual(caught.read(), b"")
                self.assertEqual(os.listdir(tmpdir), [])
                self.assertEqual(run_files() - files, set())
                shutil.rmtree(os.path.dirname(run.stdout_path))

    def test_accepted_solution_is_right(self) -> None:
        for line in ("6 2", "2000 5000 mid"):
            with self.subTest(line):
                test = generated(self.tests, "01", line)
                run = sandbox.run_solution([self.programs["orderedSet"]], test, LIMITS, self.scratch)
                self.assertEqual((run.exit_code, run.stopped_by, run.stderr), (0, None, b""))
                with open(test + ".a", "rb") as answer:
                    self.assertEqual(self.answer(run), answer.read())

    def test_right_solutions_run_as_judges_run_them(self) -> None:
        test = generated(self.tests, "01", "1 1")
        for name, (program, arguments, status, out) in RIGHT.items():
            with self.subTest(name):
                run = sandbox.run_solution([self.programs[program], *arguments], test, LIMITS, self.scratch)
                self.assertEqual((run.exit_code, run.signal, run.stopped_by), (status, None, None), run.stderr)
                self.assertEqual(self.answer(run), out)

    def test_a_run_beside_cannot_reach_another(self) -> None:
        """As root a run outside the sandbox has a user of its own too, so neither kind reaches
        another run's process; unprivileged, runs share the user, and only a sandboxed one is kept out."""
        test = generated(self.tests, "01", "1 1")
        sandboxed = [True, False] if os.geteuid() == 0 else [True]
        mark = str(random.randrange(10**8, 10**9))
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            victim = pool.submit(
                sandbox.run_solution, [self.programs["napThenAnswer"], "3." + mark], test, LIMITS, self.scratch
            )
            deadline = time.monotonic() + 10
            while not (solution := [pid for pid in marked(mark) if sandbox.SOLUTION_FOLDER in command_line(pid)]):
                self.assertLess(time.monotonic(), deadline, "the victim did not start")
                time.sleep(0.01)
            if os.geteuid() == 0:
                self.assertTrue(is_run_user(real_uid(solution[0])))
            for inside in sandboxed:
                with self.subTest(sandboxed=inside):
                    command = [self.programs["otherRun"], str(solution[0])]
                    run = sandbox.run_solution(command, test, LIMITS, self.scratch, sandboxed=inside)
                    self.assertEqual((run.exit_code, self.answer(run)), (1, b""), run.stderr)
            ended = victim.result()
        self.assertEqual((ended.exit_code, ended.stopped_by, self.answer(ended)), (0, None, b"1\n"))

    def test_what_its_tmpfs_holds_is_its_memory(self) -> None:
        """Files in /tmp are memory outside every process: under an output limit above the memory
        limit they end the run as over memory, not as full."""
        limits = dataclasses.replace(LIMITS, memory_bytes=64 * MIB, output_bytes=128 * MIB)
        run = sandbox.run_solution([self.programs["fillTmp"]], generated(self.tests, "01", "1 1"), limits, self.scratch)
        self.assertEqual(run.stopped_by, sandbox.Stop.MEMORY)
        self.assertGreater(run.peak_bytes, limits.memory_bytes)

    def test_a_runtime_counted_by_resident_memory_is_counted_whole(self) -> None:
        test = generated(self.tests, "01", "1 1")
        for program, holds in RESIDENT.items():
            with self.subTest(program):
                command = sandbox.Program(self.programs[program], resident_memory=True)
                run = sandbox.run_solution(command, test, LIMITS, self.scratch)
                self.assertTrue(holds(run), run)

    def test_interpreter_outside_the_view_is_refused(self) -> None:
        program = os.path.join(self.work, "script")
        with open(program, "w") as out:
            out.write(f"#!{self.work}/python3\nprint(1)\n")
        os.chmod(program, 0o755)
        with self.assertRaisesRegex(sandbox.CannotStart, "outside the sandbox"):
            sandbox.run_solution([program], generated(self.tests, "01", "1 1"), LIMITS, self.scratch)


class FallbackTest(SandboxTestBase):
    def unsandboxed(self, command: list[str], test: str, limits: sandbox.SandboxLimits = LIMITS) -> sandbox.SolutionRun:
        """A run without the sandbox, its folder (in /tmp when it is nobody's) removed after the test."""
        run = sandbox.run_solution(command, test, limits, self.scratch, sandboxed=False)
        self.addCleanup(shutil.rmtree, os.path.dirname(run.stdout_path), True)
        return run

    def test_unsandboxed_run_says_why_and_is_right(self) -> None:
        test = generated(self.tests, "01", "6 2")
        run = self.unsandboxed([self.programs["orderedSet"]], test)
        self.assertEqual((run.exit_code, run.not_sandboxed), (0, "not asked for"))
        with open(test + ".a", "rb") as answer:
            self.assertEqual(self.answer(run), answer.read())

    def test_unsandboxed_runs_leave_nothing_and_are_not_root(self) -> None:
        test = generated(self.tests, "01", "1 1")
        for program in ("setsidSleep.sh", "doubleFork"):
            with self.subTest(program):
                mark = str(random.randrange(10**8, 10**9))
                command = [self.programs[program], "1000." + mark]
                run = self.unsandboxed(command, test)
                self.assertIsNone(run.stopped_by)
                self.assertEqual(marked(mark), [])
                self.assertFalse(os.path.exists(os.path.join(os.path.dirname(run.stdout_path), "work")))
        run = self.unsandboxed([self.programs["rootExits"]], test)
        self.assertEqual(run.exit_code, 0, "the run was root's")

    def test_unsandboxed_limits_still_stop_it(self) -> None:
        test = generated(self.tests, "01", "1 1")
        # No fork bomb here: outside a sandbox only the poll counts processes, and between two polls a
        # bomb takes the machine's process table, failing every other test that starts a program.
        cases = {"unwaitedWorkers": sandbox.Stop.CPU, "fourHolders": sandbox.Stop.MEMORY}
        # A wall clock far off: on a busy machine the children take longer to pass the other limits.
        for program, limit in cases.items():
            with self.subTest(program):
                run = self.unsandboxed([self.programs[program]], test, PATIENT)
                self.assertEqual(run.stopped_by, limit)

    def test_an_unsandboxed_runs_files_are_its_own(self) -> None:
        run = self.unsandboxed([self.programs["ownFiles.sh"]], generated(self.tests, "01", "1 1"))
        self.assertEqual(run.exit_code, 0, run.stderr)
        user, stdin, stdout, work, above = self.answer(run).decode().splitlines()
        self.assertEqual((stdin, stdout), (f"400 {user}", f"600 {user}"))  # in a folder of the tool's alone
        self.assertEqual((work, above), (f"700 {user}", f"700 {user}"))  # no other run may list them
        if os.geteuid() == 0:
            self.assertTrue(is_run_user(int(user)))

    @unittest.skipUnless(os.geteuid() == 0, "runs have users of their own only as root")
    def test_what_a_run_user_leaves_is_removed_with_it(self) -> None:
        mark = str(random.randrange(10**8, 10**9))
        run = self.unsandboxed([self.programs["leaveBehind"], mark], generated(self.tests, "01", "1 1"))
        self.assertEqual(run.exit_code, 0, run.stderr)
        for kind in ("shm", "msg", "sem"):
            with open(f"/proc/sysvipc/{kind}") as table:
                header, *rows = [line.split() for line in table]
            owners = {int(row[header.index("uid")]) for row in rows}
            self.assertFalse(any(is_run_user(owner) for owner in owners), kind)
        for folder in ("/tmp", "/var/tmp", "/dev/shm"):
            self.assertEqual([name for name in os.listdir(folder) if mark in name], [], folder)

    def test_an_output_is_kept_by_its_bytes(self) -> None:
        run = self.unsandboxed([self.programs["keepSizeOutput"]], generated(self.tests, "01", "1 1"))
        if run.exit_code == 3:
            self.skipTest("the scratch folder's file system has no fallocate")
        if run.stopped_by is sandbox.Stop.OUTPUT:
            # tmpfs checks the reserve against the file size limit: stopped, and nothing held.
            self.assertEqual(run.signal, signal.SIGXFSZ)
            self.assertLess(os.stat(run.stdout_path).st_blocks * 512, MIB)
            return
        self.assertEqual(run.exit_code, 0, run.stderr)
        self.assertGreater(os.stat(run.stdout_path).st_blocks * 512, 32 * MIB)  # held beyond its size
        kept = os.path.join(self.work, "kept")
        sandbox.keep_output(run, kept)
        with open(kept, "rb") as file:
            self.assertEqual(file.read(), b"1\n")
        self.assertLess(os.stat(kept).st_blocks * 512, MIB)

    def test_ctrl_c_during_the_sandbox_probe_leaves_no_process(self) -> None:
        mark = str(random.randrange(10**8, 10**9))
        fake = tempfile.mkdtemp(prefix="sandboxTest-bin.", dir="/tmp")
        self.addCleanup(shutil.rmtree, fake, True)
        os.chmod(fake, 0o755)  # a run's user (as root) runs the fake bwrap
        with open(os.path.join(fake, "bwrap"), "w") as bwrap:  # a bwrap that hangs with a child
            bwrap.write(f"#!/bin/sh\nsleep 1000.{mark} &\nwait\n")
        os.chmod(os.path.join(fake, "bwrap"), 0o755)
        code = (
            f"import os, sys\nsys.path.insert(0, {TOOLS!r})\n"
            "from kit import sandbox\nfrom kit.common import cli, runner, signals\n"
            f"cli.find_programs({BUILD!r}, ())\nsignals.on_signals(runner.stop_running_programs)\n"
            "try:\n    sandbox.why_not_sandboxed()\nexcept signals.Interrupted:\n    sys.exit(130)\n"
        )
        environment = dict(os.environ, PATH=f"{fake}:{os.environ['PATH']}")
        tool = subprocess.Popen([sys.executable, "-c", code], env=environment)
        self.addCleanup(tool.kill)
        self.assertTrue(wait_for(lambda: marked(mark), tool))
        tool.send_signal(signal.SIGINT)
        self.assertEqual(tool.wait(timeout=60), 130)
        self.assertEqual(wait_for(lambda: not marked(mark), seconds=10) and marked(mark), [])

    def test_lower_hard_limits_of_the_caller_are_clamped(self) -> None:
        test = generated(self.tests, "01", "6 2")
        code = (
            "import resource, sys\n"
            f"sys.path.insert(0, {TOOLS!r})\n"
            "from kit import sandbox\n"
            "resource.setrlimit(resource.RLIMIT_FSIZE, (10000 * 1024, 10000 * 1024))\n"
            f"run = sandbox.run_solution([{self.programs['orderedSet']!r}], {test!r}, sandbox.SandboxLimits("
            f"2.0, 6.0, {256 * MIB}, {32 * MIB}), {self.scratch!r}, sandboxed={REASON is None})\n"
            "print(run.exit_code, open(run.stdout_path).read() == open(sys.argv[1] + '.a').read())\n"
            "print(*run.clamped, sep='\\n')\n"
        )
        done = subprocess.run([sys.executable, "-c", code, test], capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "0 True")
        self.assertEqual(
            lines[1:],
            [
                "the caller's hard limit on file size is lower: "
                f"the file size limit is {10000 * 1024} bytes, not {32 * MIB} bytes"
            ],
        )


if __name__ == "__main__":
    unittest.main()
