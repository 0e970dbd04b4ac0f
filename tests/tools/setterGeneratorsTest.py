"""The setter's own generators end to end, against the build in KIT_BUILD: a problem folder whose
`gen` lines run a C++ and a Python generator of its generators/ makes its tests with make-tests,
keeps them, remakes only a changed program's, stops on a failing program leaving the set as it
was, and ships the programs and the lines in make-package's package; stress searches a `gen`
template."""
import filecmp
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import yaml

from toolFixtures import BUILD, FIXTURES, SUBMISSIONS, run_tool

GENERATORS = os.path.join(FIXTURES, "setterGenerators")
MANIFEST = ".make-tests.json"
SCRIPT = """# sample
6 2
gen fill.py 3 {seed}

# secret
gen fill.py 150 {seed}
gen fill.py 150 {seed}
gen ascending.cpp 40 {seed}
10 3 a
"""
# Programs that make no test, each with what make-tests says of it.
FAILING = [
    ("drift.py", "import time\nprint(1)\nprint('report', 0, time.time_ns())\n", "drift.py is not deterministic"),
    (
        "crash.py",
        "import sys\nprint('1')\nsys.exit('no room for ' + sys.argv[1])\n",
        "crash.py exited with status 1; its standard error ends: no room for x",
    ),
    ("twice.py", "print(1)\nprint('report 1')\nprint(5)\n", "validator exited with status 3"),
    ("spin.py", "while True:\n    pass\n", "spin.py ran longer than 1 s of processor time"),
]


def snapshot(folder):
    """Every file of folder with its bytes, by its path in folder."""
    found = {}
    for where, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(where, name)
            with open(path, "rb") as file:
                found[os.path.relpath(path, folder)] = file.read()
    return found


class SetterGeneratorsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="setterGeneratorsTest.")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.problem = os.path.join(self.tmp, "fill")
        done = run_tool("new-problem", self.problem)
        self.assertEqual(done.returncode, 0, done.stderr)
        shutil.copytree(GENERATORS, os.path.join(self.problem, "generators"))
        self.script = os.path.join(self.problem, "tests.txt")
        with open(self.script, "w") as out:
            out.write(SCRIPT)
        self.tests = os.path.join(self.problem, "tests")

    def make_tests(self, *options):
        return run_tool("make-tests", "--bin", BUILD, *options, self.script, self.tests)

    def made(self, done):
        self.assertEqual(done.returncode, 0, done.stderr)
        return re.search(r"^6 tests: (\d+) made, (\d+) kept", done.stdout, re.M).groups()

    def test_tests_are_made_kept_remade_by_program_and_shipped(self):
        self.assertEqual(self.made(self.make_tests()), ("6", "0"))
        files = snapshot(self.tests)
        self.assertNotEqual(files["secret/01"], files["secret/02"])  # two equal lines, two seeds
        self.assertEqual(files["secret/03"].count(b"in 1\n"), 40)
        self.assertEqual(self.made(self.make_tests()), ("0", "6"))
        self.assertEqual(snapshot(self.tests), files)

        # A changed program remakes its tests only; here its output stays the same.
        with open(os.path.join(self.problem, "generators", "fill.py"), "a") as program:
            program.write("# changed\n")
        self.assertEqual(self.made(self.make_tests()), ("3", "3"))
        remade = snapshot(self.tests)
        self.assertNotEqual(remade.pop(MANIFEST), files.pop(MANIFEST))  # it records the program's file
        self.assertEqual(remade, files)

        done = run_tool("make-package", "--bin", BUILD, self.problem)
        self.assertEqual(done.returncode, 0, done.stderr)
        package = os.path.join(self.problem, "package", "fill")
        generators = os.path.join(package, "generators")
        for name in ("fill.py", "ascending.cpp"):
            self.assertTrue(filecmp.cmp(os.path.join(generators, name), os.path.join(self.problem, "generators", name)))
        with open(os.path.join(generators, "README.md")) as readme:
            self.assertIn("- `ascending.cpp` (C++)\n- `fill.py` (Python 3)", readme.read())
        for name in ("sample/01", "sample/02", "secret/01", "secret/03"):  # the package's names are tests/'
            with open(os.path.join(package, "data", name + ".in"), "rb") as test:
                self.assertEqual(test.read(), files[name])
        with open(os.path.join(package, "data", "secret", "03.yaml")) as config:
            description = yaml.safe_load(config)["description"]
        self.assertRegex(description, r"^tests.txt line 8: gen ascending.cpp 40 [0-9]+$")
        seed = description.split()[-1]
        # The shipped line remakes the test, as the README says.
        program = os.path.join(self.tmp, "ascending")
        subprocess.run(["g++", "-O2", "-o", program, os.path.join(generators, "ascending.cpp")], check=True)
        self.assertEqual(subprocess.run([program, "40", seed], capture_output=True).stdout, files["secret/03"])

    def test_a_program_that_makes_no_test_stops_the_run_and_changes_nothing(self):
        self.made(self.make_tests())
        before = snapshot(self.tests)
        for name, source, said in FAILING:
            with self.subTest(name):
                with open(os.path.join(self.problem, "generators", name), "w") as program:
                    program.write(source)
                with open(self.script, "a") as out:
                    out.write(f"gen {name} x\n")
                done = self.make_tests("--timeout", "1")
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertRegex(done.stderr, rf"^make-tests: line 10 \(gen {re.escape(name)} x\): ")
                self.assertIn(said, done.stderr)
                self.assertEqual(snapshot(self.tests), before)
                with open(self.script, "w") as out:
                    out.write(SCRIPT)

    def test_a_program_outside_generators_is_refused_before_anything_is_made(self):
        for line, said in (("gen ../tests.txt", 'holds ".."'), ("gen missing.py 1", "is not a program of generators/")):
            with self.subTest(line):
                with open(self.script, "w") as out:
                    out.write(SCRIPT + line + "\n")
                done = self.make_tests()
                self.assertEqual(done.returncode, 2)
                self.assertIn(f"tests.txt: line 10: {line.split()[1]} {said}", done.stderr)
                self.assertFalse(os.path.exists(self.tests))

    def test_stress_shrinks_a_gen_template(self):
        wrong = os.path.join(SUBMISSIONS, "wrong_answer", "reportKeepsValues.cpp")
        found = os.path.join(self.tmp, "found")
        template = "gen fill.py [1..300] [1..50] {seed}"
        done = run_tool("stress", "--bin", BUILD, "--seed", "s", "--out", found, template, wrong, cwd=self.problem)
        self.assertEqual(done.returncode, 1, done.stderr)
        line = done.stdout.strip().splitlines()[-1]
        self.assertEqual(line, "gen fill.py 1 1 {seed}")
        # The line printed makes in a script the test stress found.
        with open(self.script, "w") as out:
            out.write(line + "\n")
        self.assertEqual(self.make_tests().returncode, 0)
        self.assertTrue(
            filecmp.cmp(os.path.join(found, "test"), os.path.join(self.tests, "secret", "01"), shallow=False)
        )


if __name__ == "__main__":
    unittest.main()
