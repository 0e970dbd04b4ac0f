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

from toolFixtures import FIXTURES, TOOLS, compiling, make_tests, marked, run_tool, wait_for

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
