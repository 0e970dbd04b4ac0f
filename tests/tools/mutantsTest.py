"""End-to-end tests of tools/mutants on a small problem: a Python and a C++ accepted solution
mutated and judged, the holes of a weak set (the lines 6 2, 9 3 and 10 3) found with the lines
that fill them, --add, a rerun that judges nothing, and Ctrl-C."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from toolFixtures import BUILD, FIXTURES, SUBMISSIONS, TOOLS, interrupted, marked, run_tool, wait_for

WEAK_SET = "# sample\n6 2\n9 3\n# secret\n10 3\n"
CHUNKED = "chunkedAnswer.py"  # its chunk size's mutants are wrong only on answers of 1000 values or more


class MutantsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="mutantsTest.")
        cls.problem = os.path.join(cls.work, "weak")
        done = run_tool("new-problem", cls.problem)
        assert done.returncode == 0, done.stderr
        accepted = os.path.join(cls.problem, "submissions", "accepted")
        shutil.rmtree(accepted)
        os.mkdir(accepted)
        shutil.copy(os.path.join(FIXTURES, CHUNKED), accepted)
        shutil.copy(os.path.join(SUBMISSIONS, "accepted", "bitsetScan.cpp"), accepted)
        with open(os.path.join(cls.problem, "tests.txt"), "w") as script:
            script.write(WEAK_SET)
        cls.make_tests()
        cls.cache = os.path.join(cls.work, "cache")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def make_tests(cls):
        done = run_tool(
            "make-tests", "--bin", BUILD, os.path.join(cls.problem, "tests.txt"), os.path.join(cls.problem, "tests")
        )
        assert done.returncode == 0, done.stderr

    def mutants(self, *args):
        command = [os.path.join(TOOLS, "mutants"), "--bin", BUILD, "--cache", self.cache, "--budget", "20", *args]
        return subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=1200)

    def test_a_weak_set_shows_its_holes_and_the_lines_that_fill_them(self):
        page = os.path.join(self.work, "report.html")
        first = self.mutants("--html", page, self.problem)
        self.assertEqual(first.returncode, 1, first.stdout + first.stderr)  # the set misses mutants
        out = first.stdout
        for solution in (r"bitsetScan\.cpp \(C\+\+\)", r"chunkedAnswer\.py \(Python 3[^)]*\)"):
            self.assertRegex(out, rf"accepted/{solution}: \d+ mutants: \d+ killed, [1-9]\d* survive")
        weak = float(re.search(r"^all: score \d+/\d+ \(([0-9.]+)%\)", out, re.M).group(1))
        self.assertLess(weak, 100.0)
        # Each survivor by file:line, its line before and after, and the line that kills it.
        survivors = re.findall(
            r"^  (accepted/\w+\.\w+:\d+) \(#(\d+), ([^\n]*)\)\n    before: (.*)\n    after:  (.*)\n"
            r"    killed by the line: (.+?)  \(",
            out,
            re.M,
        )
        self.assertEqual(len(survivors), len(re.findall(r"^  accepted/", out.split("likely equivalent:")[0], re.M)))
        changes = {(where.split(":")[0], change) for where, _, change, _, _, _ in survivors}
        self.assertIn(
            ("accepted/bitsetScan.cpp", "loop bound: wordCount to wordCount - 1"), changes
        )  # a scan one word short
        self.assertIn(("accepted/chunkedAnswer.py", "constant: 1000 to 999"), changes)
        for _, _, _, before, after, _ in survivors:
            self.assertNotEqual(before, after)
        with open(page) as html:
            self.assertIn("The kill matrix", html.read())

        again = self.mutants("--add", "--matrix", self.problem)  # nothing changed: every verdict from the cache
        self.assertIn("this run compiled and ran nothing", again.stdout)
        self.assertEqual(again.stdout.split("\nthis run")[0], first.stdout.split("\nthis run")[0])
        with open(os.path.join(self.problem, "tests.txt")) as script:
            added = script.read()[len(WEAK_SET) :].splitlines()
        for _, _, _, _, _, line in survivors:
            self.assertIn(line, added)
        self.assertTrue(all(text.startswith("# mutants: kills accepted/") for text in added[::2]))

        self.make_tests()  # the added lines' tests kill every survivor
        filled = self.mutants(self.problem)
        for where, number, _, _, _, _ in survivors:
            self.assertNotIn(f"  {where} (#{number},", filled.stdout.split("likely equivalent:")[0])
        self.assertGreater(float(re.search(r"^all: score \d+/\d+ \(([0-9.]+)%\)", filled.stdout, re.M).group(1)), weak)

    def test_ctrl_c_leaves_no_process_and_no_half_written_file(self):
        scratch = os.path.join(self.work, "tmp")
        os.mkdir(scratch)
        cache = os.path.join(self.work, "fresh-cache")
        script = os.path.join(self.problem, "tests.txt")
        with open(script, "rb") as file:
            before = file.read()

        def entries():
            return [name for _, _, names in os.walk(cache) for name in names if name.endswith(".json")]

        os.environ["TMPDIR"] = scratch
        try:
            status, err = interrupted("mutants", "--bin", BUILD, "--cache", cache, "--add", self.problem, sign=entries)
        finally:
            del os.environ["TMPDIR"]
        self.assertEqual(status, 130, err)
        self.assertIn("interrupted", err)
        self.assertTrue(wait_for(lambda: marked(scratch) == [], seconds=30))
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual([name for _, _, names in os.walk(cache) for name in names if not name.endswith(".json")], [])
        with open(script, "rb") as file:
            self.assertEqual(file.read(), before)


if __name__ == "__main__":
    unittest.main()
