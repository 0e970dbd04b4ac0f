"""make-tests end to end, against the programs of the build in KIT_BUILD: the folder holds
exactly its script's tests after every run, the old set or the new one after a failure or a
signal, and never loses a file make-tests did not write."""
import fcntl
import hashlib
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from toolFixtures import wait_for

BUILD = os.environ.get("KIT_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
MAKE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make-tests")
MANIFEST = ".make-tests.json"
OVERRIDES = "-dac_override,-dac_read_search"  # the capabilities by which root ignores a file's mode

# Stand-ins for the built programs: each logs its process id and arguments, then becomes the
# real program; the generator waits KIT_DELAY seconds first and sleeps for the line "sleep".
WRAPPER = """#!/bin/sh
echo "$$ {name} $*" >> "$KIT_LOG"
{extra}exec "{real}" "$@"
"""
GENERATOR_EXTRA = """[ "$1" = sleep ] && exec sleep 30
sleep "${KIT_DELAY:-0}"
"""
# Programs that fail, in place of the real ones ({real} runs the real one), for the order in
# which failures are reported: the generator's, then the validator's, then the solver's.
CUT_SHORT = """"{real}" "$@" | head -c 70000
sleep "${KIT_DELAY:-0}"
echo "FAIL cut short" >&2
exit 3
"""
REJECTS_UNREAD = """echo "FAIL rejected unread" >&2
exit 2
"""
REJECTS_READ = """cat > /dev/null
echo "FAIL rejected after reading" >&2
exit 1
"""
SOLVER_FAILS = """cat > /dev/null
echo "solver broke" >&2
exit 5
"""
SOLVER_QUITS = """exit 6
"""


def generate(*args):
    return subprocess.run([os.path.join(BUILD, "generator"), *args], capture_output=True, check=True).stdout


def solve(stream):
    return subprocess.run([os.path.join(BUILD, "solver")], input=stream, capture_output=True, check=True).stdout


def contents(folder):
    """Every entry of folder, hidden ones too, with its bytes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        found[name] = read(path) if os.path.isfile(path) else "folder"
    return found


def read(path):
    with open(path, "rb") as source:
        return source.read()


def restore(folder, files):
    """folder with exactly these files."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as info:
            return info.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class MakeTests(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="makeTestsTest.")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        for name in ("generator", "shapes", "validator", "solver", "visualizer"):
            self.write_wrapper(name)
        self.log = os.path.join(self.tmp, "log")
        self.set = os.path.join(self.tmp, "set")
        self.script = os.path.join(self.tmp, "script")

    def write_wrapper(self, name, note=""):
        path = os.path.join(self.bin, name)
        extra = GENERATOR_EXTRA if name == "generator" else ""
        with open(path, "w") as wrapper:
            wrapper.write(
                WRAPPER.format(name=name, extra=extra, real=os.path.join(os.path.abspath(BUILD), name)) + note
            )
        os.chmod(path, 0o755)

    def write_program(self, name, body):
        """A program in place of the real one: logs like a wrapper, then runs body."""
        path = os.path.join(self.bin, name)
        with open(path, "w") as program:
            program.write(
                f'#!/bin/sh\necho "$$ {name} $*" >> "$KIT_LOG"\n'
                + body.replace("{real}", os.path.join(os.path.abspath(BUILD), name))
            )
        os.chmod(path, 0o755)

    def environment(self, **extra):
        return {**os.environ, "KIT_LOG": self.log, **extra}

    def run_tool(self, script, *flags, folder=None, **options):
        """make-tests on the script text (bytes or str) into folder (the test's set)."""
        if script is not None:
            with open(self.script, "wb") as out:
                out.write(script.encode() if isinstance(script, str) else script)
        return self.run_on(self.script, folder or self.set, *flags, **options)

    def run_on(self, script, folder, *flags, **options):
        options = {
            "stdout": subprocess.PIPE,
            "stderr": subprocess.PIPE,
            "stdin": subprocess.DEVNULL,
            "env": self.environment(),
            **options,
        }
        return subprocess.run([MAKE_TESTS, "--bin", self.bin, *flags, script, folder], **options)

    def assertRan(self, run, status=0):
        self.assertEqual(run.returncode, status, run.stderr.decode())
        self.assertNotIn(b"Traceback", run.stderr)

    def pids(self):
        with open(self.log) as log:
            return [int(line.split()[0]) for line in log]

    def generator_calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            calls = [line.split(" ", 2)[2].strip() for line in log if line.split()[1] == "generator"]
        os.remove(self.log)
        return calls

    def read(self, name):
        return read(os.path.join(self.set, name))

    def names_in(self, folder=None):
        return sorted(name for name in os.listdir(folder or self.set) if name != MANIFEST)

    def test_builds_numbered_tests_with_answers_and_a_summary(self):
        run = self.run_tool("# samples\n6 2\n\n9 3 extra\n  \nraw 010 2\n")
        self.assertRan(run)
        self.assertEqual(self.read("01"), generate("6", "2"))
        self.assertEqual(self.read("02"), generate("9", "3", "extra"))
        self.assertEqual(self.read("03"), b"3\nin 2\n70642841 150530066\nout 2\n70642841 150530066\nreport 0\n")
        self.assertEqual(self.read("01.a"), solve(self.read("01")))
        self.assertEqual(self.read("03.a"), b"0\n")
        self.assertEqual(self.names_in(), ["01", "01.a", "02", "02.a", "03", "03.a"])
        out = run.stdout.decode()
        self.assertEqual(
            out[: out.find("secret/02")],
            "test       arguments  commands  largest set  test bytes  answer bytes\n"
            "secret/01  6 2               3            2          62             2\n",
        )
        # Each test by its one name, a package's; the files are DIR's.
        self.assertIn(f"\nthe tests' files: secret/NN is {self.set}/NN\n", out)
        self.assertIn("\n3 tests: 3 made, 0 kept, 0 moved\n", out)
        again = self.run_tool(None).stdout.decode()
        self.assertEqual(again, out.replace("3 made, 0 kept", "0 made, 3 kept"))

    def test_summary_warns_about_repeats_and_shows_what_the_set_reaches(self):
        run = self.run_tool("6 2\n1 5\n9 3 extra\n1 7\n6 2\n")
        self.assertRan(run)
        lines = run.stdout.decode().splitlines()
        self.assertIn("warning: tests secret/01, secret/05 (lines 1, 5) have the same arguments", lines)
        self.assertIn("warning: tests secret/02, secret/04 (lines 2, 4) are the same stream", lines)
        self.assertIn(
            "largest: 4 commands (largest bound asked for 9), 3 values present at once "
            "(bound 7), 3 in one command (at most 100), 8 values in one test",
            lines,
        )
        # The table of the bounds the lines ask for at most (9 commands, 7 values), each with the
        # tests that reach it, then a warning for each that none reaches.
        table = lines[next(i for i, line in enumerate(lines) if line.split() == ["bound", "reached", "by"]) :]
        self.assertEqual(
            [line.split("  ")[0] for line in table[1:12]],
            ["1 command", "9 commands (commandBound)", 'an "in" of 1 value', 'an "in" of 7 values']
            + ['an "out" of 1 value', 'an "out" of 7 values', "a report of 0 values", "a report of the whole set"]
            + ["the value 1", "the value 1000000000", "a set of 7 values (poolBound)"],
        )
        self.assertEqual(table[1].split(), ["1", "command", "secret/02", "secret/04"])
        self.assertIn("warning: no test has 9 commands (commandBound); the most is 4 (secret/03)", table)
        self.assertIn("warning: no test has a set of 7 values (poolBound); the most is 3 (secret/03)", table)
        # A line that reaches a bound takes its warning away.
        fuller = self.run_tool("6 2\n1 5\n9 3 extra\n1 7\n6 2\nshape full-churn 9 7\n").stdout.decode()
        self.assertNotIn("warning: no test has 9 commands", fuller)
        self.assertNotIn("warning: no test has a set of 7 values", fuller)
        self.assertRegex(fuller, r"\n9 commands \(commandBound\) +secret/06\n")

    def test_the_answers_side_warns_of_a_value_only_the_input_holds(self):
        # Both ends of the value range come in, 10^9 leaves again: the input reaches it, no answer does.
        hand = os.path.join(self.tmp, "top.in")
        with open(hand, "wb") as out:
            out.write(b"4\nin 3\n1 5 1000000000\nout 1\n1000000000\nin 1\n7\nreport 1\n5\n")
        lines = self.run_tool("file top.in\nshape max-report 9 7\n").stdout.decode().splitlines()
        rows = {line.split("  ")[0]: line.split()[-1] for line in lines if "  " in line}
        self.assertEqual(rows["the value 1000000000"], "secret/01")
        self.assertEqual(rows["the value 1 in an answer"], "secret/01")
        self.assertEqual(rows["the value 1000000000 in an answer"], "none")
        self.assertEqual(rows["an answer of 0 values"], "secret/02")
        self.assertIn(
            "warning: no test has the value 1000000000 in an answer; the largest is 7 (secret/01); "
            "in the input only: secret/01",
            lines,
        )

    def test_summary_warns_of_a_file_over_the_formats_advice(self):
        # A sparse answer of 101 MiB, written in no time.
        self.write_program("solver", "cat > /dev/null\ntruncate -s 101M /dev/stdout\n")
        run = self.run_tool("6 2\n")
        self.assertRan(run)
        self.assertIn(
            "warning: the answer of test secret/01 (line 1) is 101 MiB; "
            "the package format recommends no file over 100 MiB",
            run.stdout.decode().splitlines(),
        )

    def test_the_folder_holds_exactly_the_scripts_tests_after_every_run(self):
        self.assertRan(self.run_tool("6 2\n9 3\n3 2\n"))
        self.assertRan(self.run_tool("9 3\n"))
        self.assertEqual(self.names_in(), ["01", "01.a"])
        self.assertEqual(self.read("01"), generate("9", "3"))

        self.assertRan(self.run_tool("".join(f"1 1 {n}\n" for n in range(10))))
        self.assertRan(self.run_tool("".join(f"1 1 {n}\n" for n in range(100)), "--jobs", "4"))
        self.assertEqual(self.names_in(), sorted(f"{n:03}{a}" for n in range(1, 101) for a in ("", ".a")))

        run = self.run_tool("# nothing yet\n")
        self.assertRan(run)
        self.assertEqual(os.listdir(self.set), [MANIFEST])
        self.assertIn(b"no tests", run.stdout)

    def test_a_failing_line_names_itself_and_leaves_the_folder_as_it_was(self):
        self.assertRan(self.run_tool("6 2\n"))
        before = contents(self.set)
        for jobs in ("1", "4"):
            for script, line in (("6 2\n5 0\n", 2), ("5 0\n" + "".join(f"1 1 {n}\n" for n in range(30)), 1)):
                with self.subTest(jobs=jobs, line=line):
                    run = self.run_tool(script, "--jobs", jobs)
                    self.assertRan(run, 1)
                    self.assertEqual(
                        run.stderr.decode().splitlines()[-1],
                        f"make-tests: line {line} (5 0): generator exited with status 3: "
                        "FAIL random_t::next(long long n): n must be positive",
                    )
                    self.assertEqual(contents(self.set), before)
        fresh = os.path.join(self.tmp, "fresh")
        self.assertRan(self.run_tool("5 0\n", folder=fresh), 1)
        self.assertFalse(os.path.exists(fresh))

    def test_readers_following_the_generator_make_the_same_set(self):
        script = "6 2\n20000 20000\n300 40 seed\n"
        self.assertRan(self.run_tool(script, "--jobs", "2"))
        at_once = contents(self.set)
        later = os.path.join(self.tmp, "later")
        self.assertRan(self.run_tool(script, "--jobs", "2", folder=later, env=self.environment(KIT_DELAY="0.3")))
        self.assertTrue(contents(later) == at_once, "a set made while following differs")

    def test_the_first_failing_program_is_named_and_the_folder_is_left_as_it_was(self):
        self.assertRan(self.run_tool("6 2\n"))
        before = contents(self.set)
        cases = [  # (generator, validator, solver: None for the real one, the error's end)
            (CUT_SHORT, None, None, "generator exited with status 3: FAIL cut short"),
            (CUT_SHORT, REJECTS_UNREAD, SOLVER_FAILS, "generator exited with status 3: FAIL cut short"),
            (None, REJECTS_UNREAD, None, "validator exited with status 2: FAIL rejected unread"),
            (None, REJECTS_READ, SOLVER_QUITS, "validator exited with status 1: FAIL rejected after reading"),
            (None, None, SOLVER_FAILS, "solver exited with status 5: solver broke"),
            (None, None, SOLVER_QUITS, "solver exited with status 6"),
        ]
        for generator, validator, solver, words in cases:
            for delay in ("0", "0.3"):  # the stream complete before the readers start, or followed
                with self.subTest(words=words, delay=delay):
                    for name, body in (("generator", generator), ("validator", validator), ("solver", solver)):
                        if body:
                            self.write_program(name, body)
                        else:
                            self.write_wrapper(name)
                    if os.path.exists(self.log):
                        os.remove(self.log)
                    run = self.run_tool("20000 20000\n", env=self.environment(KIT_DELAY=delay))
                    self.assertRan(run, 1)
                    self.assertEqual(run.stderr.decode(), f"make-tests: line 1 (20000 20000): {words}\n")
                    self.assertEqual(contents(self.set), before)
                    self.assertTrue(all(gone(pid) for pid in self.pids()))

    def test_a_program_ended_by_a_signal_or_the_timeout_is_named(self):
        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))

        run = self.run_tool("3000 3000 x\n", preexec_fn=small_files)
        self.assertRan(run, 1)
        self.assertEqual(run.stderr.decode().strip(), "make-tests: line 1 (3000 3000 x): generator killed by SIGXFSZ")

        run = self.run_tool("6 2\nsleep\n", "--timeout", "2")
        self.assertRan(run, 1)
        self.assertEqual(
            run.stderr.decode().strip(), "make-tests: line 2 (sleep): generator ran longer than 2 s (--timeout)"
        )
        self.assertTrue(all(gone(pid) for pid in self.pids()))
        self.assertFalse(os.path.exists(self.set))

    def test_files_make_tests_did_not_write_are_kept(self):
        self.assertRan(self.run_tool("6 2\n"))
        old = contents(self.set)
        cases = [  # (foreign file, flags, exit status, words of the error)
            ("notes", [], 2, "did not write: notes;"),
            ("notes", ["--force"], 0, ""),
            ("02", ["--force"], 2, "at names of tests: 02;"),
            ("07.a", [], 2, "did not write: 07.a;"),
            (MANIFEST + ".old", ["--force"], 0, ""),
        ]
        for name, flags, status, words in cases:
            with self.subTest(name=name, flags=flags):
                restore(self.set, old)
                with open(os.path.join(self.set, name), "w") as foreign:
                    foreign.write("mine\n")
                run = self.run_tool("3 2\n9 3\n", *flags)
                self.assertRan(run, status)
                self.assertIn(words, run.stderr.decode())
                after = contents(self.set)
                self.assertEqual(after[name], b"mine\n")
                if status:
                    self.assertEqual(after, {**old, name: b"mine\n"})
                else:
                    self.assertEqual(sorted(after), sorted(["01", "01.a", "02", "02.a", MANIFEST, name]))

    def test_the_script_inside_the_folder_is_never_a_test(self):
        self.assertRan(self.run_tool("6 2\n9 3\n"))
        inside = os.path.join(self.set, "02")
        os.remove(inside)
        with open(inside, "w") as script:
            script.write("3 2\n6 2\n")
        for flags in ([], ["--force"]):
            run = self.run_on(inside, self.set, *flags)
            self.assertRan(run, 2)
            self.assertIn("is " + inside + ", a test's name", run.stderr.decode())
            self.assertEqual(read(inside), b"3 2\n6 2\n")
        os.rename(inside, os.path.join(self.set, "script"))
        self.assertRan(self.run_on(os.path.join(self.set, "script"), self.set, "--force"))
        self.assertEqual(self.names_in(), ["01", "01.a", "02", "02.a", "script"])

    def test_a_raw_line_makes_the_generators_test_of_its_words(self):
        self.assertRan(self.run_tool("raw 10O 5\n"))
        self.assertEqual(self.read("01"), generate("10O", "5"))
        self.assertEqual(self.generator_calls(), ["10O 5"])

    def test_hand_made_tests_are_copied_checked_answered_and_remade_when_changed(self):
        hand = os.path.join(self.tmp, "hand", "max.in")
        os.mkdir(os.path.dirname(hand))
        with open(hand, "wb") as out:
            out.write(generate("20", "30", "q"))
        self.assertRan(self.run_tool("6 2\nfile hand/max.in\n9 3\n"))
        self.assertEqual(self.read("02"), generate("20", "30", "q"))
        self.assertEqual(self.read("02.a"), solve(generate("20", "30", "q")))
        with open(os.path.join(self.set, MANIFEST)) as manifest:
            self.assertEqual(json.load(manifest)["tests"][1]["arguments"], ["file", "hand/max.in"])
        self.assertEqual(sorted(self.generator_calls()), ["6 2", "9 3"])
        self.assertRan(self.run_tool(None, "--check"))
        self.generator_calls()

        small = b"1\nreport 0\n"
        with open(hand, "wb") as out:
            out.write(small)
        run = self.run_tool(None, "--check")
        self.assertRan(run, 1)
        self.assertIn("02 differs from what line 2 (file hand/max.in) makes", run.stderr.decode())
        os.remove(self.log)
        self.assertRan(self.run_tool(None))
        self.assertEqual(self.generator_calls(), [])  # the generated tests are kept
        self.assertEqual(self.read("02"), small)
        self.assertEqual(self.read("02.a"), b"0\n")

        with open(hand, "wb") as out:
            out.write(b"2\nreport 0\n")
        run = self.run_tool(None)
        self.assertRan(run, 1)
        self.assertIn("line 2 (file hand/max.in): validator exited with status 3", run.stderr.decode())
        self.assertEqual(self.read("02"), small)

    def test_a_group_marker_of_a_plain_script_is_a_comment_with_a_warning(self):
        run = self.run_tool("6 2\n# group small commandBound=5\n3 2\n")
        self.assertRan(run)
        self.assertIn("line 2: a group marker groups tests only in a problem folder's script", run.stderr.decode())
        self.assertEqual(self.names_in(), ["01", "01.a", "02", "02.a"])

    def test_a_problems_tests_lie_at_their_names_and_kept_ones_are_drawn_there(self):
        with open(os.path.join(self.tmp, "problem.yaml"), "w") as out:
            out.write("constants:\n  commandBound: 1000\n  poolBound: 200000\n")
        run = self.run_tool("# sample\n6 2\n# group small commandBound=5\n3 2\n")
        self.assertRan(run)
        self.assertRegex(run.stdout.decode(), r"(?m)^secret/small/01 +3 2 ")
        self.assertEqual(sorted(os.listdir(self.set)), [".make-tests.json", "sample", "secret"])
        self.assertRan(self.run_tool(None, "--pictures"))
        self.assertTrue(os.path.isfile(os.path.join(self.set, "secret", "small", "01.svg")))
        self.assertRan(self.run_tool("6 2\n"))  # the groups' folders go with their tests
        self.assertEqual(sorted(os.listdir(self.set)), [".make-tests.json", "secret"])
        # A symbolic link at a folder of the set is never written through, --force or not.
        elsewhere = os.path.join(self.tmp, "elsewhere")
        os.rename(os.path.join(self.set, "secret"), elsewhere)
        os.symlink(elsewhere, os.path.join(self.set, "secret"))
        run = self.run_tool("6 2\n7 3\n", "--force")
        self.assertRan(run, 2)
        self.assertIn("did not write at names of tests: secret", run.stderr.decode())
        self.assertEqual(sorted(os.listdir(elsewhere)), ["01", "01.a"])

    def test_a_hand_made_test_beside_problem_yaml_keeps_the_problems_bounds(self):
        # 1500 commands: more than the validator's default bound, within this problem's.
        stream = "1500\n" + "".join(f"in 1\n{value}\n" for value in range(1, 1500)) + "report 0\n"
        with open(os.path.join(self.tmp, "big.in"), "w") as out:
            out.write(stream)
        for bound, status in (("2000", 0), ("1200", 1)):
            with self.subTest(bound=bound):
                with open(os.path.join(self.tmp, "problem.yaml"), "w") as out:
                    out.write(f"constants:\n  commandBound: {bound}\n  poolBound: 200000\n")
                run = self.run_tool("6 2\nfile big.in\n")
                self.assertRan(run, status)
                if status:
                    self.assertIn(
                        "line 2: the test has 1500 commands, more than commandBound 1200", run.stderr.decode()
                    )
                else:
                    self.assertEqual(self.read("secret/02"), stream.encode())  # named as its package names it
                    # The summary names the problem's bounds, not those a line asks for.
                    self.assertIn(
                        "largest: 1500 commands (commandBound 2000), 1499 values present at once (bound 200000),",
                        run.stdout.decode(),
                    )

    def test_a_changed_test_stops_the_run_unless_forced(self):
        self.assertRan(self.run_tool("6 2\n"))
        with open(os.path.join(self.set, "01"), "ab") as test:
            test.write(b"\n")
        run = self.run_tool(None)
        self.assertRan(run, 2)
        self.assertIn("changed since make-tests wrote them: 01;", run.stderr.decode())
        self.assertRan(self.run_tool(None, "--force"))
        self.assertEqual(self.read("01"), generate("6", "2"))

    def test_unchanged_lines_are_not_remade(self):
        self.assertRan(self.run_tool("6 2\n9 3\n"))
        self.assertEqual(sorted(self.generator_calls()), ["6 2", "9 3"])
        self.assertRan(self.run_tool(None))
        self.assertEqual(self.generator_calls(), [])
        self.assertRan(self.run_tool("3 2\n6 2\n9 3 x\n"))  # 6 2 moves from 01 to 02
        self.assertEqual(sorted(self.generator_calls()), ["3 2", "9 3 x"])
        self.assertEqual(self.read("02"), generate("6", "2"))
        self.assertRan(self.run_tool(None, "--check"))
        self.assertEqual(len(self.generator_calls()), 3)
        self.assertRan(self.run_tool(None, "--rebuild"))
        self.assertEqual(len(self.generator_calls()), 3)
        self.write_wrapper("solver", note="# another solver\n")
        self.assertRan(self.run_tool(None))
        self.assertEqual(len(self.generator_calls()), 3)

    def calls(self, program):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as log:
            found = [line.split(" ", 2)[2].strip() for line in log if line.split()[1] == program]
        return found

    def test_pictures_are_drawn_recorded_kept_and_removed_with_their_tests(self):
        self.assertRan(self.run_tool("6 2\n9 3\n", "--pictures"))
        self.assertEqual(self.names_in(), ["01", "01.a", "01.svg", "02", "02.a", "02.svg"])
        self.assertIn(b"<title>secret/01: generator 6 2</title>", self.read("01.svg"))
        self.assertIn(b"pool bound 3", self.read("02.svg"))
        manifest = json.loads(self.read(MANIFEST))
        for record in manifest["tests"]:
            picture = self.read(record["name"] + ".svg")
            digest = {"size": len(picture), "sha256": hashlib.sha256(picture).hexdigest()}
            self.assertEqual(record["picture"], {**digest, "options": record["picture"]["options"]})
        self.assertEqual(
            manifest["tests"][1]["picture"]["options"], ["--title", "secret/02: generator 9 3", "--pool-bound", "3"]
        )
        drawn = contents(self.set)

        os.remove(self.log)
        self.assertRan(self.run_tool(None, "--pictures"))
        self.assertEqual(self.calls("visualizer"), [])  # unchanged: kept, not drawn again
        self.assertEqual(contents(self.set), drawn)
        self.assertRan(self.run_tool(None, "--check"))  # the manifest says the pictures are there

        with open(os.path.join(self.set, "02.svg"), "ab") as picture:
            picture.write(b"\n")
        run = self.run_tool(None, "--check")
        self.assertRan(run, 1)
        self.assertIn("set/02.svg differs from what line 2 (9 3) makes", run.stderr.decode())
        self.assertRan(self.run_tool(None, "--pictures", "--force"))
        self.assertEqual(contents(self.set), drawn)

        os.remove(self.log)
        self.assertRan(self.run_tool("9 3\n", "--pictures"))  # 9 3 moves to 01: its title changes
        self.assertEqual(self.calls("generator"), [])
        self.assertEqual(len(self.calls("visualizer")), 1)
        self.assertEqual(self.names_in(), ["01", "01.a", "01.svg"])
        self.assertIn(b"<title>secret/01: generator 9 3</title>", self.read("01.svg"))

        self.assertRan(self.run_tool(None))  # without --pictures: none is left to go stale
        self.assertEqual(self.names_in(), ["01", "01.a"])
        manifest = json.loads(self.read(MANIFEST))
        self.assertNotIn("visualizer", manifest)
        self.assertNotIn("picture", manifest["tests"][0])
        run = self.run_tool(None, "--check", "--pictures")
        self.assertRan(run, 1)
        self.assertIn("set/01.svg is missing (line 1 (9 3))", run.stderr.decode())

    def test_progress_inside_a_long_test_shows_on_a_terminal(self):
        with open(self.script, "w") as script:
            script.write("sleep\n")
        leader, follower = pty.openpty()
        tool = subprocess.Popen(
            [MAKE_TESTS, "--bin", self.bin, self.script, self.set],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=follower,
            env=self.environment(),
        )
        os.close(follower)
        seen, deadline = b"", time.monotonic() + 20
        while b"MB of the stream written" not in seen and time.monotonic() < deadline:
            if select.select([leader], [], [], 0.5)[0]:
                try:
                    seen += os.read(leader, 4096)
                except OSError:  # the tool has ended and closed the terminal
                    break
        tool.terminate()
        tool.wait(timeout=10)
        os.close(leader)
        self.assertRegex(
            seen.decode(), re.escape("make-tests: 0/1 tests; line 1: generator, validator, solver running, 0.0 MB")
        )

    def test_check_names_each_test_that_differs_is_missing_or_is_extra(self):
        self.assertRan(self.run_tool("6 2\n9 3\n3 2\n"))
        run = self.run_tool(None, "--check")
        self.assertRan(run)
        self.assertIn(b"the 3 tests agree", run.stdout)
        with open(os.path.join(self.set, "02"), "r+b") as test:
            test.seek(5)
            byte = test.read(1)
            test.seek(5)
            test.write(bytes([byte[0] ^ 1]))
        os.remove(os.path.join(self.set, "03.a"))
        with open(os.path.join(self.set, "04"), "w") as extra:
            extra.write("3\n")
        run = self.run_tool(None, "--check")
        self.assertRan(run, 1)
        errors = run.stderr.decode()
        self.assertIn("set/02 differs from what line 2 (9 3) makes", errors)
        self.assertIn("set/03.a is missing (line 3 (3 2))", errors)
        self.assertIn("set/04 is extra", errors)
        self.assertNotIn("set/01", errors)

    def test_a_second_run_into_the_same_folder_stops_at_once(self):
        self.assertRan(self.run_tool("6 2\n"))
        held = os.open(self.set, os.O_RDONLY)
        self.addCleanup(os.close, held)
        fcntl.flock(held, fcntl.LOCK_EX)
        for flags in ([], ["--check"]):
            run = self.run_tool(None, *flags)
            self.assertRan(run, 2)
            self.assertIn("is in use by another run", run.stderr.decode())

    def test_a_build_without_shapes_serves_a_script_without_shape_lines(self):
        os.remove(os.path.join(self.bin, "shapes"))
        with open(os.path.join(self.tmp, "hand.in"), "w") as out:
            out.write("1\nreport 0\n")
        self.assertRan(self.run_tool("6 2\nfile hand.in\n"))
        run = self.run_tool("6 2\nshape minimal 3 1\n")
        self.assertRan(run, 2)
        self.assertIn("no shapes in", run.stderr.decode())

    def test_wrong_command_lines_and_unusable_folders_are_one_line_and_status_2(self):
        with open(os.path.join(self.tmp, "file"), "w"):
            pass
        cases = [  # (script text, arguments before SCRIPT DIR, DIR, words of the error)
            ("6 2\n", ["--bin", ""], None, "--bin names no folder"),
            ("6 2\n", ["--jobs", "0"], None, "must be at least 1"),
            ("6 2\n", ["--jobs", "-1"], None, "must be at least 1"),
            ("6 2\n", ["--timeout", "0"], None, "must be above 0"),
            ("6 2\n", ["--check", "--force"], None, "do not apply"),
            ("6 2\n", ["--check"], None, "is not a folder"),
            ("6 2\n", [], "file", "is not a folder"),
            ("6 2\n", [], "file/set", "cannot make the folder"),
            ("6 2\n", [], "missing/set", "missing does not exist; make-tests makes DIR, not its parents"),
            ("6 2\r\n", [], None, "line 1 holds a carriage return"),
            ("6 2 'x'\n", [], None, "line 1 holds a quote"),
            (
                "6 2\n10O 5\n",
                [],
                None,
                'line 2 (10O 5): the bound "10O" is not a plain decimal number: the generator would read it as 131',
            ),
            ("010 2\n", [], None, "read it as 10"),
            ("5 2147483648\n", [], None, "read it as -2147483648"),
            ("6 2\nfile\n", [], None, 'line 2 (file): a "file" line names one file'),
            ("file a b\n", [], None, 'line 1 (file a b): a "file" line names one file'),
            ("file ../x\n", [], None, 'line 1: ../x holds ".."'),
            ("file /etc/passwd\n", [], None, "line 1: /etc/passwd is an absolute path"),
            ("file out/passwd\n", [], None, "line 1: out/passwd leads out of the script's folder"),
            ("file none.in\n", [], None, "line 1: none.in is not a file of the script's folder"),
            ("file bin\n", [], None, "line 1: bin is not a file"),
        ]
        os.symlink("/etc", os.path.join(self.tmp, "out"))
        for script, flags, folder, words in cases:
            with self.subTest(flags=flags, folder=folder, script=script):
                target = os.path.join(self.tmp, folder) if folder else None
                run = self.run_tool(script, *flags, folder=target)
                self.assertRan(run, 2)
                self.assertIn(words, run.stderr.decode().splitlines()[-1])
                self.assertTrue(run.stderr.decode().splitlines()[-1].startswith("make-tests: "))
        self.assertFalse(os.path.exists(self.set))

    def test_a_corrupt_manifest_is_one_line_and_status_2_also_under_python_O(self):
        os.makedirs(self.set)
        file = {"size": 1, "sha256": "0" * 64}
        record = {"name": 1, "line": 1, "arguments": [], "test": file, "answer": file}  # a name that is no file
        for text in ("not json", json.dumps({"programs": {}, "tests": [record]})):
            with self.subTest(text=text):
                with open(os.path.join(self.set, MANIFEST), "w") as manifest:
                    manifest.write(text)
                run = self.run_tool("6 2\n", env={**self.environment(), "PYTHONOPTIMIZE": "1"})
                self.assertRan(run, 2)
                self.assertIn("is not a manifest make-tests wrote", run.stderr.decode())
        self.assertEqual(os.listdir(self.set), [MANIFEST])

    def test_the_summary_survives_a_refusing_standard_output(self):
        with open(self.script, "w") as script:
            script.write("6 2\n")
        for name, target in (("closed", None), ("full", "/dev/full")):
            with self.subTest(stdout=name):
                if target:
                    with open(target, "w") as out:
                        run = self.run_tool(None, stdout=out)
                else:
                    run = subprocess.run(
                        f'exec >&- "{MAKE_TESTS}" --bin "{self.bin}" "{self.script}" "{self.set}"',
                        shell=True,
                        capture_output=True,
                        env=self.environment(),
                    )
                self.assertEqual(run.returncode, 4, run.stderr)
                self.assertEqual(run.stderr.decode(), "make-tests: cannot write to standard output\n")
                self.assertEqual(self.names_in(), ["01", "01.a"])
        run = self.run_tool(b"6 2 \xff\n", env=self.environment(PYTHONIOENCODING="utf-8:strict"))
        self.assertRan(run)
        self.assertIn(b"secret/01  6 2 \\xFF ", run.stdout)

    def test_sigterm_and_sigint_leave_the_old_set_or_the_new_one_and_no_process(self):
        old_script = "".join(f"3000 2000 old{n}\n" for n in range(5)) + "3000 2000 both\n"
        new_script = "3000 2000 both\n" + "".join(f"3000 2000 new{n}\n" for n in range(8))
        old_ref, new_ref = os.path.join(self.tmp, "old"), os.path.join(self.tmp, "new")
        self.assertRan(self.run_tool(old_script, folder=old_ref))
        self.assertRan(self.run_tool(new_script, folder=new_ref))
        old, new = contents(old_ref), contents(new_ref)
        for number, status in ((signal.SIGTERM, 143), (signal.SIGINT, 130)):
            for delay in (0, 0.02, 0.05, 0.08, 0.11, 0.14, 0.17, 0.2, 0.25, 0.3, 0.5):
                with self.subTest(signal=number.name, delay=delay):
                    restore(self.set, old)
                    if os.path.exists(self.log):
                        os.remove(self.log)
                    tool = subprocess.Popen(
                        [MAKE_TESTS, "--bin", self.bin, "--jobs", "3", self.script, self.set],
                        stdout=subprocess.DEVNULL,
                        stderr=subprocess.PIPE,
                        env=self.environment(KIT_DELAY="0.05"),
                    )
                    wait_for(lambda: os.path.exists(self.log), tool)  # the first program runs: signals in hand
                    time.sleep(delay)  # then a later point of the run, swept by the delays
                    tool.send_signal(number)
                    _, err = tool.communicate()
                    # 0, or the signal itself as the interpreter exits: the run was complete
                    self.assertIn(tool.returncode, (status, 0, -number), err.decode())
                    stopped = f"make-tests: stopped by {number.name}: {self.set} is as it was before the run\n"
                    during_commit = (
                        f"make-tests: stopped by {number.name} as the set was complete: "
                        f"{self.set} holds the new set\n"
                    )
                    if tool.returncode == status:
                        self.assertIn(err.decode(), (stopped, during_commit))
                    else:
                        self.assertEqual(err, b"")
                    # not assertEqual: a diff of two test sets is megabytes long
                    self.assertTrue(
                        contents(self.set) == (old if err.decode() == stopped else new),
                        "the folder is neither the old set nor the new one",
                    )
                    pids = self.pids()
                    self.assertTrue(wait_for(lambda: all(map(gone, pids))), "a program outlived make-tests")

    def test_a_signal_ends_a_long_program_at_once(self):
        with open(self.script, "w") as script:
            script.write("6 2\nsleep\n")
        tool = subprocess.Popen(
            [MAKE_TESTS, "--bin", self.bin, self.script, self.set],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            env=self.environment(),
        )
        wait_for(lambda: os.path.exists(self.log) and b"sleep" in read(self.log), tool)
        tool.terminate()
        _, err = tool.communicate(timeout=10)  # not the 30 s of the sleep
        self.assertEqual(tool.returncode, 143, err)
        self.assertTrue(all(map(gone, self.pids())))
        self.assertFalse(os.path.exists(self.set))

    def test_an_unwritable_folder_is_one_line_and_status_2(self):
        parent = os.path.join(self.tmp, "locked")
        os.mkdir(parent, 0o500)
        self.addCleanup(os.chmod, parent, 0o700)
        with open(self.script, "w") as out:
            out.write("6 2\n")
        # Root writes anywhere by its capabilities; without them the folder's mode binds it too.
        command = [MAKE_TESTS, "--bin", self.bin, self.script, os.path.join(parent, "set")]
        if os.geteuid() == 0:
            command = ["setpriv", f"--bounding-set={OVERRIDES}", f"--inh-caps={OVERRIDES}", "--", *command]
        run = subprocess.run(command, capture_output=True, stdin=subprocess.DEVNULL, env=self.environment())
        self.assertRan(run, 2)
        self.assertIn("Permission denied", run.stderr.decode())


if __name__ == "__main__":
    unittest.main()
