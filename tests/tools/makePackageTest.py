"""make-package end to end: the package a script gives, its validator through the package's own
scripts, the same zip twice, and the runs that must leave nothing behind."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

BUILD = os.environ["KIT_BUILD"]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "make-package")

SCRIPT = "# small ones\n6 2\n\n9 3 extra\n1 0\n010 2\n300 40 seed\n"
ARGS = [["6", "2"], ["9", "3", "extra"], ["1", "0"], ["010", "2"], ["300", "40", "seed"]]


def read_yaml(text):
    """The YAML make-package writes: "key: value" lines, nested by two spaces, values in JSON."""
    root = {}
    stack = [(-1, root)]
    for line in text.splitlines():
        indent = len(line) - len(line.lstrip(" "))
        key, _, value = line.strip().partition(":")
        while stack[-1][0] >= indent:
            stack.pop()
        parent = stack[-1][1]
        if value.strip():
            parent[key] = json.loads(value)
        else:
            parent[key] = {}
            stack.append((indent, parent[key]))
    return root


def run(program, args=(), stdin=b""):
    done = subprocess.run([os.path.join(BUILD, program), *args], input=stdin, capture_output=True)
    return done.returncode, done.stdout


def running_with(arguments):
    """The processes whose command line holds these NUL-separated arguments."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if arguments in cmdline.read():
                    found.append(pid)
        except OSError:
            pass
    return found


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
            self.assertEqual(config, {"input_validator_args": args[:2]})
        self.assertEqual(self.read(out, "data", "sample", "01.in"), run("generator", ["6", "2"])[1])
        for inside, single in (
            ("generators/generator-single.cpp", "generator-single.cpp"),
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
            if file.endswith((".in", ".ans", ".yaml", ".txt", ".cpp", ".md")) or "/" not in file:
                self.assertTrue(data.endswith(b"\n") and b"\r" not in data, file)

        repo_submissions = os.path.join(ROOT, "submissions")
        for folder, _, names in os.walk(repo_submissions):
            for name in names:
                if not name.startswith("."):
                    relative = os.path.relpath(os.path.join(folder, name), ROOT)
                    self.assertIn(relative, files)

        with zipfile.ZipFile(out + ".zip") as archive:
            entries = {entry.filename: entry for entry in archive.infolist()}
            self.assertEqual(set(entries), files - {".make-package"})
            for name, entry in entries.items():
                self.assertEqual(archive.read(name), self.read(out, name), name)
                mode = entry.external_attr >> 16
                self.assertEqual(mode, 0o100755 if name.endswith(("/build", "/run")) else 0o100644, name)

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
        self.assertEqual(sorted(os.listdir(self.folder)), ["intset", "intset.zip", "script"])

    def test_runs_that_leave_nothing(self):
        cases = [
            ("6 2\n5 0\n", 1, "make-package: line 2 (5 0): generator exited with status 3: FAIL"),
            ("6 2\n7\n", 1, "make-package: line 2 (7): generator exited with status 3"),
            ("# nothing\n", 2, "holds no test line"),
            ("6 2 a>b\n", 2, "line 1: the argument a>b holds '>'"),
        ]
        for script, status, message in cases:
            with self.subTest(script):
                done, out = self.make(script)
                self.assertEqual(done.returncode, status)
                self.assertIn(message, done.stderr)
                self.assertEqual(os.listdir(self.folder), ["script"])

    def test_refuses_what_it_did_not_write(self):
        done, out = self.make("6 2\n")
        self.assertEqual(done.returncode, 0, done.stderr)
        os.mkdir(os.path.join(out, "statement"))
        with open(os.path.join(out, "statement", "problem.en.md"), "w") as added:
            added.write("the setter's\n")
        with open(os.path.join(out, "data", "secret", "01.ans"), "a") as edited:
            edited.write("1\n")
        done, _ = self.make("6 2\n")
        self.assertEqual(done.returncode, 2)
        self.assertIn(
            "did not write or that were changed since: data/secret/01.ans, statement/problem.en.md", done.stderr
        )
        self.assertEqual(self.read(out, "statement", "problem.en.md"), b"the setter's\n")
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
        with open(path, "w") as out:
            out.write("6 2\n1000000 1000000 slow\n")
        process = subprocess.Popen(
            [sys.executable, TOOL, "--bin", BUILD, path, os.path.join(self.folder, "big")],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        time.sleep(1.5)
        process.send_signal(signal.SIGTERM)
        _, err = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 143, err)
        self.assertEqual(os.listdir(self.folder), ["script"])
        self.assertEqual(running_with(b"1000000\x001000000\x00slow"), [])


if __name__ == "__main__":
    unittest.main()
