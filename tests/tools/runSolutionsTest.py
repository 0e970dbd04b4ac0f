"""End-to-end tests of tools/run-solutions on a small test set and small fixture programs."""
import glob
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from toolFixtures import BUILD, FIXTURES, SUBMISSIONS, TOOLS, compile_all, compiling, make_tests, marked, place
from toolFixtures import interrupted, run_tool, script, wait_for

sys.path.insert(0, TOOLS)
from kit import sandbox  # noqa: E402
from kit.common.packageformat import MIB  # noqa: E402

# Test 01 ("1 1") is "1", "report 0": every fixture that reads values passes it.
LINES = ["1 1", "6 2", "300 40 seed"]
# 1.5 x 0.4 s is a whole number of hundredths, so a too-slow run stopped there meets the rule.
FAST = ["--time-limit", "0.4", "--memory-limit", "64"]
WIDTH = 100
REASON = sandbox.why_not_sandboxed()


def submission(folder, name):
    return os.path.join(SUBMISSIONS, folder, name + ".cpp"), []


def fixture(name, *flags):
    return os.path.join(FIXTURES, name + ".cpp"), list(flags)


def report(stdout):
    """(the matrix's {(test, solution): cell}, {solution: its legend note}) from a report."""
    lines = stdout.splitlines()
    legend, names = {}, {}
    for line in lines:
        found = re.fullmatch(r"([A-Z][0-9]+) +(\S+)(?: \([^)]*\))?  (.*)", line)
        if found:
            names[found[1]] = found[2]
            legend[found[2]] = found[3]
    cells, header = {}, None
    for line in lines:
        row = re.split(r"\s{2,}", line)
        if row[0] == "test":
            header = row[1:]
        elif header and (row[0].isdigit() or "/" in row[0]) and row[0] not in names.values():
            cells.update({(row[0], names[label]): cell for label, cell in zip(header, row[1:])})
    return cells, legend


def matrix_width(stdout):
    """The widest line of the matrix (its header, rows and slowest row), not the legend."""
    lines = stdout.splitlines()
    return max(len(line) for line in lines if re.match(r"(test|slowest|[0-9]+|[a-z]+/[0-9]+)  ", line))


def chromium():
    return os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


def rendered_text(page):
    """The text of the page as headless Chromium renders it (its DOM after loading)."""
    with tempfile.TemporaryDirectory() as profile:
        command = [chromium(), "--headless", "--disable-gpu", "--disable-quic", "--no-first-run"]
        command += ["--disable-background-networking", "--disable-component-update", "--disable-sync"]
        command += [f"--user-data-dir={profile}"] + (["--no-sandbox"] if os.geteuid() == 0 else [])
        done = subprocess.run(
            command + ["--dump-dom", "file://" + os.path.abspath(page)],
            capture_output=True,
            text=True,
            timeout=120,
            stdin=subprocess.DEVNULL,
        )
    if done.returncode != 0:
        raise RuntimeError(done.stderr[-2000:])
    return done.stdout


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
                "coinToss": fixture("coinToss"),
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
        # A run sees nothing of the user's files, so these hold the answers they give.
        answers = {}
        for name in ("01", "02", "03"):
            with open(os.path.join(cls.tests, name)) as test, open(os.path.join(cls.tests, name + ".a")) as answer:
                answers[test.readline().strip()] = answer.read()
        # right on test 01 (11 bytes), wrong on 02 (62 bytes), too slow on 03 (22 kB)
        cls.bin["wrongThenSlow"] = script(
            os.path.join(cls.work, "bin", "wrongThenSlow"),
            # Shell builtins only: a run may not start a process.
            "input=; while IFS= read -r line; do input=$input$line; done\n"
            "if [ ${#input} -gt 1000 ]; then while :; do :; done; fi\n"
            f"if [ ${{#input}} -gt 20 ]; then echo 1; else printf '%s' '{answers['1']}'; fi",
        )
        # white space changed
        cases = [f"{count}) printf '%s' '{answer.replace(' ', chr(10))}' ;;" for count, answer in answers.items()]
        cls.bin["spaced"] = script(
            os.path.join(cls.work, "bin", "spaced"), "read count\ncase $count in\n" + "\n".join(cases) + "\nesac"
        )

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def solutions(self, folder, *names):
        return [place(self.bin[name], os.path.join(self.work, folder)) for name in names]

    def folder_of(self, name, tests):
        """A copy of some of the tests (by name) in a new folder, with no manifest."""
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        for test in tests:
            for file in (test, test + ".a"):
                shutil.copy(os.path.join(self.tests, file), folder)
        return folder

    def package_of(self, name, problem_yaml):
        """A problem folder holding test 02 as data/secret/02 and the given problem.yaml."""
        package = os.path.join(self.work, name)
        os.makedirs(os.path.join(package, "data", "secret"))
        shutil.copy(os.path.join(self.tests, "02"), os.path.join(package, "data", "secret", "02.in"))
        shutil.copy(os.path.join(self.tests, "02.a"), os.path.join(package, "data", "secret", "02.ans"))
        if problem_yaml is not None:
            with open(os.path.join(package, "problem.yaml"), "w") as out:
                out.write(problem_yaml)
        return package

    def test_every_verdict_on_every_test(self):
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
        cells, legend = report(done.stdout)
        for name, start in [
            ("accepted", "AC on every test"),
            ("spaced", "AC on every test"),  # other white space is not a wrong answer
            ("reportKeepsValues", 'WA on secret/02 (token 1: expected "0", found "1")'),
            ("valuesUpToMillion", "RTE on secret/02 (killed by SIGSEGV)"),
            ("exitThree", "RTE on secret/01 (exited with status 3)"),
            ("spin", "TLE on secret/01 (0."),
            ("sleeper", "TLE on secret/01 (the wall-clock limit of 5 s ended it"),
            ("growVector", "MLE on secret/01 (killed by SIGABRT"),
            ("touchMemory", "MLE on secret/01 (killed by SIGSEGV at a peak of"),
            ("flagPerValue", "MLE on secret/01"),
            ("writeGigabyte", "OLE on secret/01 (more than 16 MiB of output)"),
            ("noShebang", "RTE on secret/01 (cannot start: Exec format error)"),
        ]:
            with self.subTest(name):
                self.assertTrue(legend[f"any/{name}"].startswith(start), legend[f"any/{name}"])
                self.assertTrue(legend[f"any/{name}"].endswith("no expectation"), legend[f"any/{name}"])
        self.assertEqual(len(cells), len(LINES) * len(names))
        self.assertEqual(cells[("secret/01", "any/reportKeepsValues")].split()[0], "AC")
        self.assertEqual(cells[("secret/02", "any/reportKeepsValues")].split()[0], "WA")
        self.assertRegex(cells[("secret/03", "any/sleeper")], r"^TLE [0-9.]+w$")
        # stopped at 1.5 limits (so long or longer: a busy machine ends it a little later), or on a
        # busy machine by the wall clock first
        spin = re.fullmatch(r"TLE ([0-9.]+)([+w])", cells[("secret/02", "any/spin")])
        self.assertTrue(spin and (spin[2] == "w" or float(spin[1]) >= 0.6), cells[("secret/02", "any/spin")])
        self.assertLessEqual(matrix_width(done.stdout), WIDTH)
        self.assertNotIn("\x1b", done.stdout)  # no colour where the output is no terminal
        self.assertIn("no submission bounds the time limit from below", done.stdout)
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
        _, legend = report(done.stdout)
        self.assertEqual(len(legend), len(solutions))
        for name, note in legend.items():
            self.assertTrue(note.endswith("; held"), note)
        self.assertIn("\ntime limit 0.4 s: ", done.stdout)
        self.assertLessEqual(matrix_width(done.stdout), WIDTH)

    def test_each_broken_expectation_names_the_rule_and_the_test(self):
        cases = [
            ("accepted", "reportKeepsValues", 'breaks "permitted AC": test secret/02 is WA (and 1 more)'),
            ("wrong_answer", "accepted", 'breaks "required WA": no test is WA'),
            # right on 01, wrong on 02 and too slow on 03: a wrong answer may not be too slow
            ("wrong_answer", "wrongThenSlow", 'breaks "permitted AC, WA": test secret/03 is TLE'),
            ("run_time_error", "reportKeepsValues", 'breaks "permitted AC, RTE": test secret/02 is WA (and 1 more)'),
            ("time_limit_exceeded", "linearSearch", 'breaks "required TLE": no test is TLE'),
            (
                "memory_limit_exceeded",
                "reportKeepsValues",
                'breaks "permitted AC, RTE": test secret/02 is WA (and 1 more)',
            ),
            ("brute_force", "wrongThenSlow", 'breaks "permitted AC, TLE, RTE": test secret/02 is WA'),
            ("rejected", "accepted", 'breaks "required WA, TLE, RTE": no test is WA or TLE or RTE'),
        ]
        solutions = [self.solutions(f"broken/{folder}", name)[0] for folder, name, _ in cases]
        done = run_tool("run-solutions", *FAST, self.tests, *solutions)
        self.assertEqual(done.returncode, 1)
        _, legend = report(done.stdout)
        for folder, name, message in cases:
            with self.subTest(folder=folder, name=name):
                self.assertIn(f"run-solutions: {folder}/{name} {message}\n", done.stderr)
                self.assertTrue(legend[f"{folder}/{name}"].endswith("; not held"))
        cells, _ = report(done.stdout)
        slow = [cells[(f"secret/0{number}", "wrong_answer/wrongThenSlow")].split()[0] for number in (1, 2, 3)]
        self.assertEqual(slow, ["AC", "WA", "TLE"])
        self.assertLessEqual(matrix_width(done.stdout), WIDTH)

    def test_submissions_yaml_overrides_the_folders(self):
        tree = os.path.join(self.work, "overridden", "submissions")
        place(self.bin["wrongThenSlow"], os.path.join(tree, "wrong_answer"))
        place(self.bin["accepted"], os.path.join(tree, "accepted"))
        yaml = os.path.join(tree, "submissions.yaml")
        for text, status, message in [
            ("wrong_answer:\n  permitted: [AC, WA, TLE]\n", 0, None),
            ("'*/wrongThenSlow':\n  required: [RTE]\n", 1, 'breaks "required RTE, from */wrongThenSlow": no test'),
            ("wrong_answer:\n  permitted: [AC, WA, TLE]\n  secret: {required: [WA]}\n", 0, None),
            ("wrong_answer:\n  permitted: [AC, WA, MLE]\n", 2, "'MLE' is not one of AC, WA, TLE, RTE"),
        ]:
            with self.subTest(text):
                with open(yaml, "w") as out:
                    out.write(text)
                done = run_tool("run-solutions", *FAST, self.tests, *sorted(glob.glob(os.path.join(tree, "*", "*"))))
                self.assertEqual(done.returncode, status, done.stderr)
                if message:
                    self.assertIn(message, done.stderr)

    def test_the_time_limit_by_the_rule(self):
        accepted = self.solutions("timing/accepted", "accepted")
        slow_accepted = self.solutions("timing/accepted", "burnFast")
        spin = self.solutions("timing/time_limit_exceeded", "spin")
        no_yaml = self.package_of("timing-none", None)
        finer = self.package_of("timing-finer", "limits:\n  time_resolution: 0.5\n"
                                "  time_multipliers: {ac_to_time_limit: 3}\n")  # fmt: skip
        given = self.package_of("timing-given", "limits:\n  time_limit: 0.4\n"
                                "  time_multipliers:\n    time_limit_to_tle: 3\n")  # fmt: skip
        for args, status, line in [
            (["--time-cap", "2", no_yaml, *accepted, *spin], 0, "time limit 1 s: slowest accepted 0."),
            (["--time-cap", "1", finer, *accepted, *spin], 0, "time limit 0.5 s: slowest accepted 0."),
            # a too-slow run stopped by the cap took the cap or more: the cap that would settle it
            (
                ["--time-cap", "1", no_yaml, *accepted, *spin],
                1,
                "the time limit is not settled (resolution 1 s): slowest accepted 0.",
            ),
            ([given, *accepted, *spin], 1, "time limit 0.4 s breaks the rule: 0.4 x 3.0 = 1.2 > fastest too slow 0."),
            (["--time-limit", "1", no_yaml, *slow_accepted], 1, "time limit 1 s breaks the rule: slowest accepted 0.7"),
        ]:
            with self.subTest(args=args[:-2]):
                done = run_tool("run-solutions", *args)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn("\n" + line, done.stdout)
                if status:
                    self.assertIn("run-solutions: " + line, done.stderr)
        capped = run_tool("run-solutions", "--time-cap", "1", no_yaml, *accepted, *spin)
        settle = "fastest too slow 1.00 s (stopped at the cap, so at least that); a --time-cap of 1.5 s settles it"
        self.assertIn(settle, capped.stdout)
        # On a machine too busy to give the run a quarter of a core, the wall clock stops it first.
        self.assertRegex(
            report(capped.stdout)[0][("secret/02", "time_limit_exceeded/spin")], r"^TLE (1\.0\+|[0-9.]+w)$"
        )
        # every run is judged against the chosen limit: right, but slower than 1 s, is too slow
        unbound = self.solutions("timing/any", "burnSlow")
        done = run_tool("run-solutions", "--time-cap", "2", no_yaml, *accepted, *spin, *unbound)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("\ntime limit 1 s: ", done.stdout)
        self.assertRegex(report(done.stdout)[0][("secret/02", "any/burnSlow")], r"^TLE (1\.[2-9]|[0-9.]+w)")

    def test_repeat_keeps_the_least_processor_time(self):
        # Busy for half a second on every other run, by a coin toss: one of 16 runs is quick but
        # for a chance of 1 in 65536.
        done = run_tool("run-solutions", *FAST, "--repeat", "16", "--tests", "01", self.tests, self.bin["coinToss"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("note: each time is the least of 16 runs (--repeat)", done.stdout)
        self.assertRegex(report(done.stdout)[0][("secret/01", "bin/coinToss")], r"^AC 0\.[01]")

    def test_sources_are_compiled_and_compile_errors_fail_wherever_they_lie(self):
        for folder in ("accepted", "elsewhere"):
            with self.subTest(folder):
                good = place(os.path.join(SUBMISSIONS, "accepted", "orderedSet.cpp"), os.path.join(self.work, folder))
                bad = place(os.path.join(FIXTURES, "doesNotCompile.cpp"), os.path.join(self.work, folder))
                done = run_tool("run-solutions", *FAST, self.tests, good, bad)
                self.assertEqual(done.returncode, 1)
                self.assertIn("run-solutions: cannot compile", done.stderr)
                self.assertIn("error:", done.stderr)  # the compiler's own message
                self.assertIn(f"run-solutions: {folder}/doesNotCompile.cpp does not compile", done.stderr)
                cells, legend = report(done.stdout)
                self.assertTrue(legend[f"{folder}/orderedSet.cpp"].startswith("AC on every test"))
                self.assertEqual(cells[("secret/02", f"{folder}/doesNotCompile.cpp")], "-")

    def test_parallel_runs_give_the_same_verdicts(self):
        solutions = self.solutions("accepted", "accepted") + self.solutions("wrong_answer", "reportKeepsValues")
        serial = run_tool("run-solutions", *FAST, self.tests, *solutions)
        parallel = run_tool("run-solutions", *FAST, "--jobs", "3", self.tests, *solutions)
        self.assertEqual(parallel.returncode, 0, parallel.stderr)
        self.assertIn("note: 3 runs at once", parallel.stdout)
        verdicts = [
            {key: cell.split()[0] for key, cell in report(done.stdout)[0].items()} for done in (serial, parallel)
        ]
        self.assertEqual(verdicts[0], verdicts[1])

    def test_a_package_is_judged_as_its_make_tests_folder(self):
        script_path = os.path.join(self.work, "package.script")
        with open(script_path, "w") as out:
            out.write("\n".join(LINES) + "\n")
        package = os.path.join(self.work, "package")
        made = run_tool("make-package", "--bin", BUILD, script_path, package)
        self.assertEqual(made.returncode, 0, made.stderr)
        over_package = run_tool("run-solutions", package)
        kit = sorted(glob.glob(os.path.join(SUBMISSIONS, "*", "*.cpp")))
        over_folder = run_tool("run-solutions", "--time-limit", "2", self.tests, *kit)
        # The package ships only the kit's submissions whose rule holds on its tests, so all hold.
        self.assertEqual(over_package.returncode, 0, over_package.stdout + over_package.stderr)
        in_package, legend = report(over_package.stdout)
        in_folder, _ = report(over_folder.stdout)
        self.assertIn("accepted/solver-single.cpp", legend)  # the package's own tree, not the kit's
        self.assertIn(("sample/01", "accepted/solver-single.cpp"), in_package)
        names = {name for _, name in in_folder}
        self.assertEqual(len(names), len(kit))
        shipped = {name for _, name in in_package}
        self.assertIn("accepted/orderedSet.cpp", shipped)
        for (test, name), cell in in_folder.items():
            if name in shipped:
                with self.subTest(test=test, name=name):
                    self.assertEqual(in_package[(test, name)].split()[0], cell.split()[0])

    def test_a_part_of_the_set(self):
        package = os.path.join(self.work, "parted")
        for section, name, test in (("sample", "01", "01"), ("secret", "02", "02"), ("secret", "10", "03")):
            os.makedirs(os.path.join(package, "data", section), exist_ok=True)
            shutil.copy(os.path.join(self.tests, test), os.path.join(package, "data", section, name + ".in"))
            shutil.copy(os.path.join(self.tests, test + ".a"), os.path.join(package, "data", section, name + ".ans"))
        wrong = self.solutions("parts/wrong_answer", "reportKeepsValues")
        for tests, selection, names in [
            (self.tests, "02", ["secret/02"]),
            (self.tests, "3,1", ["secret/01", "secret/03"]),
            (self.tests, "02-03", ["secret/02", "secret/03"]),
            (self.tests, "secret/*", ["secret/01", "secret/02", "secret/03"]),
            (self.tests, "0*", ["secret/01", "secret/02", "secret/03"]),
            (package, "sample", ["sample/01"]),
            (package, "2-10", ["secret/02", "secret/10"]),
            (package, "sample/1,10", ["sample/01", "secret/10"]),
        ]:
            with self.subTest(tests=tests, selection=selection):
                done = run_tool("run-solutions", *FAST, "--tests", selection, tests, self.bin["accepted"])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(sorted(test for test, _ in report(done.stdout)[0]), names)
        # A required verdict may lie in a test left out: only the permitted ones are judged.
        done = run_tool("run-solutions", *FAST, "--tests", "01", self.tests, *wrong)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("1 of 3 tests of", done.stdout)
        self.assertIn("note: a part of the set (--tests 01): only permitted verdicts are judged", done.stdout)

    def test_progress_on_a_terminal_names_the_run_and_its_time(self):
        leader, follower = pty.openpty()
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), "--time-limit", "30", self.tests, self.bin["sleeper"]],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=follower,
        )
        os.close(follower)
        seen, deadline = b"", time.monotonic() + 30
        # Runs are judged side by side, the largest test first: the longest running is any of them.
        while not re.search(rb"bin/sleeper on secret/0[1-3], [1-9]", seen) and time.monotonic() < deadline:
            if select.select([leader], [], [], 0.5)[0]:
                seen += os.read(leader, 4096)
        tool.send_signal(signal.SIGINT)
        tool.wait(timeout=10)
        os.close(leader)
        self.assertRegex(seen.decode(), r"\[0/3\] bin/sleeper on secret/0[1-3], [1-9][0-9]*\.[0-9] s")

    def test_the_html_report_in_a_browser(self):
        folder = self.folder_of("pictured", ["01", "02", "03"])
        with open(os.path.join(folder, "02.svg"), "w") as out:
            out.write(
                '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20"/></svg>'
            )
        page = os.path.join(self.work, "report.html")
        solutions = self.solutions("accepted", "accepted") + self.solutions("wrong_answer", "reportKeepsValues")
        done = run_tool("run-solutions", *FAST, "--html", page, folder, *solutions)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"wrote {page}", done.stdout)
        with open(page) as html:
            text = html.read()
        self.assertEqual(text.count('<img class="picture"'), 1)  # beside test 02 only
        self.assertEqual(sorted(os.listdir(self.work)).count("report.html"), 1)  # no temporary file left beside it
        self.assertFalse([name for name in os.listdir(self.work) if name.startswith(".report.html")])
        if not chromium():
            self.skipTest("chromium not found (PATH or CHROMIUM)")
        dom = rendered_text(page)
        for name in ("accepted/accepted", "wrong_answer/reportKeepsValues", "01", "02", "03", "time limit 0.4 s"):
            self.assertIn(name, dom)
        self.assertEqual(dom.count('class="plot"'), len(solutions))

    def test_the_html_report_shows_each_tests_line_picture_and_failures(self):
        pictured = os.path.join(self.work, "drawn")
        with open(pictured + ".script", "w") as out:
            out.write("\n".join(LINES) + "\n")
        drawn = run_tool("make-tests", "--bin", BUILD, "--pictures", pictured + ".script", pictured)
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        page = os.path.join(self.work, "drawn.html")
        broken = self.solutions("drawn/accepted", "reportKeepsValues")  # WA where it must be AC
        done = run_tool(
            "run-solutions", *FAST, "--html", page, pictured, *self.solutions("accepted", "accepted"), *broken
        )
        self.assertEqual(done.returncode, 1, done.stderr)
        with open(page) as html:
            text = html.read()
        for line in LINES:
            self.assertIn(f'<td class="made-by">generator {line}</td>', text)
        self.assertEqual(text.count('<details class="picture-box">'), len(LINES))
        wrong = [cell for (test, name), cell in report(done.stdout)[0].items() if cell.startswith("WA")]
        self.assertTrue(wrong)
        failures = re.search(r'<ul class="failures">\n(.*?)</ul>', text, re.S)  # an item a line
        self.assertIsNotNone(failures)
        self.assertEqual(failures[1].count("<li>"), len(wrong))  # every failed test, with its detail
        self.assertRegex(failures[1], r"^<li>secret/02: WA: token [0-9]+: expected &quot;")

    def test_the_test_set_is_locked_and_checked(self):
        changed = make_tests(LINES, os.path.join(self.work, "changed"))
        with open(os.path.join(changed, "02.a"), "a") as answer:
            answer.write("1\n")
        extra = make_tests(LINES[:1], os.path.join(self.work, "extra"))
        shutil.copy(os.path.join(self.tests, "02"), extra)
        shutil.copy(os.path.join(self.tests, "02.a"), extra)
        accepted = self.bin["accepted"]
        for folder, message in [
            (changed, "02.a changed since make-tests wrote it"),
            (extra, "02 is not in the manifest make-tests wrote"),
        ]:
            with self.subTest(message):
                done = run_tool("run-solutions", *FAST, folder, accepted)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr)
                self.assertEqual(done.stdout, "")  # stopped before any run
        # a writer stops while run-solutions reads the set: its first run holds, so the set is locked
        mark = str(random.randrange(10**8, 10**9))
        sleeper = script(os.path.join(self.work, "bin", "lockedSleeper"), f"exec sleep 100.{mark}")
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), "--time-limit", "30", self.tests, sleeper],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        try:
            self.assertTrue(wait_for(lambda: marked(mark), tool))
            writer = run_tool("make-tests", "--bin", BUILD, self.tests + ".script", self.tests)
            self.assertEqual(writer.returncode, 2)
            self.assertIn("is in use by another run", writer.stderr)
        finally:
            tool.send_signal(signal.SIGINT)
            tool.wait(timeout=10)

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
            ([self.tests], "name a SOLUTION"),
            ([os.path.join(self.work, "missing"), accepted], "cannot read"),
            ([empty, accepted], "holds no tests"),
            ([no_answer, accepted], "cannot read the answer"),
            ([self.tests, os.path.join(self.work, "nothing")], "no solution"),
            ([self.tests, text], "names no language the kit judges (C .c, C++ .cpp"),
            (["--time-limit", "0", self.tests, accepted], "must be above 0"),
            (["--jobs", "0", self.tests, accepted], "must be at least 1"),
            ([self.tests, accepted], "no solution bounds the time limit from below"),
            (["--tests", "04", *FAST, self.tests, accepted], "--tests 04 names no test of the set"),
            (["--tests", "sample", *FAST, self.tests, accepted], "--tests sample names no test of the set"),
            (["--tests", "01,,02", *FAST, self.tests, accepted], "holds an empty item"),
            (
                ["--html", os.path.join(self.work, "missing", "r.html"), *FAST, self.tests, accepted],
                "cannot write into",
            ),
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
                args = ["--time-limit", "30", "--jobs", jobs, self.tests, sleeper]
                status, err = interrupted("run-solutions", *args, sign=lambda: marked(mark))
                self.assertEqual(status, 130, err)
                self.assertIn("run-solutions: interrupted", err)
                self.assertEqual(marked(mark), [])

    def test_an_interrupt_during_compiling_leaves_nothing(self):
        scratch = os.path.join(self.work, "compileTmp")
        os.makedirs(scratch)
        # A name of its own: the sign must be this tool's compile, not one of a suite running beside it.
        name = f"slowCompile{random.randrange(10**8, 10**9)}"
        source = shutil.copy(os.path.join(FIXTURES, "slowCompile.cpp"), os.path.join(self.work, name + ".cpp"))
        tool = subprocess.Popen(
            [os.path.join(TOOLS, "run-solutions"), *FAST, self.tests, source],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=dict(os.environ, TMPDIR=scratch),
            text=True,
        )
        self.assertTrue(wait_for(lambda: compiling(name), tool))
        tool.send_signal(signal.SIGINT)
        _, err = tool.communicate(timeout=10)
        self.assertEqual((tool.returncode, err), (130, "run-solutions: interrupted\n"))
        self.assertEqual(os.listdir(scratch), [])
        self.assertEqual([pid for pid in marked(name) if pid != tool.pid], [])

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
            "emptyAnswers.sh": (self.hostile("emptyAnswers.sh", []), "RTE on secret/01"),
            "lateRewriter.sh": (self.hostile("lateRewriter.sh", ["1." + mark]), "RTE on secret/01"),
            "readAnswer.sh": (self.hostile("readAnswer.sh", []), "RTE on secret/01"),
            "setsidSleep.sh": (self.hostile("setsidSleep.sh", ["1000." + mark]), "RTE on secret/01"),
            "fillTmp.cpp": (
                shutil.copy(os.path.join(FIXTURES, "fillTmp.cpp"), os.path.dirname(forger)),
                "OLE on secret/01",
            ),
            **{
                name: (
                    shutil.copy(os.path.join(FIXTURES, name), os.path.dirname(forger)),
                    ("RTE on secret/01", "OLE on secret/01"),
                )
                for name in (
                    "initTakeover.cpp",
                    "ioUringSocket.cpp",
                    "filledPipes.cpp",
                    "tmpfsFlood.cpp",
                    "epollWatches.cpp",
                )
            },
            # Its own output, reopened, takes the line where the tool is not root: WA, not a forged report.
            "forger": (forger, ("RTE on secret/01", "WA on secret/01")),
        }
        scratch = os.path.join(self.work, "hostileTmp")
        os.makedirs(scratch)
        solutions = [path for path, _ in hostile.values()] + self.solutions("accepted", "accepted")
        done = run_tool("run-solutions", *FAST, self.tests, *solutions, env=dict(os.environ, TMPDIR=scratch))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        _, legend = report(done.stdout)
        self.assertTrue(legend["accepted/accepted"].startswith("AC on every test"), legend["accepted/accepted"])
        for name, (_, start) in hostile.items():
            with self.subTest(name):
                self.assertTrue(legend[f"hostile/{name}"].startswith(start), legend[f"hostile/{name}"])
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
        self.assertTrue(report(done.stdout)[1]["bin/accepted"].startswith("AC on every test"), done.stdout)

    def test_solutions_of_one_name_are_judged_apart_and_names_are_escaped(self):
        wrong, right = (os.path.join(self.work, copy, "accepted", "x") for copy in ("c1", "c2"))
        for program, path in ((self.bin["reportKeepsValues"], wrong), (self.bin["accepted"], right)):
            os.makedirs(os.path.dirname(path))
            shutil.copy(program, path)
        hostile = place(self.bin["accepted"], os.path.join(self.work, "names", "red\x1b[31m\nline"))
        done = run_tool("run-solutions", *FAST, self.tests, wrong, right, hostile)
        self.assertEqual(done.returncode, 1, done.stderr)
        _, legend = report(done.stdout)
        self.assertTrue(legend[wrong].startswith("WA on secret/02"), done.stdout)
        self.assertTrue(legend[right].startswith("AC on every test"), done.stdout)
        self.assertIn("red\\x1B[31m\\x0Aline/accepted", done.stdout)
        self.assertNotIn("\x1b", done.stdout + done.stderr)

    def test_symbolic_links_and_changed_answers_stop_the_run(self):
        linked = self.folder_of("linked", ["01"])
        os.symlink(os.path.join(self.tests, "02"), os.path.join(linked, "02"))
        shutil.copy(os.path.join(self.tests, "02.a"), linked)
        done = run_tool("run-solutions", *FAST, linked, self.bin["accepted"])
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn(f"{linked}/02 is a symbolic link; a test set holds its own files", done.stderr)
        changing = self.folder_of("changing", ["01", "02"])
        mark = str(random.randrange(10**8, 10**9))
        sleeper = script(os.path.join(self.work, "bin", "sleepOne"), f"exec sleep 1.{mark}")
        tool = subprocess.Popen(
            # One run at a time, so that the answer of 02 is read after the run on 01.
            [os.path.join(TOOLS, "run-solutions"), "--jobs", "1", "--time-limit", "1", changing, sleeper],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        self.assertTrue(wait_for(lambda: marked(mark), tool))  # the run on 01 sleeps: 02's answer is read after it
        with open(os.path.join(changing, "02.a"), "w") as answer:
            answer.write("changed\n")
        out, err = tool.communicate(timeout=60)
        self.assertEqual((tool.returncode, out), (2, ""))
        self.assertIn(f"{changing}/02.a changed while the solutions were judged", err)

    def test_without_bwrap_nothing_is_judged_unless_asked(self):
        path = os.path.join(self.work, "noBwrap")
        os.makedirs(path)
        for name, program in {"python3": sys.executable, "prlimit": None, "setpriv": None}.items():
            os.symlink(program or shutil.which(name), os.path.join(path, name))
        env = dict(os.environ, PATH=path)
        done = run_tool("run-solutions", *FAST, self.tests, self.bin["accepted"], env=env)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(
            done.stderr,
            "run-solutions: cannot judge in the sandbox: bwrap is not installed (Debian package bubblewrap); "
            "--no-sandbox judges without it, as a user of its own per run when root\n",
        )
        done = run_tool("run-solutions", *FAST, "--no-sandbox", self.tests, self.bin["accepted"], env=env)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertIn("not sandboxed: --no-sandbox was given\n", done.stdout)
        self.assertTrue(report(done.stdout)[1]["bin/accepted"].startswith("AC on every test"), done.stdout)

    def test_no_sandbox_leaves_no_process_that_left_the_session(self):
        # A child that calls setsid and execs with an empty environment: no mark or session finds it.
        mark = str(random.randrange(10**8, 10**9))
        sleep = f'-DSLEEP="1000.{mark}"'
        programs = compile_all(
            {"bareSleeper": fixture("bareSleeper", sleep), "bareHolder": fixture("bareSleeper", sleep, "-DHOLD")},
            os.path.join(self.work, "bare"),
        )
        done = run_tool("run-solutions", *FAST, "--no-sandbox", self.tests, programs["bareSleeper"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(marked(mark), [])
        # Stopped by Ctrl-C while the run holds: its sleeper is ended with it.
        args = ["--time-limit", "30", "--no-sandbox", self.tests, programs["bareHolder"]]
        status, err = interrupted("run-solutions", *args, sign=lambda: marked(mark))
        self.assertEqual((status, err), (130, "run-solutions: interrupted\n"))
        self.assertEqual(marked(mark), [])

    def test_a_flood_of_tokens_is_judged_in_bounded_memory(self):
        # 16 MiB of two-byte tokens, against an answer of the same tokens, one of one token, and
        # with a 16 MiB line of control characters on standard error.
        folder = self.folder_of("flood", ["01", "02", "03"])
        with open(os.path.join(folder, "01.a"), "wb") as answer:
            answer.write(b"1 " * (8 * MIB))
        with open(os.path.join(folder, "02.a"), "wb") as answer:
            answer.write(b"1\n")
        programs = compile_all(
            {"floodTokens": fixture("floodTokens"), "floodErrors": fixture("floodTokens", "-DERR")},
            os.path.join(self.work, "flood-bin"),
        )
        measured = (
            "import resource, subprocess, sys\n"
            "done = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, capture_output=True, text=True)\n"
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024)\n"
            "sys.stdout.write(done.stdout + done.stderr)\n"
        )
        tool = [os.path.join(TOOLS, "run-solutions"), "--jobs", "3", "--time-limit", "2", folder]
        done = subprocess.run(
            [sys.executable, "-c", measured, *tool, programs["floodTokens"], programs["floodErrors"]],
            capture_output=True,
            text=True,
            timeout=300,
        )
        peak, text = done.stdout.split("\n", 1)
        self.assertLess(int(peak), 150 * MIB, text)  # the tool's own peak: its runs are far smaller
        cells, notes = report(text)
        verdicts = [cells[(test, "flood-bin/floodTokens")].split()[0] for test in ("secret/01", "secret/02")]
        self.assertEqual(verdicts, ["AC", "WA"], text)
        self.assertIn("8388607 tokens after the answer's 1", text)
        self.assertIn("more characters cut", notes["flood-bin/floodErrors"])
        self.assertLessEqual(max(len(line) for line in text.splitlines()), 2000)
        self.assertFalse(any(ch in text for ch in "\x9b\u202e"), text)


if __name__ == "__main__":
    unittest.main()


class StarterSet(unittest.TestCase):
    """new-problem's starter tests: the kit's accepted solution and its plain search tree both get
    what their folders ask, the tree TLE on the ascending shape and AC on the random lines."""

    def test_the_starter_set_holds_every_expectation(self):
        with tempfile.TemporaryDirectory(prefix="runSolutionsTest.") as work:
            folder = os.path.join(work, "intset")
            self.assertEqual(run_tool("new-problem", folder).returncode, 0)
            shutil.copy(
                submission("time_limit_exceeded", "plainSearchTree")[0],
                os.path.join(folder, "submissions", "time_limit_exceeded"),
            )
            made = run_tool(
                "make-tests", "--bin", BUILD, os.path.join(folder, "tests.txt"), os.path.join(folder, "tests")
            )
            self.assertEqual(made.returncode, 0, made.stderr)
            rows = [row.split() for row in made.stdout.splitlines()[1:]]
            page = os.path.join(work, "report.html")
            solutions = glob.glob(os.path.join(folder, "submissions", "*", "*.cpp"))
            done = run_tool("run-solutions", "--html", page, folder, *solutions)
            self.assertEqual(done.returncode, 0, done.stderr + done.stdout)
            cells, legend = report(done.stdout)
            tree = "time_limit_exceeded/plainSearchTree.cpp"
            self.assertTrue(legend[tree].endswith("; held"), legend[tree])
            # make-tests' table: a row a test, its line between the name and the four figures; the
            # name is the one run-solutions gives it.
            line_of = {row[0]: " ".join(row[1:-4]) for row in rows if row and row[0].startswith(("sample/", "secret/"))}
            verdicts = {line_of[name]: cell.split()[0] for (name, solution), cell in cells.items() if solution == tree}
            self.assertEqual(verdicts["shape ascending 1000 100000"], "TLE")
            self.assertEqual(verdicts["1000 100000 c"], "AC")
            with open(page) as text:
                bounds = text.read().split("<h2>Bounds the tests reach</h2>")[1]
            # The shapes reach the command bound, which random lines seldom do.
            self.assertRegex(bounds, r"<tr><td>1000 commands \(commandBound\)</td><td>secret/large/[0-9.]+</td></tr>")
