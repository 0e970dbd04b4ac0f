"""End-to-end: a setter's solutions in C, C++, Java, Kotlin and Python 3, none with a run bit,
judged by run-solutions, stress and make-package as judges judge them."""
import os
import re
import shutil
import tempfile
import unittest

from toolFixtures import BUILD, FIXTURES, run_tool
from runSolutionsTest import report

LANGUAGES = os.path.join(FIXTURES, "languages")
TESTS = "# sample\n6 2\n9 3\n# secret\n30 10 a\n300 100 b\n2000 1000 c\n"
# Each submission of the folder, by its path under submissions/: the fixture it is, and its legend.
SUBMITTED = {
    "accepted/orderedSet.cpp": (None, "AC on every test"),
    "accepted/OrderedSet.java": (None, "AC on every test"),
    "accepted/presentValues.py": (None, "AC on every test"),
    "accepted/accepted.c": ("accepted.c", "AC on every test"),
    "accepted/accepted.kt": ("accepted.kt", "AC on every test"),
    "accepted/slowAccepted.py": ("slowAccepted.py", "AC on every test"),
    # Java's file channels hold a pair of unix sockets from their start.
    "accepted/ChannelInput.java": ("ChannelInput.java", "AC on every test"),
    "accepted/LinesInput.java": ("LinesInput.java", "AC on every test"),
    "wrong_answer/wrongAnswer.py": ("wrongAnswer.py", "WA on "),
    "memory_limit_exceeded/KeepMemory.java": ("KeepMemory.java", "MLE on "),
}


class LanguagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="languagesTest.")
        cls.folder = os.path.join(cls.work, "langs")
        done = run_tool("new-problem", cls.folder)
        assert done.returncode == 0, done.stderr
        with open(os.path.join(cls.folder, "tests.txt"), "w") as script:
            script.write(TESTS)
        for name, (fixture, _) in SUBMITTED.items():
            if fixture is not None:
                target = os.path.join(cls.folder, "submissions", name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copyfile(os.path.join(LANGUAGES, fixture), target)
                os.chmod(target, 0o644)
        tests = os.path.join(cls.folder, "tests")
        done = run_tool("make-tests", "--bin", BUILD, os.path.join(cls.folder, "tests.txt"), tests)
        assert done.returncode == 0, done.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def assert_judged(self, done):
        legend = report(done.stdout)[1]
        for name, (_, verdict) in SUBMITTED.items():
            with self.subTest(name):
                self.assertTrue(legend[name].startswith(verdict), done.stdout)

    def test_every_language_is_judged_by_its_ending(self):
        done = run_tool("run-solutions", self.folder)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assert_judged(done)
        for name, language in (("orderedSet.cpp", "C++"), ("accepted.kt", "Kotlin"), ("wrongAnswer.py", "Python 3")):
            self.assertRegex(done.stdout, rf"\n[A-Z][0-9]+ +\S+/{re.escape(name)} \({language}")
        # The slowest accepted solution of each language, under the matrix.
        by_language = next(line for line in done.stdout.splitlines() if line.startswith("slowest accepted"))
        for shown in ("C: ", "C++: ", "Java: ", "Kotlin: "):
            self.assertIn(shown, by_language)
        self.assertRegex(by_language, r"Python 3 on (PyPy 3|CPython): [0-9.]+ s \(accepted/slowAccepted\.py\)")
        self.assertRegex(done.stdout, r"memory of Java, Kotlin: resident memory")
        self.assertRegex(done.stdout, r"memory of C, C\+\+, Python 3: address space")

    def test_a_jvm_starts_under_the_largest_limits_judges_give(self):
        # A thread stack of the whole limit is refused by the JVM from 2048 MiB on.
        java = os.path.join(self.folder, "submissions", "accepted", "OrderedSet.java")
        done = run_tool("run-solutions", "--memory-limit", "2048", os.path.join(self.folder, "tests"), java)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(report(done.stdout)[1]["accepted/OrderedSet.java"].startswith("AC on every test"))

    def test_a_python_solution_is_stressed(self):
        wrong = os.path.join(self.folder, "submissions", "wrong_answer", "wrongAnswer.py")
        done = run_tool("stress", "--bin", BUILD, "--budget", "60", "[1..30] [1..10] @", wrong, cwd=self.work)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("WA: token", done.stdout)

    def test_the_package_keeps_every_submission_and_the_limit_room_for_python(self):
        done = run_tool("make-package", self.folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("make-package-", done.stdout + done.stderr)  # no staging path in a message
        package = os.path.join(self.folder, "package", "langs")
        for name in SUBMITTED:
            self.assertTrue(os.path.isfile(os.path.join(package, "submissions", name)), name)
        with open(os.path.join(package, "problem.yaml")) as problem:
            limit = float(re.search(r"^  time_limit: ([0-9.]+)", problem.read(), re.M)[1])
        # The slow Python solution computes 0.6 s before it reads: the limit is twice that or more.
        self.assertGreaterEqual(limit, 1.2)
        # The package's own files, none with a run bit, are all judged as they stand.
        judged = run_tool("run-solutions", package)
        self.assertEqual(judged.returncode, 0, judged.stdout + judged.stderr)
        self.assert_judged(judged)

    def test_a_submission_judges_would_refuse_stops_the_package(self):
        cases = {
            "unknown ending": ("submissions/wrong_answer/x.rb", "", "x.rb names no language the kit judges (C .c, "),
            "language left out": (
                "submissions/accepted/other.cpp",
                "languages: [cpp, python3]\n",
                "submissions/accepted/OrderedSet.java is Java, which problem.yaml's languages leave out "
                "(C++, Python 3)",
            ),
        }
        for name, (added, yaml, message) in cases.items():
            with self.subTest(name):
                folder = os.path.join(self.work, name.replace(" ", "-"))
                self.assertEqual(run_tool("new-problem", folder).returncode, 0)
                with open(os.path.join(folder, added), "w") as out:
                    out.write("puts 1\n")
                with open(os.path.join(folder, "problem.yaml"), "a") as problem:
                    problem.write(yaml)
                done = run_tool("make-package", folder)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "package")))
                self.assertFalse(os.path.exists(os.path.join(folder, "tests")))


class RaisedBoundsTest(unittest.TestCase):
    """The kit's own accepted solutions at raised bounds and the default 256 MiB: a test of 55 MB,
    which a solution that holds the whole input as tokens cannot read within the limit."""

    def test_every_kit_accepted_solution_holds(self):
        with tempfile.TemporaryDirectory(prefix="raisedBoundsTest.") as work:
            folder = os.path.join(work, "raised")
            self.assertEqual(run_tool("new-problem", folder).returncode, 0)
            problem = os.path.join(folder, "problem.yaml")
            with open(problem) as text:
                raised = re.sub(r"commandBound: \d+", "commandBound: 500000", text.read())
            with open(problem, "w") as text:
                text.write(re.sub(r"poolBound: \d+", "poolBound: 200000", raised))
            with open(os.path.join(folder, "tests.txt"), "w") as tests:
                tests.write("# sample\n6 2\n# secret\n500000 200000 c\n")
            made = run_tool("make-tests", os.path.join(folder, "tests.txt"), os.path.join(folder, "tests"))
            self.assertEqual(made.returncode, 0, made.stderr)
            done = run_tool("run-solutions", folder)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            legend = report(done.stdout)[1]
            for name in ("accepted/orderedSet.cpp", "accepted/OrderedSet.java", "accepted/presentValues.py"):
                self.assertTrue(legend[name].startswith("AC on every test"), done.stdout)


if __name__ == "__main__":
    unittest.main()
