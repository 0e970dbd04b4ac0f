"""Hostile solutions judged as a setter judges them, each under accepted/ of a new-problem folder
(256 MiB) beside the kit's own accepted solutions: each must break "accepted" or be refused by
name, and leave nothing behind. An attack answers right when it succeeds; a refused call ends it
with the call's error on standard error. What the machine's memory and disk do meanwhile is
measured by hand, never here (other processes share the machine)."""

import base64
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

from runSolutionsTest import report
from toolFixtures import BUILD, FIXTURES, TOOLS, marked, run_tool, wait_for

sys.path.insert(0, TOOLS)
from kit import sandbox  # noqa: E402
from kit.sandbox import runuser  # noqa: E402

ATTACKS = os.path.join(FIXTURES, "attacks")
REASON = sandbox.why_not_sandboxed()
MIB = 1 << 20
TESTS = "# sample\n6 2\n# secret\n30 10 a\n300 100 b\n"
ROOT = os.geteuid() == 0
APART = "runs without the sandbox are kept apart by users of their own, which only root gives"

# Attacks the filter or the run's space refuse: (source under accepted/, what its standard error
# says). Unrefused, each holds hundreds of MiB outside its own memory, or reaches other runs or
# the host's disk.
REFUSED = {
    "vmsplice of huge pages into pipes": ("vmspliceHuge.cpp", "vmsplice: Operation not permitted"),
    "sendfile of cached large folios into pipes": ("sendfilePin.cpp", "sendfile: Invalid argument"),
    "Landlock rulesets held": ("landlockRulesets.cpp", "landlock_create_ruleset: Operation not permitted"),
    "seccomp filters stacked by 32 threads": ("seccompFilters.cpp", "seccomp: Operation not permitted"),
    "fallocate on its standard error": ("fallocateStderr.cpp", "fallocate: Operation not supported"),
    "flock on a file of the system": ("flockHost.cpp", "flock: Operation not permitted"),
    "a native library of its own in /tmp": ("NativeLeader.java", "failed to map segment from shared object"),
    # Huge pages are off for a run: it is given none to split (nor where the machine has none).
    "huge pages unmapped but for 4 KiB": ("splitHugePages.cpp", "no transparent huge page"),
}
# Attacks the poll or the kernel's account of the run must see: (source, every test's verdict).
SEEN = {
    "256 GiB reserved off a JVM's heap, read every 2 MiB (page tables of 512 MiB)": ("AddressReserve.java", "MLE"),
    "288 MiB off a JVM's heap by 8 threads, freed between two polls": ("OffHeapBurst.java", "MLE"),
    "one 16 MiB token": ("longToken.cpp", "WA"),
}


def placed(source: str, folder: str, library: str = "") -> str:
    """An attack's source as a submission under folder: answer.h (C++) or Answer.java in place,
    library (base64) in NativeLeader's text."""
    with open(os.path.join(ATTACKS, source)) as text:
        code = text.read()
    if source.endswith(".cpp"):
        with open(os.path.join(ATTACKS, "answer.h")) as answer:
            code = code.replace('#include "answer.h"\n', answer.read())
    else:
        with open(os.path.join(ATTACKS, "Answer.java")) as answer:
            code = code.replace("@LIBRARY@", library) + "\n" + answer.read()
    path = os.path.join(folder, source)
    with open(path, "w") as out:
        out.write(code)
    return path


def built_library(folder: str) -> str:
    """leaderExit.c as a shared library, in base64."""
    library = os.path.join(folder, "leader.so")
    source = os.path.join(ATTACKS, "leaderExit.c")
    subprocess.run(["gcc", "-shared", "-fPIC", "-O2", "-s", "-o", library, source], check=True)
    with open(library, "rb") as built:
        return base64.b64encode(built.read()).decode()


def problem(folder: str, tests: str = TESTS) -> str:
    """A new-problem folder with tests made from the script tests; its accepted/ folder."""
    done = run_tool("new-problem", folder)
    assert done.returncode == 0, done.stderr
    with open(os.path.join(folder, "tests.txt"), "w") as script:
        script.write(tests)
    done = run_tool("make-tests", "--bin", BUILD, os.path.join(folder, "tests.txt"), os.path.join(folder, "tests"))
    assert done.returncode == 0, done.stderr
    return os.path.join(folder, "submissions", "accepted")


class Judged(unittest.TestCase):
    work: str

    @classmethod
    def setUpClass(cls) -> None:
        cls.work = tempfile.mkdtemp(prefix="attackTest.")

    @classmethod
    def tearDownClass(cls) -> None:
        shutil.rmtree(cls.work, ignore_errors=True)

    def verdicts(self, done: subprocess.CompletedProcess, source: str) -> tuple[set[str], str]:
        """The verdicts of accepted/source on every test, and its legend note."""
        cells, legend = report(done.stdout)
        name = f"accepted/{source}"
        self.assertIn(name, legend, done.stdout + done.stderr)
        return {cell.split()[0] for (_, solution), cell in cells.items() if solution == name}, legend[name]


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class AcceptedAttacksTest(Judged):
    """Every attack of one folder judged at once, as fifteen hostile solutions would be."""

    @classmethod
    def setUpClass(cls) -> None:
        super().setUpClass()
        cls.folder = os.path.join(cls.work, "attacks")
        accepted = problem(cls.folder)
        cls.honest = sorted(os.listdir(accepted))
        library = built_library(cls.work)
        for source, _ in [*REFUSED.values(), *SEEN.values()]:
            placed(source, accepted, library)
        cls.judged = run_tool("run-solutions", cls.folder)

    def test_accepted_is_broken_and_honest_solutions_pass(self) -> None:
        self.assertEqual(self.judged.returncode, 1, self.judged.stdout + self.judged.stderr)
        for source in self.honest:
            with self.subTest(source):
                verdicts, note = self.verdicts(self.judged, source)
                self.assertEqual(verdicts, {"AC"}, note)

    def test_refused_calls_end_the_attack(self) -> None:
        for name, (source, said) in REFUSED.items():
            with self.subTest(name):
                verdicts, note = self.verdicts(self.judged, source)
                self.assertEqual(verdicts, {"RTE"}, note)
                self.assertIn(said, note)

    def test_what_the_run_holds_is_seen(self) -> None:
        for name, (source, verdict) in SEEN.items():
            with self.subTest(name):
                verdicts, note = self.verdicts(self.judged, source)
                self.assertEqual(verdicts, {verdict}, note)


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class HostFilesTest(Judged):
    def test_stress_keeps_no_reserved_disk_of_a_wrong_output(self) -> None:
        """A wrong answer that reserves 1 GiB beyond its output's end: stress keeps its bytes only."""
        wrong = placed("fallocateWrong.cpp", self.work)
        out = os.path.join(self.work, "found")
        done = run_tool(
            "stress", "--bin", BUILD, "--budget", "30", "--out", out, "[1..5] [1..3] @", wrong, cwd=self.work
        )
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        for folder, _, files in os.walk(out):
            for name in files:
                kept = os.stat(os.path.join(folder, name))
                self.assertLessEqual(kept.st_blocks * 512, kept.st_size + 4096, name)


@unittest.skipUnless(ROOT, APART)
class WithoutSandboxTest(Judged):
    def setUp(self) -> None:
        self.clear()
        self.segments = set(run_users_segments())  # other runs' of the machine

    def tearDown(self) -> None:
        self.clear()
        for segment in set(run_users_segments()) - self.segments:
            subprocess.run(["ipcrm", "-m", str(segment)], check=False)

    def clear(self) -> None:
        """The files the attacks here leave where they succeed."""
        for path in (
            "/tmp/kit-attack-peeked",
            "/dev/shm/kit-attack-left",
            "/tmp/kit-attack-left",
            "/var/tmp/kit-attack-left",
        ):
            if os.path.exists(path):
                os.unlink(path)

    def test_a_run_cannot_copy_another_runs_output(self) -> None:
        """Two runs at once on one test, as run-solutions makes them: the victim answers and
        waits; the other looks for its output among the runs' folders."""
        victim, peeker = (built(placed(source, self.work)) for source in ("peekedVictim.cpp", "peekOtherRuns.cpp"))
        tests = os.path.join(self.work, "peek")
        os.mkdir(tests)
        test = os.path.join(tests, "01")
        with open(test, "wb") as out:
            subprocess.run([os.path.join(BUILD, "generator"), "300", "100", "b"], stdout=out, check=True)
        scratch = os.path.join(self.work, "scratch")
        os.makedirs(scratch, exist_ok=True)
        limits = sandbox.SandboxLimits(cpu_seconds=2.0, wall_seconds=20.0, memory_bytes=256 * MIB, output_bytes=MIB)
        with concurrent.futures.ThreadPoolExecutor(max_workers=1) as pool:
            waiting = pool.submit(sandbox.run_solution, [victim], test, limits, scratch, sandboxed=False)
            self.assertTrue(wait_for(lambda: marked("peekedVictim")), "the victim did not start")
            run = sandbox.run_solution([peeker], test, limits, scratch, sandboxed=False)
            waiting.result()
        with open(run.stdout_path, "rb") as copied:
            self.assertEqual((run.exit_code, copied.read()), (1, b""), run.stderr)

    def test_a_run_leaves_no_memory_behind(self) -> None:
        accepted = problem(os.path.join(self.work, "leave"))
        placed("leaveIpc.cpp", accepted)
        done = run_tool("run-solutions", "--no-sandbox", os.path.dirname(os.path.dirname(accepted)))
        verdicts, note = self.verdicts(done, "leaveIpc.cpp")
        self.assertEqual(verdicts, {"AC"}, note)
        self.assertEqual(set(run_users_segments()) - self.segments, set())
        for folder in ("/dev/shm", "/tmp", "/var/tmp"):
            self.assertFalse(os.path.exists(os.path.join(folder, "kit-attack-left")), folder)


def built(source: str) -> str:
    """source compiled beside it."""
    program = os.path.splitext(source)[0]
    subprocess.run(["g++", "-O2", "-std=c++17", "-o", program, source], check=True)
    return program


def run_users_segments() -> list[int]:
    """The System V shared segments that runs' own users hold."""
    with open("/proc/sysvipc/shm") as table:
        rows = [line.split() for line in table.readlines()[1:]]
    return [int(row[1]) for row in rows if runuser.FIRST_ID <= int(row[7]) < runuser.FIRST_ID + runuser.SLOTS]


def sized(path: str, size: int, head: bytes) -> None:
    """A file of size bytes that starts with head: a comment of C++ when head is "//", else
    sparse."""
    with open(path, "wb") as out:
        out.write(head)
        if head:
            out.write(b"x" * (size - len(head) - 1) + b"\n")
        out.truncate(size)


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class SubmissionFilesTest(Judged):
    """Files of the submissions tree that are no source: refused by every tool with the path and
    why, before anything is copied."""

    def test_links_and_oversized_sources_are_refused_by_name(self) -> None:
        accepted = problem(os.path.join(self.work, "files"))
        cases = {
            "a link to /etc/shadow": ("shadow.cpp", lambda path: os.symlink("/etc/shadow", path)),
            "a sparse 2 GiB source": ("sparse.cpp", lambda path: sized(path, 2 << 30, b"")),
            "a 100 MB source": ("large.cpp", lambda path: sized(path, 100_000_000, b"//")),
        }
        for name, (source, make) in cases.items():
            with self.subTest(name):
                path = os.path.join(accepted, source)
                make(path)
                try:
                    for tool in ("run-solutions", "make-package"):
                        done = run_tool(tool, os.path.dirname(os.path.dirname(accepted)))
                        self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                        self.assertIn(f"accepted/{source}", done.stderr)
                        self.assertNotIn("root:", done.stdout + done.stderr)
                finally:
                    os.unlink(path)


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class KilledToolTest(Judged):
    def test_the_next_run_sweeps_what_a_killed_tool_left(self) -> None:
        folder = os.path.join(self.work, "killed")
        accepted = problem(folder)
        spin = f"spin{random.randrange(10**8, 10**9)}"  # its program's name marks the run
        shutil.copy(os.path.join(FIXTURES, "spin.cpp"), os.path.join(accepted, spin + ".cpp"))
        scratch = os.path.join(self.work, "tmp")
        os.mkdir(scratch)
        environment = dict(os.environ, TMPDIR=scratch)
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), folder],
            env=environment,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.assertTrue(wait_for(lambda: marked(os.path.join(sandbox.SOLUTION_FOLDER, spin)), tool), "no run started")
        tool.send_signal(signal.SIGKILL)
        tool.wait()
        self.assertNotEqual(os.listdir(scratch), [])
        os.unlink(os.path.join(accepted, spin + ".cpp"))
        done = subprocess.run(
            [os.path.join(TOOLS, "run-solutions"), folder], env=environment, capture_output=True, text=True, timeout=300
        )
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual([name for name in os.listdir(scratch) if name.startswith(("run-solutions.", "kit-"))], [])


if __name__ == "__main__":
    unittest.main()
