"""End-to-end tests of tools/stress: a planted bug found, shrunk and written out, repeatably."""
import os
import shutil
import subprocess
import tempfile
import unittest

from toolFixtures import BUILD, SUBMISSIONS, compile_all, run_tool

TEMPLATE = "[1..30] [1..10] @"


class StressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="stressTest.")
        cls.bin = compile_all(
            {
                "accepted": (os.path.join(SUBMISSIONS, "accepted", "orderedSet.cpp"), []),
                "reportKeepsValues": (os.path.join(SUBMISSIONS, "wrong_answer", "reportKeepsValues.cpp"), []),
            },
            os.path.join(cls.work, "bin"),
        )

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def stress(self, *args):
        return run_tool("stress", "--bin", BUILD, *args, cwd=self.work)

    def test_a_planted_bug_is_found_and_shrunk_the_same_way_each_time(self):
        runs = [
            self.stress("--seed", "planted", "--out", out, TEMPLATE, self.bin["reportKeepsValues"])
            for out in ("first", "second")
        ]
        for done in runs:
            self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(runs[0].stdout.replace("first", "second"), runs[1].stdout)
        line = runs[0].stdout.splitlines()[-1].split()
        self.assertIn("WA: token 1", runs[0].stdout)

        folder = os.path.join(self.work, "first")
        self.assertEqual(sorted(os.listdir(folder)), ["found", "test", "test.a"])
        with open(os.path.join(folder, "test"), "rb") as test:
            stream = test.read()
        self.assertEqual(
            subprocess.run([os.path.join(BUILD, "generator"), *line], capture_output=True).stdout, stream
        )  # the printed line makes the written test
        self.assertLessEqual(int(stream.split()[0]), 3)  # shrunk to a few commands
        for name, program in (("test.a", os.path.join(BUILD, "solver")), ("found", self.bin["reportKeepsValues"])):
            with open(os.path.join(folder, name), "rb") as answer:
                self.assertEqual(answer.read(), subprocess.run([program], input=stream, capture_output=True).stdout)

    def test_a_right_solution_passes_the_budget(self):
        done = self.stress("--budget", "1", "--seed", "calm", TEMPLATE, self.bin["accepted"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stdout, r"^no difference in [1-9][0-9]* lines within 1 s \(--seed calm\)\n$")
        self.assertFalse(os.path.exists(os.path.join(self.work, "stress-found")))

    def test_wrong_command_lines(self):
        accepted = self.bin["accepted"]
        someone_elses = os.path.join(self.work, "someoneElses")
        os.makedirs(someone_elses, exist_ok=True)
        open(os.path.join(someone_elses, "notes"), "w").close()
        for args, message in [
            (["[5..1] 3", accepted], "the template's range [5..1] is empty"),
            (["[1..x] 3", accepted], "holds a bracket that is not a range"),
            (["", accepted], "the template is empty"),
            (["6 '2'", accepted], "holds a quote"),
            (["[0..0] 5", accepted], 'the template gave the line "0 5", which makes no test'),
            ([TEMPLATE, os.path.join(self.work, "missing")], "no solution"),
            (["--budget", "-1", TEMPLATE, accepted], "must be above 0"),
            (["--out", someone_elses, TEMPLATE, accepted], "exists and is not a folder that stress wrote"),
            ([TEMPLATE], "the following arguments are required: SOLUTION"),
        ]:
            with self.subTest(args=args):
                done = self.stress(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertTrue(done.stderr.splitlines()[-1].startswith("stress: "), done.stderr)
        done = run_tool("stress", "--bin", os.path.join(self.work, "nowhere"), TEMPLATE, accepted)
        self.assertEqual(done.returncode, 2)
        self.assertIn("stress: no generator in", done.stderr)


if __name__ == "__main__":
    unittest.main()
