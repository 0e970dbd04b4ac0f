"""Hostile sources compiled by tools/run-solutions: each meets its compile error, within the compile limits of
problem.yaml, and no compiler outlives the tool, even one killed by SIGKILL."""

import glob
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

from toolFixtures import BUILD, FIXTURES, TOOLS, compiling, make_tests, marked, run_tool, wait_for

sys.path.insert(0, TOOLS)
from kit import sandbox  # noqa: E402

REASON = sandbox.why_not_sandboxed()
PROBLEM_YAML = "name: compile limits\nlimits:\n  compilation_time: 2\n  compilation_memory: 512\n"


def compile_errors(stderr):
    """{solution's path: its compiler's messages} from run-solutions' standard error."""
    found = {}
    for match in re.finditer(r"^run-solutions: cannot compile (.*):\n((?:(?!run-solutions: ).*\n)*)", stderr, re.M):
        found[match[1]] = match[2]
    return found


@unittest.skipIf(REASON is not None, f"not sandboxed: {REASON}")
class CompileSandboxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="compileSandboxTest.")
        tests = make_tests(["6 2"], os.path.join(cls.work, "tests"))
        cls.problem = os.path.join(cls.work, "problem")
        secret = os.path.join(cls.problem, "data", "secret")
        os.makedirs(secret)
        shutil.copy(os.path.join(tests, "01"), os.path.join(secret, "01.in"))
        shutil.copy(os.path.join(tests, "01.a"), os.path.join(secret, "01.ans"))
        with open(os.path.join(cls.problem, "problem.yaml"), "w") as out:
            out.write(PROBLEM_YAML)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def fixture(self, name, answer=None):
        """The fixture's source, with ANSWER replaced by a path where one is given."""
        with open(os.path.join(FIXTURES, name)) as source:
            text = source.read()
        path = os.path.join(self.work, "sources", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write(text.replace("ANSWER", answer) if answer else text)
        return path

    def test_hostile_sources_are_compile_errors_within_the_limits(self):
        answer = os.path.join(self.problem, "data", "secret", "01.ans")
        cases = {
            "embedAnswer.cpp": (self.fixture("embedAnswer.cpp", answer), f"file not found: {answer}"),
            "embedShadow.cpp": (self.fixture("embedShadow.cpp"), "file not found: /etc/shadow"),
            "probeHost.cpp": (self.fixture("probeHost.cpp"), None),
            "selfInclude.cpp": (self.fixture("selfInclude.cpp"), "passed its processor time limit of 2 s"),
            "includeZero.cpp": (self.fixture("includeZero.cpp"), "ran out of its memory limit of 512 MiB"),
            "includeTty.cpp": (self.fixture("includeTty.cpp"), "/dev/tty: No such device or address"),
        }
        started = time.monotonic()
        done = run_tool("run-solutions", "--time-limit", "1", self.problem, *(path for path, _ in cases.values()))
        # Compiles run side by side, each within its wall-clock limit, with room for a busy machine.
        self.assertLess(time.monotonic() - started, 60)
        errors = compile_errors(done.stderr)
        for name, (path, message) in cases.items():
            with self.subTest(name):
                if message is None:
                    self.assertNotIn(path, errors, done.stderr)
                else:
                    self.assertIn(message, errors.get(path, ""), done.stderr)
        self.assertEqual(done.returncode, 1)
        self.assertNotIn("root:", done.stdout + done.stderr)

    def test_no_compiler_outlives_a_killed_tool(self):
        # A name of its own: the sign must be this tool's compile, not one of a suite running beside it.
        name = f"selfInclude{random.randrange(10**8, 10**9)}"
        source = shutil.copy(self.fixture("selfInclude.cpp"), os.path.join(self.work, "sources", name + ".cpp"))
        # Without problem.yaml the compile may take the format's typical 60 s: the kill comes first.
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), "--time-limit", "1", os.path.join(self.work, "tests"), source],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=dict(os.environ, TMPDIR=self.work),
        )
        self.assertTrue(wait_for(lambda: compiling(name), tool))
        tool.send_signal(signal.SIGKILL)
        tool.wait()
        self.assertTrue(wait_for(lambda: not marked(name)), marked(name))
        # A killed tool cannot remove its build folder: as root one in /tmp, else in TMPDIR.
        for folder in glob.glob("/tmp/kit-compile.*"):
            if os.path.exists(os.path.join(folder, "build", name + ".cpp")):
                shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()


def sized(path, size):
    with open(path, "wb") as out:
        out.truncate(size)


class SubmissionFilesTest(unittest.TestCase):
    """What no tool takes from a submissions tree, said by name before anything is read: a link to
    a host file (whose content appears nowhere), a FIFO (which would hang a reader), a file over the
    source limit."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="submissionFilesTest.")
        cls.problem = os.path.join(cls.work, "problem")
        done = run_tool("new-problem", cls.problem)
        assert done.returncode == 0, done.stderr
        with open(os.path.join(cls.problem, "tests.txt"), "w") as script:
            script.write("# sample\n6 2\n# secret\n30 10 a\n")
        script = os.path.join(cls.problem, "tests.txt")
        done = run_tool("make-tests", "--bin", BUILD, script, os.path.join(cls.problem, "tests"))
        assert done.returncode == 0, done.stderr
        cls.secret = os.path.join(cls.work, "host-file")
        cls.mark = f"host secret {random.randrange(10**8, 10**9)}"
        with open(cls.secret, "w") as out:
            out.write(f"int main() {{ return 0; }} // {cls.mark}\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def refused_by_every_tool(self, name, why):
        path = os.path.join(self.problem, "submissions", "accepted", name)
        commands = {
            "run-solutions": ["run-solutions", self.problem],
            "stress": ["stress", "[1..3] [1..3]", path],
            "make-package": ["make-package", self.problem, os.path.join(self.work, "package")],
            "mutants": ["mutants", self.problem],
        }
        for tool, command in commands.items():
            with self.subTest(tool=tool, file=name):
                done = run_tool(*command, cwd=self.problem)
                said = done.stdout + done.stderr
                self.assertEqual(done.returncode, 2, said)
                self.assertRegex(done.stderr, rf"{re.escape(name)} {why}")
                self.assertNotIn(self.mark, said)
        self.assertFalse(os.path.exists(os.path.join(self.work, "package")))

    def test_a_link_a_fifo_and_a_large_file_are_refused_by_name(self):
        accepted = os.path.join(self.problem, "submissions", "accepted")
        cases = {
            "linked.cpp": (lambda path: os.symlink(self.secret, path), "is a symbolic link"),
            "fifo.cpp": (os.mkfifo, "is a FIFO"),
            "large.cpp": (lambda path: sized(path, 11 << 20), r"is 11\.0 MiB, over the 10 MiB"),
        }
        for name, (make, why) in cases.items():
            path = os.path.join(accepted, name)
            make(path)
            try:
                self.refused_by_every_tool(name, why)
            finally:
                os.unlink(path)

    def test_the_source_limit_is_raised_by_an_option(self):
        path = os.path.join(self.problem, "submissions", "accepted", "padded.cpp")
        with open(os.path.join(self.problem, "submissions", "accepted", "orderedSet.cpp")) as source:
            text = source.read()
        with open(path, "w") as out:
            out.write(text + "\n" + "//" + "x" * (11 << 20) + "\n")
        self.addCleanup(os.unlink, path)
        done = run_tool("run-solutions", "--source-limit", "12", "--tests", "sample/01", self.problem, path)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
