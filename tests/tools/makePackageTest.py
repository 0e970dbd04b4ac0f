"""make-package end to end: the package a script gives, its validator through the package's own
scripts, the same zip twice, and the runs that must leave nothing behind."""
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import zipfile

BUILD = os.environ["KIT_BUILD"]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from kit.common import yamlfiles  # noqa: E402
from toolFixtures import marked, wait_for  # noqa: E402

TOOL = os.path.join(ROOT, "tools", "make-package")

SCRIPT = "# small ones\n6 2\n\n9 3 extra\n1 0\nraw 010 2\n300 40 seed\n"
ARGS = [["6", "2"], ["9", "3", "extra"], ["1", "0"], ["010", "2"], ["300", "40", "seed"]]  # the generator's
LINES = [2, 4, 5, 6, 7]  # the script's line of each


def read_yaml(text):
    return yamlfiles.load(text, "test")


def run(program, args=(), stdin=b""):
    done = subprocess.run([os.path.join(BUILD, program), *args], input=stdin, capture_output=True)
    return done.returncode, done.stdout


class MakePackage(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def make(self, script, name="intset", *options):
        path = os.path.join(self.folder, "script")
        with open(path, "w") as out:
            out.write(script)
        out = os.path.join(self.folder, name)
        done = subprocess.run(
            [sys.executable, TOOL, "--bin", BUILD, *options, path, out],
            capture_output=True,
            text=True,
            stdin=subprocess.DEVNULL,
        )
        return done, out

    def files(self, package):
        found = set()
        for folder, _, files in os.walk(package):
            found.update(os.path.relpath(os.path.join(folder, f), package) for f in files)
        return found

    def read(self, *path):
        with open(os.path.join(*path), "rb") as data:
            return data.read()

    def test_package_of_a_script(self):
        done, out = self.make(
            SCRIPT, "intset", "--time-limit", "1.5", "--memory-limit", "512", "--name", 'Set: "in" & out'
        )
        self.assertEqual(done.returncode, 0, done.stderr)
        files = self.files(out)
        for expected in (
            "problem.yaml",
            "data/sample/01.in",
            "data/sample/02.ans",
            "data/secret/05.in",
            "data/secret/05.ans",
            "input_validators/validator/build",
            "input_validators/validator/run",
            "input_validators/validator/validator.cpp",
            "submissions/accepted/solver-single.cpp",
            "generators/generator-single.cpp",
            "generators/script.txt",
            "generators/gen-script.txt",
        ):
            self.assertIn(expected, files)
        self.assertNotIn("data/secret/06.in", files)

        problem = read_yaml(self.read(out, "problem.yaml").decode())
        self.assertEqual(problem["problem_format_version"], "2025-09")
        self.assertEqual(problem["name"], 'Set: "in" & out')
        self.assertEqual(problem["limits"], {"time_limit": 1.5, "memory": 512})
        self.assertEqual(len(problem["uuid"]), 36)

        for n, args in enumerate(ARGS, 1):
            test = self.read(out, "data", "secret", f"{n:02}.in")
            self.assertEqual(test, run("generator", args)[1], args)
            answer = self.read(out, "data", "secret", f"{n:02}.ans")
            self.assertEqual(answer.split(), run("solver", [], test)[1].split(), args)
            config = read_yaml(self.read(out, "data", "secret", f"{n:02}.yaml").decode())
            self.assertEqual(config["input_validator_args"], [str(int(bound)) for bound in args[:2]])  # as read
            self.assertEqual(config["description"], f"script line {LINES[n - 1]}: generator {' '.join(args)}")
            self.assertIn(f"{n:02}.svg", os.listdir(os.path.join(out, "data", "secret")))
        self.assertEqual(self.read(out, "data", "sample", "01.in"), run("generator", ["6", "2"])[1])
        for inside, single in (
            ("generators/generator-single.cpp", "generator-single.cpp"),
            ("generators/shapes-single.cpp", "shapes-single.cpp"),
            ("submissions/accepted/solver-single.cpp", "solver-single.cpp"),
            ("input_validators/validator/validator.cpp", "validator-single.cpp"),
        ):
            self.assertEqual(self.read(out, inside), self.read(BUILD, "single-sources", single), inside)
        self.assertEqual(
            self.read(out, "generators", "gen-script.txt").decode().splitlines(),
            ["gen " + " ".join(args) + " > $" for args in ARGS],
        )

        for file in files:
            data = self.read(out, file)
            if file.startswith("data/invalid_input/") and file.endswith(".in"):
                continue  # broken on purpose, some without a final line feed
            if file.endswith((".in", ".ans", ".yaml", ".txt", ".cpp", ".md")) or "/" not in file:
                self.assertTrue(data.endswith(b"\n") and b"\r" not in data, file)

        # The kit's submissions whose folder's rule breaks on these small tests are named and left out.
        repo_submissions = os.path.join(ROOT, "submissions")
        left_out = next((line for line in done.stderr.splitlines() if "left out of the package" in line), "")
        self.assertIn("submissions/time_limit_exceeded/linearSearch.cpp", left_out)  # fast on small tests
        self.assertIn("submissions/accepted/orderedSet.cpp", files, done.stderr)
        for folder, _, names in os.walk(repo_submissions):
            for name in names:
                if not name.startswith("."):
                    relative = os.path.relpath(os.path.join(folder, name), ROOT)
                    self.assertNotEqual(relative in files, relative in left_out, relative)

        with zipfile.ZipFile(out + ".zip") as archive:
            entries = {entry.filename: entry for entry in archive.infolist()}
            self.assertEqual(set(entries), files)  # the marker of what make-package wrote lies beside OUT
            for name, entry in entries.items():
                self.assertEqual(archive.read(name), self.read(out, name), name)
                mode = entry.external_attr >> 16
                self.assertEqual(mode, 0o100755 if name.endswith(("/build", "/run")) else 0o100644, name)

    def test_a_quick_package_holds_its_expectations_under_its_own_limit(self):
        done, out = self.make(SCRIPT)
        self.assertEqual(done.returncode, 0, done.stderr)
        problem = read_yaml(self.read(out, "problem.yaml").decode())
        self.assertIn("time_limit", problem["limits"])  # chosen, not fixed
        self.assertNotIn(".timelimit", self.files(out))
        statement = self.read(out, "statement", "problem.en.md").decode()
        self.assertIn("| commands $C$ | $1 \\le C \\le 300$ |", statement)  # the largest bounds the lines ask for
        self.assertIn("| values in the set at once | at most $40$ |", statement)
        self.assertNotIn("<!--", statement)  # new-problem's note to the setter
        judged = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "run-solutions"), out], capture_output=True, text=True
        )
        self.assertEqual(judged.returncode, 0, judged.stdout + judged.stderr)

    def test_validator_answers_42_and_43_through_the_packages_scripts(self):
        done, out = self.make("6 2\n300 40 seed\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        validator = os.path.join(self.folder, "validator-copy")
        shutil.copytree(os.path.join(out, "input_validators", "validator"), validator)
        subprocess.run(["./build"], cwd=validator, check=True, capture_output=True)
        test = self.read(out, "data", "secret", "02.in")
        broken = test.replace(b"report", b"in", 1)
        for bounds, stream, status in (
            (["300", "40"], test, 42),
            (["300", "40"], broken, 43),
            (["3", "2"], test, 43),
            (["x"], test, 2),
        ):
            with self.subTest(bounds=bounds, status=status):
                ran = subprocess.run(["./run", *bounds], cwd=validator, input=stream, capture_output=True)
                self.assertEqual(ran.returncode, status)

    def test_same_script_same_zip_and_its_own_package_replaced(self):
        first, out = self.make(SCRIPT)
        self.assertEqual(first.returncode, 0, first.stderr)
        before = self.read(out + ".zip")
        os.remove(os.path.join(out, "data", "secret", "01.in"))  # what it wrote may go missing
        again, _ = self.make(SCRIPT)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(self.read(out + ".zip"), before)
        self.assertTrue(os.path.exists(os.path.join(out, "data", "secret", "01.in")))
        self.assertEqual(sorted(os.listdir(self.folder)), [".intset.make-package", "intset", "intset.zip", "script"])

    def test_a_quick_package_written_three_times_is_one_zip(self):
        zips = set()
        for out_name in ("first", "second", "third"):
            done, out = self.make(SCRIPT, out_name, "--name", "intset")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertRegex(done.stdout, r"time limit 1 s: .*[0-9]\.[0-9]+ s")  # the figures: output
            zips.add(hashlib.sha256(self.read(out + ".zip")).hexdigest())
            problem = self.read(out, "problem.yaml").decode()
            self.assertIn("time_limit: 1.0  # chosen by make-package: from the submissions' times by", problem)
        self.assertEqual(len(zips), 1)

    def test_runs_that_leave_nothing(self):
        cases = [
            ("6 2\n5 0\n", 1, "make-package: line 2 (5 0): generator exited with status 3: FAIL"),
            ("6 2\n7\n", 1, "make-package: line 2 (7): generator exited with status 3"),
            ("# nothing\n", 2, "holds no test line"),
            ("6 2 a>b\n", 2, "line 1: the argument a>b holds '>'"),
        ]
        for script, status, message in cases:
            with self.subTest(script):
                done, out = self.make(script, os.path.join("new", "intset"))  # OUT's parent made, then removed
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr)
                self.assertEqual(os.listdir(self.folder), ["script"])

    def test_refuses_what_it_did_not_write(self):
        done, out = self.make("6 2\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        os.mkdir(os.path.join(out, "attachments"))
        with open(os.path.join(out, "attachments", "notes.txt"), "w") as added:
            added.write("the setter's\n")
        with open(os.path.join(out, "data", "secret", "01.ans"), "a") as edited:
            edited.write("1\n")
        done, _ = self.make("6 2\n")
        self.assertEqual(done.returncode, 2)
        self.assertIn(
            "did not write or that were changed since: attachments/notes.txt, data/secret/01.ans", done.stderr
        )
        self.assertEqual(self.read(out, "attachments", "notes.txt"), b"the setter's\n")
        shutil.rmtree(out)
        os.remove(out + ".zip")

        foreign = os.path.join(self.folder, "intset")
        os.mkdir(foreign)
        with open(os.path.join(foreign, "notes"), "w") as notes:
            notes.write("mine\n")
        done, _ = self.make("6 2\n")
        self.assertEqual(done.returncode, 2)
        self.assertIn("is not a package that make-package wrote", done.stderr)
        self.assertEqual(os.listdir(foreign), ["notes"])

        os.rename(foreign, foreign + "-moved")
        with open(foreign + ".zip", "w") as zip_like:
            zip_like.write("not a zip\n")
        done, _ = self.make("6 2\n")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(self.read(foreign + ".zip"), b"not a zip\n")
        self.assertFalse(os.path.exists(foreign))

    def test_a_signal_ends_the_programs_and_leaves_nothing(self):
        path = os.path.join(self.folder, "script")
        seed = f"slow{os.getpid()}"  # names this run's generator among any other run's
        with open(path, "w") as out:
            out.write(f"6 2\n1000000 1000000 {seed}\n")
        SLOW = f"1000000\x001000000\x00{seed}\x00"  # the long line's generator, by its arguments
        process = subprocess.Popen(
            [sys.executable, TOOL, "--bin", BUILD, path, os.path.join(self.folder, "big")],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        self.addCleanup(process.kill)
        self.assertTrue(wait_for(lambda: marked(SLOW), process), "the generator of the long line never started")
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 143, err)
        self.assertEqual(os.listdir(self.folder), ["script"])
        self.assertEqual(marked(SLOW), [])


NEW_PROBLEM = os.path.join(ROOT, "tools", "new-problem")
FOLDER_SCRIPT = "# sample\n7 3 s\n\n# secret\n6 2\n300 40 seed\nfile hand/max.in\n"
HAND_ARGS = ["20", "30", "q"]  # the generator line whose stream is the hand-made test
STORY = "A clerk keeps a box of numbered tickets."


def make_folder(parent, name="intset", edit=True):
    """A problem folder as new-problem writes it, edited as a setter would unless told not to."""
    folder = os.path.join(parent, name)
    subprocess.run([sys.executable, NEW_PROBLEM, folder], check=True, capture_output=True)
    if edit:
        statement = os.path.join(folder, "statement", "problem.en.md")
        with open(statement) as text:
            story = text.read().replace("**STORY: replace this paragraph with the story of the task.**", STORY)
        with open(statement, "w") as text:
            text.write(story)
        with open(os.path.join(folder, "problem.yaml")) as text:
            problem = text.read().replace("license: unknown", "license: cc by\nrights_owner: A Setter")
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(problem)
        with open(os.path.join(folder, "tests.txt"), "w") as text:
            text.write(FOLDER_SCRIPT)
        os.mkdir(os.path.join(folder, "hand"))
        with open(os.path.join(folder, "hand", "max.in"), "wb") as test:
            test.write(run("generator", HAND_ARGS)[1])
        with open(os.path.join(ROOT, "submissions", "accepted", "orderedSet.cpp")) as source:
            mine = "// the setter's own\n" + source.read()
        with open(os.path.join(folder, "submissions", "accepted", "mine.cpp"), "w") as out:
            out.write(mine)
    return folder


def package_of(folder, *options):
    return subprocess.run(
        [sys.executable, TOOL, "--bin", BUILD, *options, folder],
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
    )


def built_copy(program_folder, into):
    """A copy of a package's program folder, built by its own build script."""
    shutil.copytree(program_folder, into)
    subprocess.run(["./build"], cwd=into, check=True, capture_output=True)
    return into


class ProblemFolder(unittest.TestCase):
    """One edited problem folder, packaged once for the class."""

    @classmethod
    def setUpClass(cls):
        cls.parent = tempfile.mkdtemp()
        cls.folder = make_folder(cls.parent)
        cls.done = package_of(cls.folder)
        cls.out = os.path.join(cls.folder, "package", "intset")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.parent)

    def read(self, *path):
        with open(os.path.join(*path), "rb") as data:
            return data.read()

    def cases_of(self, section):
        names = sorted(f[:-3] for f in os.listdir(os.path.join(self.out, "data", section)) if f.endswith(".in"))
        return [os.path.join(self.out, "data", section, name) for name in names]

    def test_the_setters_folder_is_what_the_zip_holds(self):
        self.assertEqual(self.done.returncode, 0, self.done.stderr)
        self.assertEqual(self.done.stderr, "")  # nothing to warn about
        with zipfile.ZipFile(self.out + ".zip") as archive:
            names = set(archive.namelist())
            self.assertIn(STORY, archive.read("statement/problem.en.md").decode())
            # The setter's problem.yaml with the time limit make-package chose, comments and all.
            kept, shipped = self.read(self.folder, "problem.yaml").decode(), archive.read("problem.yaml").decode()
            added = [line for line in shipped.splitlines() if line not in kept.splitlines()]
            self.assertEqual(len(added), 1, added)
            self.assertRegex(added[0], r"^  time_limit: 1\.0 # chosen by make-package: from the submissions' times ")
            self.assertRegex(self.done.stdout, r"time limit 1 s: .*[0-9]\.[0-9]+ s")
            self.assertEqual(shipped.replace(added[0] + "\n", ""), kept)
            self.assertEqual(
                archive.read("submissions/accepted/mine.cpp"),
                self.read(self.folder, "submissions", "accepted", "mine.cpp"),
            )
            self.assertEqual(archive.read("data/sample/01.in"), run("generator", ["7", "3", "s"])[1])
            self.assertEqual(archive.read("data/secret/02.in"), run("generator", ["300", "40", "seed"])[1])
            self.assertEqual(archive.read("data/secret/03.in"), self.read(self.folder, "hand", "max.in"))
        self.assertNotIn("data/sample/02.in", names)
        self.assertNotIn("data/secret/04.in", names)
        self.assertIn("data/secret/03.svg", names)
        self.assertFalse(any(".gitkeep" in name or name.startswith("tests/") for name in names), names)
        config = read_yaml(self.read(self.out, "data", "sample", "01.yaml").decode())
        for section in ("sample", "secret"):
            group = read_yaml(self.read(self.out, "data", section, "test_group.yaml").decode())
            self.assertEqual(group, {"input_validator_args": ["1000", "100000"]})  # problem.yaml's constants
        statement = self.read(self.out, "statement", "problem.en.md").decode()
        self.assertIn("| commands $C$ | $1 \\le C \\le 1000$ |", statement)
        self.assertNotIn("{{", statement)
        # new-problem's note to the setter is not the contestants'; the text around it stays.
        self.assertNotIn("<!--", statement)
        self.assertIn(STORY + "\n\nA set of integers", statement)
        self.assertEqual(
            config,
            {
                "description": "tests.txt line 2: generator 7 3 s",
                "input_visualizer_args": ["--title", "sample/01: generator 7 3 s", "--pool-bound", "100000"],
            },
        )
        hand = read_yaml(self.read(self.out, "data", "secret", "03.yaml").decode())
        self.assertEqual(hand["description"], "tests.txt line 7: file hand/max.in")
        self.assertEqual(hand["input_visualizer_args"][:2], ["--title", "secret/03: file hand/max.in"])

    def test_one_picture_per_test_drawn_as_its_yaml_says(self):
        visualizer = built_copy(os.path.join(self.out, "input_visualizer"), os.path.join(self.parent, "drawer"))
        for section in ("sample", "secret"):
            for test in self.cases_of(section):
                with self.subTest(test=test):
                    args = read_yaml(self.read(test + ".yaml").decode())["input_visualizer_args"]
                    drawn = subprocess.run(
                        ["./run", test + ".in", test + ".ans", *args], cwd=visualizer, capture_output=True, check=True
                    ).stdout
                    self.assertEqual(drawn, self.read(test + ".svg"))
                    self.assertIn(b"<svg", drawn)

    def test_the_packaged_validator_accepts_every_test_and_rejects_every_invalid_input(self):
        validator = os.path.join(self.parent, "validator")
        built_copy(os.path.join(self.out, "input_validators", "validator"), validator)
        cases = [(test, 42) for section in ("sample", "secret") for test in self.cases_of(section)]
        cases += [(test, 43) for test in self.cases_of("invalid_input")]
        self.assertGreater(len(self.cases_of("invalid_input")), 20)
        for test, status in cases:
            with self.subTest(test=test):
                config = read_yaml(self.read(test + ".yaml").decode())
                self.assertIn("description", config)
                group = os.path.join(os.path.dirname(test), "test_group.yaml")
                if os.path.exists(group):  # a group's arguments, as a judge inherits them
                    config = {**read_yaml(self.read(group).decode()), **config}
                with open(test + ".in", "rb") as stream:
                    ran = subprocess.run(
                        ["./run", *config.get("input_validator_args", [])],
                        cwd=validator,
                        stdin=stream,
                        capture_output=True,
                    )
                self.assertEqual(ran.returncode, status)

    def test_the_generators_readme_command_builds_the_generator_of_the_tests(self):
        generators = os.path.join(self.parent, "generators")
        shutil.copytree(os.path.join(self.out, "generators"), generators)
        readme = self.read(generators, "README.md").decode()
        command = next(line.strip() for line in readme.splitlines() if line.strip().startswith("c++ "))
        self.assertIn("generator-single.cpp", command)
        subprocess.run(command, shell=True, cwd=generators, check=True, capture_output=True)
        made = [self.read(test + ".in") for section in ("sample", "secret") for test in self.cases_of(section)]
        lines = [line.split()[1:-2] for line in self.read(generators, "gen-script.txt").decode().splitlines()]
        self.assertEqual(len(lines), len(made) - 1)  # the hand-made test has no generator line
        for args in lines:
            stream = subprocess.run(["./generator", *args], cwd=generators, capture_output=True, check=True).stdout
            self.assertEqual(stream, run("generator", args)[1], args)
            self.assertIn(stream, made, args)


class ProblemFolderRuns(unittest.TestCase):
    def setUp(self):
        self.parent = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.parent)

    def uuid_of(self, path):
        with open(path) as text:
            return read_yaml(text.read())["uuid"]

    def test_a_rerun_keeps_the_tests_and_the_uuid_also_after_a_renaming(self):
        folder = make_folder(self.parent)
        out = os.path.join(folder, "package", "intset")
        first = package_of(folder)
        self.assertEqual(first.returncode, 0, first.stderr)
        self.assertIn("(4 made, 0 kept)", first.stdout)
        drawn = os.stat(os.path.join(out, "data", "secret", "01.svg"))
        with open(os.path.join(folder, "problem.yaml")) as text:
            renamed = text.read().replace('name: "intset"', 'name: "Tickets"')
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(renamed)
        again = package_of(folder)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("(0 made, 4 kept)", again.stdout)
        problem = read_yaml(self.read_text(out, "problem.yaml"))
        self.assertEqual(problem["name"], "Tickets")
        self.assertEqual(problem["uuid"], self.uuid_of(os.path.join(folder, "problem.yaml")))
        kept = os.stat(os.path.join(folder, "tests", "secret", "02"))
        self.assertEqual(os.stat(os.path.join(out, "data", "secret", "02.in")).st_ino, kept.st_ino)
        self.assertEqual(os.stat(os.path.join(out, "data", "secret", "01.svg")).st_ino, drawn.st_ino)
        before = self.read_bytes(out + ".zip")
        third = package_of(folder)
        self.assertIn("the zip of the unchanged package kept", third.stdout)
        self.assertEqual(self.read_bytes(out + ".zip"), before)
        self.assertEqual(
            sorted(os.listdir(os.path.join(folder, "package"))), [".intset.make-package", "intset", "intset.zip"]
        )
        # A fixed time limit from here: a chosen one carries its measured figures, which differ
        # from run to run.
        with open(os.path.join(folder, "problem.yaml")) as text:
            fixed = text.read().replace("  # time_limit: 2.0", "  time_limit: 2.0")
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(fixed)
        self.assertEqual(package_of(folder).returncode, 0)
        with open(os.path.join(folder, "hand", "max.in"), "wb") as test:
            test.write(b"1\nreport 0\n")
        changed = package_of(folder)
        self.assertIn("(1 made, 3 kept)", changed.stdout)
        self.assertEqual(self.read_bytes(out, "data", "secret", "03.in"), b"1\nreport 0\n")
        # That rerun kept the compressed entries of the files it did not change: the same bytes
        # as a fresh run's.
        incremental = self.read_bytes(out + ".zip")
        shutil.rmtree(os.path.join(folder, "package"))
        self.assertEqual(package_of(folder).returncode, 0)
        self.assertEqual(self.read_bytes(out + ".zip"), incremental)

    def read_text(self, *path):
        with open(os.path.join(*path)) as text:
            return text.read()

    def read_bytes(self, *path):
        with open(os.path.join(*path), "rb") as data:
            return data.read()

    def test_two_folders_two_uuids(self):
        one, two = make_folder(self.parent, "one"), make_folder(self.parent, "two")
        uuids = set()
        for folder, name in ((one, "one"), (two, "two")):
            done = package_of(folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            uuids.add(self.uuid_of(os.path.join(folder, "package", name, "problem.yaml")))
        self.assertEqual(len(uuids), 2)

    def test_warnings_leave_the_status_at_0(self):
        def no_statement(folder):
            shutil.rmtree(os.path.join(folder, "statement"))

        cases = [
            (
                None,
                [
                    'license is "unknown"',
                    "statement/problem.en.md is new-problem's untouched skeleton",
                    "submissions/ holds no solution of the setter's, only the kit's accepted ones",
                ],
            ),
            (no_statement, ["no statement (statement/problem.en.md): the format requires one"]),
        ]
        for index, (change, warnings) in enumerate(cases):
            with self.subTest(warnings=warnings):
                folder = make_folder(self.parent, f"p{index}", edit=False)
                if change:
                    change(folder)
                done = package_of(folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                for warning in warnings:
                    self.assertIn("make-package: warning: ", done.stderr)
                    self.assertIn(warning, done.stderr)

    def test_a_line_beyond_the_bounds_stops_both_tools_until_problem_yaml_raises_them(self):
        folder = make_folder(self.parent)
        with open(os.path.join(folder, "tests.txt"), "a") as text:
            text.write("5000 200000 z\n")  # line 8: 5000 commands at most, a larger set than 100000
        make_tests = os.path.join(ROOT, "tools", "make-tests")
        script, tests = os.path.join(folder, "tests.txt"), os.path.join(folder, "tests")
        for command in (
            [sys.executable, make_tests, "--bin", BUILD, script, tests],
            [sys.executable, TOOL, "--bin", BUILD, folder],
        ):
            with self.subTest(command=command[1]):
                done = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(
                    done.stderr, r"tests.txt line 8: the test has \d+ commands, more than commandBound 1000 "
                )
                self.assertFalse(os.path.exists(os.path.join(folder, "package")))
                self.assertFalse(os.path.exists(os.path.join(tests, "01")))
        problem = self.read_text(folder, "problem.yaml").replace("commandBound: 1000", "commandBound: 5000")
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(problem.replace("poolBound: 100000", "poolBound: 200000"))
        done = package_of(folder)
        self.assertEqual(done.returncode, 0, done.stderr)  # the packaged validator took every test with them
        out = os.path.join(folder, "package", "intset")
        group = read_yaml(self.read_text(out, "data", "secret", "test_group.yaml"))
        self.assertEqual(group["input_validator_args"], ["5000", "200000"])
        statement = self.read_text(out, "statement", "problem.en.md")
        self.assertIn("| commands $C$ | $1 \\le C \\le 5000$ |", statement)
        self.assertIn("| values in the set at once | at most $2 \\cdot 10^{5}$ |", statement)

    def test_every_kind_of_line_is_pictured_with_the_problems_bounds(self):
        folder = make_folder(self.parent, "bounds")
        problem = self.read_text(folder, "problem.yaml").replace("poolBound: 100000", "poolBound: 200000")
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(problem)
        with open(os.path.join(folder, "tests.txt"), "w") as text:
            text.write("# sample\n7 3 s\n# secret\nraw 6 5x\nfile hand/max.in\n")
        subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "make-tests"), "--bin", BUILD, "--pictures"]
            + ["tests.txt", "tests"],
            cwd=folder,
            check=True,
            capture_output=True,
        )
        with open(os.path.join(folder, "tests", ".make-tests.json")) as manifest:
            made = {record["name"]: record["picture"]["options"] for record in json.load(manifest)["tests"]}
        pictures = {name: self.read_text(folder, "tests", name + ".svg") for name in made}
        done = package_of(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = os.path.join(folder, "package", "bounds")
        for name, title in (("secret/01", "generator 6 5x"), ("secret/02", "file hand/max.in")):
            with self.subTest(line=title):
                # make-tests and the package name the test alike, and draw it alike.
                self.assertEqual(made[name], ["--title", f"{name}: {title}", "--pool-bound", "200000"])
                config = read_yaml(self.read_text(out, "data", name + ".yaml"))
                self.assertEqual(config["input_visualizer_args"], made[name])
                for picture in (pictures[name], self.read_text(out, "data", name + ".svg")):
                    self.assertIn("pool bound 200000", picture)

    def test_the_time_limit_recorded_by_run_solutions_is_the_packages(self):
        folder = make_folder(self.parent)
        subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "make-tests"), "--bin", BUILD, "tests.txt", "tests"],
            cwd=folder,
            check=True,
            capture_output=True,
        )
        before = self.read_text(folder, "problem.yaml")
        wrote = subprocess.run(
            [sys.executable, os.path.join(ROOT, "tools", "run-solutions"), "--write-time-limit", folder],
            capture_output=True,
            text=True,
        )
        self.assertEqual(wrote.returncode, 0, wrote.stderr)
        self.assertIn("wrote limits.time_limit: 1 into", wrote.stdout)
        after = self.read_text(folder, "problem.yaml")
        added = [line for line in after.splitlines() if line not in before.splitlines()]
        self.assertEqual(len(added), 1, added)
        self.assertRegex(added[0], r"^  time_limit: 1\.0 # chosen by run-solutions: time limit 1 s: slowest accepted")
        done = package_of(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The recorded limit checked with run-solutions' own runs, not made again: the same figures.
        chosen = [line for line in wrote.stdout.splitlines() if line.startswith("time limit 1 s: slowest accepted")]
        self.assertEqual(len(chosen), 1, wrote.stdout)
        self.assertEqual(done.stdout.splitlines()[0], chosen[0])
        self.assertEqual(self.read_text(folder, "package", "intset", "problem.yaml"), after)
        # A recorded run is taken as it stands: one made slower in the record is what the rule reads.
        with open(os.path.join(folder, ".runs.json")) as text:
            record = json.load(text)
        for name, entry in record["runs"].items():
            if name.startswith("accepted/mine.cpp "):
                entry["run"]["time"][0] = entry["run"]["facts"]["cpu_seconds"] = 0.375
        with open(os.path.join(folder, ".runs.json"), "w") as text:
            json.dump(record, text)
        shutil.rmtree(os.path.join(folder, "package"))
        again = package_of(folder)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertRegex(
            again.stdout, r"^time limit 1 s: slowest accepted 0\.38 s x 2\.0 <= 1, .*\(accepted/mine\.cpp on "
        )
        # Without a fixed limit, a run stopped at a cap that leaves no limit to choose is made again.
        for name, entry in record["runs"].items():
            if name.startswith("accepted/mine.cpp "):
                entry["run"]["time"], entry["run"]["cap"] = [10.0, True], 10.0
        with open(os.path.join(folder, ".runs.json"), "w") as text:
            json.dump(record, text)
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write(before)
        shutil.rmtree(os.path.join(folder, "package"))
        third = package_of(folder)
        self.assertEqual(third.returncode, 0, third.stderr)
        self.assertNotIn("10.00 s", third.stdout.splitlines()[0])

    def test_groups_keep_their_folders_and_bounds_in_both_formats(self):
        folder = make_folder(self.parent, "grouped")
        with open(os.path.join(folder, "tests.txt"), "w") as text:
            text.write("# sample\n7 3 s\n# group small commandBound=20\n6 2\n20 30 t\n# group large\n300 40 seed\n")
        done = package_of(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        out = os.path.join(folder, "package", "grouped")
        files = {os.path.relpath(os.path.join(where, f), out) for where, _, names in os.walk(out) for f in names}
        self.assertEqual(
            sorted(f for f in files if f.startswith("data/secret/") and f.endswith(".in")),
            ["data/secret/large/01.in", "data/secret/small/01.in", "data/secret/small/02.in"],
        )
        for group, args in (("", ["1000", "100000"]), ("small/", ["20", "100000"]), ("large/", ["1000", "100000"])):
            settings = read_yaml(self.read_text(out, "data", "secret", group + "test_group.yaml"))
            self.assertEqual(settings, {"input_validator_args": args}, group)
        self.assertIn("group small: commandBound 20, poolBound 100000\n", done.stdout)
        self.assertIn("secret/small/02: generator 20 30 t", self.read_text(out, "data", "secret", "small", "02.yaml"))
        # The legacy format has test groups too: nothing is flattened, a narrowed group has its flags.
        legacy = package_of(folder, "--format", "legacy")
        self.assertEqual(legacy.returncode, 0, legacy.stderr)
        out = os.path.join(folder, "package", "legacy", "grouped")
        flags = {
            os.path.relpath(where, out): read_yaml(self.read_text(where, "testdata.yaml"))
            for where, _, names in os.walk(out)
            if "testdata.yaml" in names
        }
        self.assertEqual(
            flags,
            {
                "data": {"input_validator_flags": "1000 100000"},
                "data/secret/small": {"input_validator_flags": "20 100000"},
            },
        )
        self.assertTrue(os.path.isfile(os.path.join(out, "data", "secret", "large", "01.desc")))

    def test_the_legacy_package_is_judged_by_its_folders_alone(self):
        # submissions.yaml gives run_time_error/ a rule the legacy readers do not read: the 2025-09
        # package holds, the legacy one would fail its judges.
        folder = make_folder(self.parent, "folders")
        wrong = os.path.join(ROOT, "submissions", "wrong_answer", "reportKeepsValues.cpp")
        shutil.copy(wrong, os.path.join(folder, "submissions", "run_time_error", "keeps.cpp"))
        with open(os.path.join(folder, "submissions", "submissions.yaml"), "w") as text:
            text.write("run_time_error:\n  permitted: [AC, WA, RTE]\n  required: [WA, RTE]\n")
        self.assertEqual(package_of(folder).returncode, 0)
        legacy = package_of(folder, "--format", "legacy")
        self.assertEqual(legacy.returncode, 1, legacy.stderr)
        self.assertRegex(
            legacy.stderr, r'make-package: run_time_error/keeps\.cpp breaks "permitted AC, RTE": test \S+ is WA'
        )

    def test_a_broken_expectation_stops_the_package_unless_allowed(self):
        wrong = os.path.join(ROOT, "submissions", "wrong_answer", "reportKeepsValues.cpp")
        fast = os.path.join(ROOT, "submissions", "accepted", "orderedSet.cpp")
        for fixed in (False, True):
            with self.subTest(fixed=fixed):
                folder = make_folder(self.parent, f"broken{int(fixed)}")
                shutil.copy(wrong, os.path.join(folder, "submissions", "accepted", "keeps.cpp"))
                if fixed:  # a fixed limit, which a fast time_limit_exceeded submission breaks too
                    shutil.copy(fast, os.path.join(folder, "submissions", "time_limit_exceeded", "fast.cpp"))
                    with open(os.path.join(folder, "problem.yaml")) as text:
                        limited = text.read().replace("  # time_limit: 2.0", "  time_limit: 2.0")
                    with open(os.path.join(folder, "problem.yaml"), "w") as text:
                        text.write(limited)
                done = package_of(folder)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(
                    done.stderr, r'make-package: accepted/keeps\.cpp breaks "permitted AC": test secret/0[0-9] is WA'
                )
                if fixed:
                    self.assertIn("make-package: time limit 2 s breaks the rule: ", done.stderr)
                    self.assertIn("time_limit_exceeded/fast.cpp", done.stderr)
                self.assertIn("--allow-broken", done.stderr.splitlines()[-1])
                self.assertFalse(os.path.exists(os.path.join(folder, "package")))
                shipped = package_of(folder, "--allow-broken")
                self.assertEqual(shipped.returncode, 0, shipped.stderr)
                self.assertRegex(shipped.stderr, r'make-package: warning: accepted/keeps\.cpp breaks "permitted AC"')
                self.assertIn("(--allow-broken)", shipped.stderr)
                self.assertTrue(
                    os.path.isfile(
                        os.path.join(folder, "package", f"broken{int(fixed)}", "submissions", "accepted", "keeps.cpp")
                    )
                )

    def test_no_limit_satisfies_the_rule_and_no_package_is_made(self):
        folder = make_folder(self.parent)
        fast = os.path.join(folder, "submissions", "time_limit_exceeded", "fast.cpp")
        shutil.copy(os.path.join(ROOT, "submissions", "accepted", "orderedSet.cpp"), fast)
        done = package_of(folder)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("make-package: no time limit satisfies the rule (resolution 1 s): ", done.stderr)
        self.assertIn("time_limit_exceeded/fast.cpp", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "package")))

    def test_a_refused_standard_output_is_status_4_and_leaves_nothing(self):
        folder = make_folder(self.parent)
        with open("/dev/full", "w") as full:  # refuses the line of the limit chosen, amid the work
            done = subprocess.run(
                [sys.executable, TOOL, "--bin", BUILD, folder],
                stdout=full,
                stderr=subprocess.PIPE,
                text=True,
                stdin=subprocess.DEVNULL,
            )
        self.assertEqual(done.returncode, 4, done.stderr)
        self.assertEqual(done.stderr.splitlines()[-1], "make-package: cannot write to standard output")
        self.assertFalse(os.path.exists(os.path.join(folder, "package")))

    def test_the_legacy_package_for_domjudge_and_problemtools(self):
        folder = make_folder(self.parent)
        rejected = os.path.join(folder, "submissions", "rejected", "keeps.cpp")
        shutil.copy(os.path.join(ROOT, "submissions", "wrong_answer", "reportKeepsValues.cpp"), rejected)
        done = package_of(folder, "--format", "legacy")
        self.assertEqual(done.returncode, 0, done.stderr)
        # DOMjudge refuses an expectation its folder's name does not carry: no legacy folder, left out.
        self.assertIn(
            "make-package: warning: submissions/rejected/keeps.cpp is left out of the legacy package: "
            "legacy readers (DOMjudge, problemtools) have no rejected/ folder\n",
            done.stderr,
        )
        out = os.path.join(folder, "package", "legacy", "intset")
        files = {os.path.relpath(os.path.join(where, f), out) for where, _, names in os.walk(out) for f in names}
        for expected in (
            ".timelimit",
            "data/testdata.yaml",
            "data/sample/01.desc",
            "data/secret/02.desc",
            "input_validators/validator/run",
            "submissions/accepted/mine.cpp",
        ):
            self.assertIn(expected, files)
        # One statement file for English, and the PDF DOMjudge shows.
        self.assertEqual(
            sorted(f for f in files if f.startswith("problem_statement/")),
            ["problem_statement/problem.en.tex", "problem_statement/problem.pdf"],
        )
        self.assertFalse([f for f in files if f.startswith("submissions/rejected/")])
        self.assertFalse(
            [f for f in files if "invalid_input" in f or f.endswith(("submissions.yaml", "test_group.yaml"))]
        )
        self.assertFalse([f for f in files if f.startswith("data/") and f.endswith(".yaml") and "/" in f[5:]])
        problem = read_yaml(self.read_text(out, "problem.yaml"))
        self.assertEqual(set(problem) - {"name", "uuid", "license", "rights_owner", "limits"}, set())
        self.assertEqual(problem["limits"], {"time_multiplier": 2.0, "time_safety_margin": 1.5, "memory": 256})
        self.assertEqual(self.read_text(out, ".timelimit"), "1\n")
        self.assertEqual(
            read_yaml(self.read_text(out, "data", "testdata.yaml")), {"input_validator_flags": "1000 100000"}
        )
        self.assertEqual(self.read_text(out, "data", "sample", "01.desc"), "tests.txt line 2: generator 7 3 s\n")
        tex = self.read_text(out, "problem_statement", "problem.en.tex")
        self.assertTrue(tex.startswith("\\problemname{intset}\n"), tex[:80])
        self.assertIn(STORY, tex)
        # Unnumbered sections, math as $...$ with numbers set as judges set them, no samples.
        self.assertIn("\\section*{Input}", tex)
        self.assertNotRegex(tex, r"\\(sub)*section\{")
        for stated in ("$1 \\le C \\le 1000$", "at most $10^{5}$", "$1 \\le v \\le 10^{9}$"):
            self.assertIn(stated, tex)
        self.assertNotIn("Sample", tex)
        self.assertTrue(self.read_bytes(out, "problem_statement", "problem.pdf").startswith(b"%PDF-"))
        # The zips of the two formats have names of their own.
        self.assertFalse(os.path.exists(out + ".zip"))
        before = self.read_bytes(out + "-legacy.zip")
        again = package_of(folder, "--format", "legacy")
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("intset/package/legacy/intset-legacy.zip: ", again.stdout)
        self.assertIn("the zip of the unchanged package kept", again.stdout)
        self.assertEqual(self.read_bytes(out + "-legacy.zip"), before)

    def test_a_latex_statement_for_bapctools(self):
        folder = make_folder(self.parent)
        done = package_of(folder, "--statement", "tex")
        self.assertEqual(done.returncode, 0, done.stderr)
        out = os.path.join(folder, "package", "intset")
        self.assertEqual(os.listdir(os.path.join(out, "statement")), ["problem.en.tex"])
        tex = self.read_text(out, "statement", "problem.en.tex")
        self.assertTrue(tex.startswith("\\problemname{intset}\n"), tex[:80])
        self.assertIn("\\section*{Output}", tex)
        self.assertIn("$1 \\le C \\le 1000$", tex)
        with zipfile.ZipFile(out + ".zip") as archive:
            self.assertIn("statement/problem.en.tex", archive.namelist())
            self.assertNotIn("statement/problem.en.md", archive.namelist())
        refused = package_of(folder, "--statement", "tex", "--format", "legacy")
        self.assertEqual(refused.returncode, 2)
        self.assertIn("--statement is for the 2025-09 package", refused.stderr)

    def test_what_a_folder_cannot_be_packaged_with(self):
        folder = make_folder(self.parent)
        done = package_of(folder, "--name", "other")
        self.assertEqual(done.returncode, 2)
        self.assertIn("problem.yaml says them", done.stderr)
        with open(os.path.join(folder, "problem.yaml")) as text:
            lines = [line for line in text.read().splitlines() if not line.startswith("uuid:")]
        with open(os.path.join(folder, "problem.yaml"), "w") as text:
            text.write("\n".join(lines) + "\n")
        done = package_of(folder)
        self.assertEqual(done.returncode, 2)
        self.assertIn("make-package: problem.yaml: no uuid", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "package")))
        done = package_of(os.path.join(self.parent, "nosuchdir"))
        self.assertEqual(
            (done.returncode, done.stderr.splitlines()),
            (2, [f"make-package: {self.parent}/nosuchdir: no such folder or script"]),
        )

    def test_a_broken_yaml_file_is_one_line_naming_it_and_the_line(self):
        for index, (file, text, named) in enumerate(
            [
                ("problem.yaml", "name: a\nuuid: b\nname: c\n", "problem.yaml:3: "),
                ("problem.yaml", "name: [a\n", "problem.yaml:2: "),
                (
                    "submissions/submissions.yaml",
                    "accepted/*:\n\tpermitted: [AC]\n",
                    "submissions/submissions.yaml:2: ",
                ),
            ]
        ):
            with self.subTest(file=file, text=text):
                folder = make_folder(self.parent, f"broken{index}")
                with open(os.path.join(folder, file), "w") as out:
                    out.write(text)
                done = package_of(folder)
                self.assertEqual(done.returncode, 2)
                self.assertTrue(done.stderr.startswith("make-package: " + named.format(folder=folder)), done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertFalse(os.path.exists(os.path.join(folder, "package", f"broken{index}")))

    def test_one_problem_yaml_gets_one_verdict_from_every_tool(self):
        folder = make_folder(self.parent)
        made = subprocess.run(
            [os.path.join(ROOT, "tools", "make-tests"), "--bin", BUILD, "tests.txt", "tests"],
            cwd=folder,
            capture_output=True,
            text=True,
            stdin=subprocess.DEVNULL,
        )
        self.assertEqual(made.returncode, 0, made.stderr)
        with open(os.path.join(folder, "problem.yaml")) as text:
            kept = text.read()
        mine = os.path.join("submissions", "accepted", "mine.cpp")
        commands = {
            "make-tests": ["--bin", BUILD, "tests.txt", "tests"],
            "run-solutions": ["--time-limit", "2", ".", mine],
            "make-package": ["--bin", BUILD, "."],
        }
        # (the line edited, as edited; the verdict on it; whether only make-package refuses it)
        for line, edited, verdict, warned in [
            ("  memory: 256", "  memory: 0", "limits.memory is 0, not a whole number of MiB above 0", False),
            ("license: cc by", "licence: cc by", 'unknown key "licence" (did you mean "license"?)', True),
            (
                "  poolBound: 100000",
                "  poolBound: 2OOOOO",
                'constants.poolBound is "2OOOOO", not a whole number of at least 1',
                False,
            ),
        ]:
            number = kept.splitlines().index(line) + 1
            with open(os.path.join(folder, "problem.yaml"), "w") as text:
                text.write(kept.replace(line + "\n", edited + "\n"))
            for tool, args in commands.items():
                with self.subTest(edited=edited, tool=tool):
                    done = subprocess.run(
                        [os.path.join(ROOT, "tools", tool), *args],
                        cwd=folder,
                        capture_output=True,
                        text=True,
                        stdin=subprocess.DEVNULL,
                    )
                    refused = not warned or tool == "make-package"
                    said = f"{tool}: {'' if refused else 'warning: '}problem.yaml:{number}: {verdict}"
                    self.assertIn(said, done.stderr.splitlines())
                    self.assertEqual(done.returncode, 2 if refused else 0, done.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "package")))


if __name__ == "__main__":
    unittest.main()
