"""End-to-end tests of tools/stress: a planted bug found, shrunk and written out, repeatably."""
import os
import random
import shutil
import subprocess
import tempfile
import unittest

from toolFixtures import BUILD, FIXTURES, SUBMISSIONS, TOOLS, compile_all, interrupted, marked, run_tool, script

TEMPLATE = "[1..30] [1..10] @"


class StressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="stressTest.")
        cls.bin = compile_all(
            {
                "accepted": (os.path.join(SUBMISSIONS, "accepted", "orderedSet.cpp"), []),
                "reportKeepsValues": (os.path.join(SUBMISSIONS, "wrong_answer", "reportKeepsValues.cpp"), []),
                "clockAnswer": (os.path.join(FIXTURES, "clockAnswer.cpp"), []),
                "plainSearchTree": (os.path.join(SUBMISSIONS, "time_limit_exceeded", "plainSearchTree.cpp"), []),
            },
            os.path.join(cls.work, "bin"),
        )
        answer = os.path.join(cls.work, "bin", "answer.o")  # the accepted solution, main renamed answer
        accepted = os.path.join(SUBMISSIONS, "accepted", "orderedSet.cpp")
        subprocess.run(["g++", "-O2", "-std=c++17", "-Dmain=answer", "-c", "-o", answer, accepted], check=True)
        cls.bin.update(
            compile_all(
                {"wrongOnLong": (os.path.join(FIXTURES, "wrongOnLong.cpp"), ["-DLONG=27", answer])},
                os.path.join(cls.work, "bin"),
            )
        )
        cls.bin["silent"] = script(os.path.join(cls.work, "bin", "silent"), "cat >/dev/null")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def stress(self, *args, cwd=None, **options):
        return run_tool("stress", "--bin", BUILD, *args, cwd=cwd or self.work, **options)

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
        self.assertEqual(sorted(os.listdir(folder)), [".written-by-stress", "found", "test", "test.a"])
        with open(os.path.join(folder, "test"), "rb") as test:
            stream = test.read()
        self.assertEqual(
            subprocess.run([os.path.join(BUILD, "generator"), *line], capture_output=True).stdout, stream
        )  # the printed line makes the written test
        self.assertLessEqual(int(stream.split()[0]), 3)  # shrunk to a few commands
        for name, program in (("test.a", os.path.join(BUILD, "solver")), ("found", self.bin["reportKeepsValues"])):
            with open(os.path.join(folder, name), "rb") as answer:
                self.assertEqual(answer.read(), subprocess.run([program], input=stream, capture_output=True).stdout)

    def test_a_shape_template_finds_the_plain_search_tree_too_slow(self):
        template = "shape ascending [1..1000] [1..100000]"
        done = self.stress(
            "--seed",
            "abc",
            "--budget",
            "8",
            "--time-limit",
            "1",
            "--out",
            "tree",
            template,
            self.bin["plainSearchTree"],
        )
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("\n  TLE: ", done.stdout)
        line = done.stdout.splitlines()[-1].split()
        self.assertEqual(line[:2], ["shape", "ascending"])
        with open(os.path.join(self.work, "tree", "test"), "rb") as test:
            stream = test.read()
        shaped = subprocess.run([os.path.join(BUILD, "shapes"), *line[1:]], capture_output=True, check=True).stdout
        self.assertEqual(shaped, stream)  # the printed line makes the written test, by the shapes program
        # Shrunk only through lines TLE by the margin (1.5 s), so the two runs again agree.
        self.assertNotIn("not deterministic", done.stdout)

    def test_beside_a_problem_folder_its_limits_decide_and_the_found_folder_goes_into_it(self):
        problem = os.path.join(self.work, "limited")
        self.assertEqual(run_tool("new-problem", problem).returncode, 0)
        with open(os.path.join(problem, "problem.yaml")) as text:
            fixed = text.read().replace("  # time_limit: 2.0\n", "  time_limit: 1.0\n")
        with open(os.path.join(problem, "problem.yaml"), "w") as text:
            text.write(fixed)
        answer = os.path.join(self.work, "bin", "answer.o")
        slow = os.path.join(problem, "submissions", "time_limit_exceeded")
        burns = compile_all(
            {
                name: (os.path.join(FIXTURES, "burnThenAnswer.cpp"), [f"-DBURN={burn}", answer])
                for name, burn in (("near", 1.2), ("slow", 3))
            },
            slow,
        )
        wrong = os.path.join(problem, "submissions", "wrong_answer", "keeps")
        shutil.copy(self.bin["reportKeepsValues"], wrong)
        # 1.2 s is over the limit of 1 s but under its margin (x 1.5): no finding, and said so.
        done = self.stress("--budget", "3", "--jobs", "2", TEMPLATE, burns["near"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(
            "judged with 1 s (limited/problem.yaml's time_limit) and 256 MiB (limited/problem.yaml's memory); "
            "a TLE from 1.5 s",
            done.stdout,
        )
        self.assertRegex(done.stdout, r"\b[1-9][0-9]* lines? took more than the limit of 1 s but less than 1.5 s")
        # Several solutions: the first that fails is shrunk for, every one that fails is named.
        done = self.stress("--seed", "both", "--jobs", "2", TEMPLATE, wrong, burns["slow"])
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"fails on that line: \S*keeps \(WA\), \S*slow \(TLE\)")
        self.assertNotIn("not deterministic", done.stdout)
        self.assertEqual(
            sorted(os.listdir(os.path.join(problem, "stress-found"))), [".written-by-stress", "found", "test", "test.a"]
        )
        self.assertFalse(os.path.exists(os.path.join(self.work, "stress-found")))

    def test_a_shape_template_whose_line_is_refused_makes_no_test(self):
        done = self.stress("--budget", "5", "shape spiral [1..5] 5", self.bin["accepted"])
        self.assertEqual(done.returncode, 2, done.stdout)
        self.assertIn("which makes no test: spiral is no shape; the shapes are fill-drain", done.stderr)

    def test_the_line_found_is_the_first_of_the_seeded_order_whatever_the_jobs(self):
        # Wrong on about one line in eight: among lines judged at once, a later one may fail first.
        runs = {
            jobs: self.stress(
                "--jobs", jobs, "--seed", "order", "--out", f"order{jobs}", TEMPLATE, self.bin["wrongOnLong"]
            )
            for jobs in ("1", "2", "8")
        }
        for done in runs.values():
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertEqual(done.stdout.replace("order8", "order1").replace("order2", "order1"), runs["1"].stdout)
        self.assertRegex(runs["1"].stdout, r'WA on "2[7-9] |WA on "30 ')

    def test_a_right_solution_passes_the_budget(self):
        done = self.stress("--budget", "1", "--seed", "calm", TEMPLATE, self.bin["accepted"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertRegex(
            done.stdout, r"^sandboxed: [^\n]*\nno difference in [1-9][0-9]* lines within 1 s \(--seed calm\)\n$"
        )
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
            (["--out", ".", TEMPLATE, accepted], "is the current folder or holds it"),
            (["--out", self.work, TEMPLATE, accepted], "is the current folder or holds it"),
            (["[1..2147483648] 3", accepted], "leaves the int range -2147483648..2147483647"),
            (["[-2147483649..1] 3", accepted], "leaves the int range"),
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

    def test_shrinking_stays_within_the_ranges(self):
        done = self.stress("--seed", "fixed", "--out", "silent", "[20..20] [8..9] @", self.bin["silent"])
        self.assertEqual(done.returncode, 1, done.stderr)
        count, values, word = done.stdout.splitlines()[-1].split()
        self.assertEqual((count, values, len(word)), ("20", "8", 1))

    def test_a_run_that_differs_when_run_again_is_not_deterministic(self):
        done = self.stress("--seed", "clock", "--out", "clock", TEMPLATE, self.bin["clockAnswer"])
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("not deterministic: run twice more, the line gave WA (token 1: expected", done.stdout)
        folder = os.path.join(self.work, "clock")
        self.assertEqual(sorted(os.listdir(folder)), [".written-by-stress", "found", "found.2", "test", "test.a"])
        with open(os.path.join(folder, "found"), "rb") as found, open(os.path.join(folder, "found.2"), "rb") as again:
            self.assertNotEqual(found.read(), again.read())

    def test_out_replaces_only_a_folder_stress_wrote(self):
        # A hand-made folder, and a file named test in the current folder: neither is touched.
        mine = os.path.join(self.work, "mine")
        os.makedirs(mine, exist_ok=True)
        for folder in (mine, self.work):
            with open(os.path.join(folder, "test"), "w") as test:
                test.write("hand-made\n")
        for out, cwd in (("mine", self.work), (".", self.work), ("..", mine)):
            with self.subTest(out=out):
                done = self.stress("--out", out, TEMPLATE, self.bin["reportKeepsValues"], cwd=cwd)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        for folder in (mine, self.work):
            with open(os.path.join(folder, "test")) as test:
                self.assertEqual(test.read(), "hand-made\n")
        # Its own earlier folder is replaced.
        for _ in range(2):
            done = self.stress("--seed", "again", "--out", "again", TEMPLATE, self.bin["reportKeepsValues"])
            self.assertEqual(done.returncode, 1, done.stderr)

    def test_the_scratch_folder_goes_when_standard_output_is_refused(self):
        scratch = os.path.join(self.work, "refusedTmp")
        os.makedirs(scratch)
        for solution in ("accepted", "reportKeepsValues"):  # no difference found, and one found
            with self.subTest(solution):
                with open("/dev/full", "w") as full:
                    done = subprocess.run(
                        [os.path.join(TOOLS, "stress"), "--bin", BUILD, "--budget", "1", "--out"]
                        + [os.path.join(self.work, "refused"), TEMPLATE, self.bin[solution]],
                        stdout=full,
                        stderr=subprocess.PIPE,
                        stdin=subprocess.DEVNULL,
                        env=dict(os.environ, TMPDIR=scratch),
                        text=True,
                        timeout=120,
                    )
                self.assertEqual((done.returncode, done.stderr), (4, "stress: cannot write to standard output\n"))
                self.assertEqual(os.listdir(scratch), [])

    def test_no_sandbox_leaves_no_process_that_left_the_session(self):
        # Each run leaves a child that called setsid and execed with an empty environment.
        mark = str(random.randrange(10**8, 10**9))
        sleep = f'-DSLEEP="1000.{mark}"'
        programs = compile_all(
            {
                "bareSleeper": (os.path.join(FIXTURES, "bareSleeper.cpp"), [sleep]),
                "bareHolder": (os.path.join(FIXTURES, "bareSleeper.cpp"), [sleep, "-DHOLD"]),
            },
            os.path.join(self.work, "bare"),
        )
        out = ["--out", os.path.join(self.work, "bareFound")]
        done = self.stress("--no-sandbox", "--budget", "2", *out, TEMPLATE, programs["bareSleeper"])
        self.assertEqual(done.returncode, 1, done.stderr)  # its empty output is a wrong answer
        self.assertEqual(marked(mark), [])
        # Stopped by Ctrl-C while a run holds: its sleeper is ended with it.
        args = ["--bin", BUILD, "--no-sandbox", *out, TEMPLATE, programs["bareHolder"]]
        status, err = interrupted("stress", *args, sign=lambda: marked(mark))
        self.assertEqual(status, 130)
        self.assertRegex(err, r"^stress: interrupted \(--seed [0-9A-Za-z]+ repeats the search\)\n$")
        self.assertEqual(marked(mark), [])


if __name__ == "__main__":
    unittest.main()
