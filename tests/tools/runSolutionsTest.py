"""End-to-end tests of tools/run-solutions on a small test set and small fixture programs."""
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

from toolFixtures import BUILD, FIXTURES, SUBMISSIONS, TOOLS, compile_all, make_tests, marked, place, run_tool, script

sys.path.insert(0, TOOLS)
from kit import sandbox  # noqa: E402

# Test 01 ("1 1") is "1", "report 0": every fixture that reads values passes it.
LINES = ["1 1", "6 2", "300 40 seed"]
FAST = ["--time-limit", "0.25", "--memory-limit", "64"]
REASON = sandbox.why_not_sandboxed()


def submission(folder, name):
    return os.path.join(SUBMISSIONS, folder, name + ".cpp"), []


def fixture(name, *flags):
    return os.path.join(FIXTURES, name + ".cpp"), list(flags)


def summary(stdout):
    """{solution: its summary line} from the report."""
    return {
        line.split(": ", 1)[0]: line.split(": ", 1)[1]
        for line in stdout.splitlines()
        if ": " in line and not line.startswith(("warning", "note"))
    }


def matrix(stdout):
    """{(test, solution): cell} from the report's matrix."""
    rows = [re.split(r"\s{2,}", line) for line in stdout.splitlines()]
    header = next(row for row in rows if row[0] == "test")
    return {(row[0], name): cell for row in rows if row[0].isdigit() for name, cell in zip(header[1:], row[1:])}


class RunSolutionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="runSolutionsTest.")
        cls.tests = make_tests(LINES, os.path.join(cls.work, "tests"))
        cls.bin = compile_all(
            {
                "accepted": submission("accepted", "orderedSet"),
                "reportKeepsValues": submission("wrong_answer", "reportKeepsValues"),
                "valuesUpToMillion": submission("run_time_error", "valuesUpToMillion"),
                "flagPerValue": submission("memory_limit_exceeded", "flagPerValue"),
                "linearSearch": submission("time_limit_exceeded", "linearSearch"),
                "spin": fixture("spin"),
                "touchMemory": fixture("touchMemory"),
                "growVector": fixture("growVector"),
                "writeGigabyte": fixture("writeGigabyte"),
                "exitThree": fixture("exitThree"),
            },
            os.path.join(cls.work, "bin"),
        )
        answer = os.path.join(cls.work, "bin", "answer.o")  # the accepted solution, main renamed answer
        subprocess.run(
            ["g++", "-O2", "-std=c++17", "-Dmain=answer", "-c", "-o", answer, submission("accepted", "orderedSet")[0]],
            check=True,
        )
        cls.bin.update(
            compile_all(
                {
                    "burnFast": fixture("burnThenAnswer", "-DBURN=0.7", answer),
                    "burnSlow": fixture("burnThenAnswer", "-DBURN=1.2", answer),
                },
                os.path.join(cls.work, "bin"),
            )
        )
        cls.bin["sleeper"] = script(os.path.join(cls.work, "bin", "sleeper"), "exec sleep 100")
        cls.bin["noShebang"] = script(os.path.join(cls.work, "bin", "noShebang"), "")
        with open(cls.bin["noShebang"], "w") as text:
            text.write("echo a script without its #! line\n")
        # A run sees nothing of the user's files, so this one holds the answers, white space changed.
        cases = []
        for name in ("01", "02", "03"):
            with open(os.path.join(cls.tests, name)) as test, open(os.path.join(cls.tests, name + ".a")) as answer:
                cases.append(f"{test.readline().strip()}) printf '%s' '{answer.read().replace(' ', chr(10))}' ;;")
        cls.bin["spaced"] = script(
            os.path.join(cls.work, "bin", "spaced"), "read count\ncase $count in\n" + "\n".join(cases) + "\nesac"
        )

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def solutions(self, folder, *names):
        return [place(self.bin[name], os.path.join(self.work, folder)) for name in names]

    def test_every_verdict_on_the_first_test_that_fails(self):
        names = [
            "accepted",
            "spaced",
            "reportKeepsValues",
            "valuesUpToMillion",
            "exitThree",
            "spin",
            "sleeper",
            "growVector",
            "touchMemory",
            "flagPerValue",
            "writeGigabyte",
            "noShebang",
        ]
        scratch = os.path.join(self.work, "tmp")
        os.makedirs(scratch)
        done = run_tool(
            "run-solutions",
            *FAST,
            self.tests,
            *self.solutions("any", *names),
            env=dict(os.environ, TMPDIR=scratch),
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = summary(done.stdout)
        for name, start in [
            ("accepted", "AC on every test"),
            ("spaced", "AC on every test"),  # other white space is not a wrong answer
            ("reportKeepsValues", 'WA on 02 (token 1: expected "0", found "1")'),
            ("valuesUpToMillion", "RTE on 02 (killed by SIGSEGV)"),
            ("exitThree", "RTE on 01 (exited with status 3)"),
            ("spin", "TLE on 01 (0."),
            ("sleeper", "TLE on 01 (the wall-clock limit of 0.75 s ended it"),
            ("growVector", "MLE on 01 (killed by SIGABRT"),
            ("touchMemory", "MLE on 01 (killed by SIGSEGV at a peak of"),
            ("flagPerValue", "MLE on 01"),
            ("writeGigabyte", "OLE on 01 (more than 16 MiB of output)"),
            ("noShebang", "RTE on 01 (cannot start: Exec format error)"),
        ]:
            with self.subTest(name):
                self.assertTrue(lines[f"any/{name}"].startswith(start), lines[f"any/{name}"])
                self.assertIn("no expectation", lines[f"any/{name}"])
        cells = matrix(done.stdout)
        self.assertEqual(len(cells), len(LINES) * len(names))
        self.assertEqual(cells[("01", "any/reportKeepsValues")].split()[0], "AC")
        self.assertEqual(cells[("02", "any/reportKeepsValues")].split()[0], "WA")
        self.assertTrue(cells[("03", "any/sleeper")].startswith("TLE wall"))
        self.assertGreater(float(cells[("02", "any/spin")].split()[1]), 0.25)  # processor time
        self.assertEqual(os.listdir(scratch), [])  # the gigabyte and the runs' folders are gone

    def test_expectations_held(self):
        solutions = (
            self.solutions("accepted", "accepted", "spaced")
            + self.solutions("wrong_answer", "reportKeepsValues")
            + self.solutions("run_time_error", "valuesUpToMillion", "exitThree")
            + self.solutions("time_limit_exceeded", "spin")
            + self.solutions("memory_limit_exceeded", "flagPerValue", "touchMemory")
        )
        done = run_tool("run-solutions", *FAST, self.tests, *solutions)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        lines = summary(done.stdout)
        self.assertEqual(len(lines), len(solutions))
        for name, line in lines.items():
            self.assertTrue(line.endswith(": held"), line)

    def test_each_broken_expectation_is_named(self):
        cases = [
            ("accepted", "reportKeepsValues", "expected AC on every test, but 02 is WA"),
            ("wrong_answer", "accepted", "expected WA, but every test is AC"),
            ("run_time_error", "reportKeepsValues", "expected RTE, but the first failing test, 02, is WA"),
            ("time_limit_exceeded", "linearSearch", "expected TLE, but every test is AC"),
            ("memory_limit_exceeded", "exitThree", "expected MLE, but the first failing test, 01, is RTE"),
        ]
        solutions = [self.solutions(f"broken/{folder}", name)[0] for folder, name, _ in cases]
        done = run_tool("run-solutions", *FAST, self.tests, *solutions)
        self.assertEqual(done.returncode, 1)
        lines = summary(done.stdout)
        for folder, name, message in cases:
            with self.subTest(folder):
                self.assertIn(f"run-solutions: {folder}/{name}: {message}\n", done.stderr)
                self.assertTrue(lines[f"{folder}/{name}"].endswith(": not held"))

    def test_sources_are_compiled_and_compile_errors_fail(self):
        good = place(os.path.join(SUBMISSIONS, "accepted", "orderedSet.cpp"), os.path.join(self.work, "accepted"))
        bad = place(os.path.join(FIXTURES, "doesNotCompile.cpp"), os.path.join(self.work, "accepted"))
        done = run_tool("run-solutions", self.tests, good, bad)
        self.assertEqual(done.returncode, 1)
        self.assertIn("run-solutions: cannot compile", done.stderr)
        self.assertIn("error:", done.stderr)  # the compiler's own message
        self.assertIn("run-solutions: accepted/doesNotCompile.cpp: expected AC, but it does not compile", done.stderr)
        lines = summary(done.stdout)
        self.assertTrue(lines["accepted/orderedSet.cpp"].startswith("AC on every test"))
        self.assertEqual(matrix(done.stdout)[("02", "accepted/doesNotCompile.cpp")], "CE")

    def test_fragile_time_limits_are_warned(self):
        one = os.path.join(self.work, "one")
        os.makedirs(one)
        for name in ("02", "02.a"):
            shutil.copy(os.path.join(self.tests, name), one)
        solutions = self.solutions("accepted", "burnFast") + self.solutions("time_limit_exceeded", "burnSlow")
        done = run_tool("run-solutions", "--time-limit", "1", one, *solutions)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("warning: accepted/burnFast takes 0.", done.stdout)
        self.assertIn("above half the time limit of 1 s", done.stdout)
        self.assertIn("warning: time_limit_exceeded/burnSlow would pass with 1.5 times the time limit", done.stdout)

    def test_parallel_runs_give_the_same_verdicts(self):
        solutions = self.solutions("accepted", "accepted") + self.solutions("wrong_answer", "reportKeepsValues")
        serial = run_tool("run-solutions", self.tests, *solutions)
        parallel = run_tool("run-solutions", "--jobs", "3", self.tests, *solutions)
        self.assertEqual(parallel.returncode, 0, parallel.stderr)
        self.assertIn("note: 3 runs at once", parallel.stdout)
        verdicts = [{key: cell.split()[0] for key, cell in matrix(done.stdout).items()} for done in (serial, parallel)]
        self.assertEqual(verdicts[0], verdicts[1])

    def test_wrong_command_lines(self):
        empty = os.path.join(self.work, "empty")
        no_answer = os.path.join(self.work, "noAnswer")
        os.makedirs(empty)
        os.makedirs(no_answer)
        shutil.copy(os.path.join(self.tests, "01"), no_answer)
        text = os.path.join(self.work, "plain.txt")
        open(text, "w").close()
        accepted = self.bin["accepted"]
        for args, message in [
            ([self.tests], "the following arguments are required: SOLUTION"),
            ([os.path.join(self.work, "missing"), accepted], "cannot read"),
            ([empty, accepted], "holds no tests"),
            ([no_answer, accepted], "cannot read the answer"),
            ([self.tests, os.path.join(self.work, "nothing")], "no solution"),
            ([self.tests, text], "is neither a C++ source (.cpp) nor an executable file"),
            (["--time-limit", "0", self.tests, accepted], "must be above 0"),
            (["--jobs", "0", self.tests, accepted], "must be at least 1"),
        ]:
            with self.subTest(args=args):
                done = run_tool("run-solutions", *args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertTrue(done.stderr.splitlines()[-1].startswith("run-solutions: "), done.stderr)

    def test_an_interrupt_ends_the_running_programs(self):
        for jobs in ("1", "2"):
            with self.subTest(jobs=jobs):
                mark = str(random.randrange(10**8, 10**9))
                sleeper = script(os.path.join(self.work, "bin", f"sleeper{jobs}"), f"exec sleep 1000.{mark}")
                tool = subprocess.Popen(
                    [os.path.join(TOOLS, "run-solutions"), "--time-limit", "30", "--jobs", jobs, self.tests, sleeper],
                    stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE,
                    text=True,
                )
                deadline = time.monotonic() + 30
                while not marked(mark) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertTrue(marked(mark))
                tool.send_signal(signal.SIGINT)
                _, err = tool.communicate(timeout=10)
                self.assertEqual(tool.returncode, 130)
                self.assertIn("run-solutions: interrupted", err)
                self.assertEqual(marked(mark), [])

    def test_an_interrupt_during_compiling_leaves_nothing(self):
        scratch = os.path.join(self.work, "compileTmp")
        os.makedirs(scratch)
        source = os.path.join(FIXTURES, "slowCompile.cpp")
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), self.tests, source],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=dict(os.environ, TMPDIR=scratch),
            text=True,
        )
        deadline = time.monotonic() + 30
        # The compiler's temporary files are made before it starts to compile.
        while time.monotonic() < deadline and not any(
            name.startswith("cc") for _, _, names in os.walk(scratch) for name in names
        ):
            time.sleep(0.02)
        tool.send_signal(signal.SIGINT)
        _, err = tool.communicate(timeout=10)
        self.assertEqual((tool.returncode, err), (130, "run-solutions: interrupted\n"))
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual([pid for pid in marked("slowCompile") if pid != tool.pid], [])

    def hostile(self, name, text):
        """A fixture script with its arguments ($1, ...) given in its text, as a solution runs without any."""
        with open(os.path.join(FIXTURES, name)) as fixture:
            body = fixture.read()
        for number, value in enumerate(text, 1):
            body = body.replace(f'"${number}"', value).replace(f"${number}", value)
        path = os.path.join(self.work, "hostile", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(body)
        os.chmod(path, 0o755)
        return path

    def assert_set_unchanged(self):
        done = run_tool("make-tests", "--check", "--bin", BUILD, self.tests + ".script", self.tests)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    @unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
    def test_hostile_solutions_judged_before_the_accepted_one(self):
        mark = str(random.randrange(10**8, 10**9))
        forger = os.path.join(self.work, "hostile", "forger")
        os.makedirs(os.path.dirname(forger), exist_ok=True)
        script(forger, 'for out in /proc/[0-9]*/fd/1; do echo "AC on every test" >"$out"; done 2>/dev/null')
        hostile = {
            "emptyAnswers.sh": (self.hostile("emptyAnswers.sh", []), "RTE on 01"),
            "lateRewriter.sh": (self.hostile("lateRewriter.sh", ["1." + mark]), "WA on 01"),
            "readAnswer.sh": (self.hostile("readAnswer.sh", []), "RTE on 01"),
            "setsidSleep.sh": (self.hostile("setsidSleep.sh", ["1000." + mark]), "WA on 01"),
            "fillTmp.sh": (self.hostile("fillTmp.sh", []), "OLE on 01"),
            "forger": (forger, "RTE on 01"),
        }
        scratch = os.path.join(self.work, "hostileTmp")
        os.makedirs(scratch)
        solutions = [path for path, _ in hostile.values()] + self.solutions("accepted", "accepted")
        done = run_tool("run-solutions", *FAST, self.tests, *solutions, env=dict(os.environ, TMPDIR=scratch))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        lines = summary(done.stdout)
        self.assertTrue(lines["accepted/accepted"].startswith("AC on every test"), lines["accepted/accepted"])
        for name, (_, start) in hostile.items():
            with self.subTest(name):
                self.assertTrue(lines[f"hostile/{name}"].startswith(start), lines[f"hostile/{name}"])
        self.assertNotIn("AC on every test\n", done.stdout)  # only summary lines say it, with more after
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual(marked(mark), [])
        time.sleep(1.5)  # the rewriter's time, had it lived
        self.assert_set_unchanged()

    def test_a_lower_hard_limit_of_the_caller_is_clamped_and_said(self):
        tool = os.path.join(TOOLS, "run-solutions")
        done = subprocess.run(
            ["sh", "-c", 'ulimit -f 10000 && exec "$@"', "sh", tool, *FAST, self.tests, self.bin["accepted"]],
            capture_output=True,
            text=True,
            stdin=subprocess.DEVNULL,
            timeout=120,
        )
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("note: the caller's hard limit on file size is lower: the file size limit is ", done.stdout)
        self.assertTrue(summary(done.stdout)["bin/accepted"].startswith("AC on every test"), done.stdout)

    def test_without_bwrap_runs_are_made_and_said_to_be_unsandboxed(self):
        path = os.path.join(self.work, "noBwrap")
        os.makedirs(path)
        os.symlink(sys.executable, os.path.join(path, "python3"))
        os.symlink(shutil.which("prlimit"), os.path.join(path, "prlimit"))
        done = run_tool("run-solutions", *FAST, self.tests, self.bin["accepted"], env=dict(os.environ, PATH=path))
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("not sandboxed: bwrap is not installed (Debian package bubblewrap)\n", done.stdout)
        self.assertTrue(summary(done.stdout)["bin/accepted"].startswith("AC on every test"), done.stdout)


if __name__ == "__main__":
    unittest.main()
