"""The tests a judge runs, from a make-tests folder or from a problem package (or problem folder).

A make-tests folder holds NN and NN.a (and NN.svg, a picture, where make-tests drew one); a test
is named NN, and submissions.yaml's test-group globs see it as secret/NN, where a package puts
it. A package holds data/sample/*.in and data/secret/**/*.in with .ans beside each (and
an optional .svg illustration); a test is named by its path under data/ without ".in"
("secret/05"), as submissions.yaml's test-group globs name it.

A problem folder (problem.yaml and tests.txt) holds its tests in tests/, a make-tests folder, and
its submissions and limits as a package does; its tests are named, and lie in tests/, as its
package names them: the lines of tests.txt's sample section sample/NN, the others secret/NN, or in
a group secret/NAME/NN, each numbered in its own part (kit.testset.script.named).

A make-tests folder is locked as a reader while the tests are judged (make-tests, a writer, then
stops at once), and where its manifest is, every test and answer is checked against the
manifest's sha-256 before any run. Every test and answer is hashed as it is read, and each run
checks the test it was given and the answer it is judged by against these digests. A symbolic
link among the tests is refused.
"""

from __future__ import annotations

import errno
import os
import re
from dataclasses import dataclass, replace
from typing import Optional

from kit.common import yamlfiles
from kit.common.packageformat import CURRENT_LAYOUT, PROBLEM_YAML
from kit.common.files import file_digest, lock_folder
from kit.testset.manifest import TEST_NAME, read_manifest, record_line
from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.problembounds import Bounds
from kit.testset.reach import Row, rows_of_set
from kit.testset.script import ScriptError, groups_of, named, sectioned
from kit.testset.testline import SAMPLE, SECRET, Group, set_bounds

PACKAGE_GROUPS = (SAMPLE, SECRET)
PROBLEM_TESTS = "tests"  # a problem folder's make-tests folder, as make-package keeps it
SCRIPT_NAME = "tests.txt"  # a problem folder's script


@dataclass(frozen=True)
class Test:
    name: str
    path: str
    answer: str
    picture: Optional[str] = None  # an SVG of the test, when one lies beside it
    key: str = ""  # its path under data/ without ".in", as rules match it; the name when empty
    made_by: str = ""  # what made it: its generator line or hand-made file, where that is known
    digests: tuple[str, str] = ("", "")  # the sha-256 of the test and of its answer, as first read

    @property
    def rule_name(self) -> str:
        return self.key or self.name

    @property
    def group(self) -> Optional[str]:
        """The name of its test group (secret/NAME/05), or None for a test of no group."""
        parts = self.rule_name.split("/")
        return parts[1] if len(parts) >= 3 and parts[0] == SECRET else None


@dataclass(frozen=True)
class TestFolder:
    tests: list[Test]
    package: Optional[str]  # the package or problem folder, or None for a make-tests folder
    made: Optional[str] = None  # the make-tests folder whose manifest records the tests
    groups: tuple[Group, ...] = ()  # a problem folder's groups, with the bounds they narrow


def _natural(name: str) -> list[object]:
    """Sort key: numbers by value, so 2 comes before 10."""
    return [int(part) if part.isdigit() else part for part in re.split(r"([0-9]+)", name)]


def _picture(stem: str) -> Optional[str]:
    return stem + ".svg" if os.path.isfile(stem + ".svg") else None


def _read(test: Test) -> Test:
    """The test with the digests of its files, each a file of the folder's own: a symbolic link
    could lead anywhere, a report's picture included."""
    for path in (test.path, test.answer, test.picture):
        if path is not None and os.path.islink(path):
            raise Failure(f"{shown(path)} is a symbolic link; a test set holds its own files")
    digests = []
    for path in (test.path, test.answer):
        try:
            digests.append(file_digest(path))
        except OSError as problem:
            what = "the answer " if path == test.answer else ""
            raise Failure(f"cannot read {what}{shown(path)}: {problem.strerror}")
    return replace(test, digests=(digests[0][1], digests[1][1]))


def is_package(folder: str) -> bool:
    return os.path.isdir(os.path.join(folder, CURRENT_LAYOUT.data))


def _described(stem: str) -> str:
    """The description of a package's test (NN.yaml's, as make-package writes it: the script's
    line), or "" where it has none that can be read."""
    try:
        config = yamlfiles.load_file(stem + ".yaml") if os.path.isfile(stem + ".yaml") else None
    except (OSError, yamlfiles.YamlError):
        return ""
    description = config.get("description") if isinstance(config, dict) else None
    return description if isinstance(description, str) else ""


def is_problem_folder(folder: str) -> bool:
    """A setter's folder (new-problem's): problem.yaml and tests.txt, its tests in tests/."""
    return os.path.isfile(os.path.join(folder, PROBLEM_YAML)) and os.path.isfile(os.path.join(folder, SCRIPT_NAME))


def _package_tests(folder: str) -> list[Test]:
    data = os.path.join(folder, CURRENT_LAYOUT.data)
    tests = []
    for group in PACKAGE_GROUPS:
        root = os.path.join(data, group)
        found = []
        for where, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".")]  # the format ignores dot entries
            for file in files:
                if file.endswith(".in") and not file.startswith("."):
                    found.append(os.path.relpath(os.path.join(where, file[: -len(".in")]), data))
        for name in sorted(found, key=_natural):
            stem = os.path.join(data, name)
            tests.append(
                Test(name.replace(os.sep, "/"), stem + ".in", stem + ".ans", _picture(stem), "", _described(stem))
            )
    if not any(test.name.startswith(f"{SECRET}/") for test in tests):
        raise Failure(f"{shown(folder)}/data/secret holds no tests (NN.in with NN.ans)")
    return tests


def _check_manifest(folder: str, tests: list[Test]) -> None:
    """Stops the run, naming the file, where a test or answer is not the one make-tests wrote."""
    manifest = read_manifest(folder)
    if not manifest:
        return  # a folder made by hand: nothing to check against
    records = {record["name"]: record for record in manifest["tests"]}
    for test in tests:
        record = records.get(test.name)
        if record is None:
            raise Failure(
                f"{shown(test.path)} is not in the manifest make-tests wrote; remove it or run make-tests again"
            )
        for path, digest, recorded in (
            (test.path, test.digests[0], record["test"]),
            (test.answer, test.digests[1], record["answer"]),
        ):
            if digest != recorded["sha256"]:
                raise Failure(
                    f"{shown(path)} changed since make-tests wrote it (its sha-256 differs); run make-tests again"
                )
    missing = sorted(set(records) - {test.name for test in tests}, key=_natural)
    if missing:
        raise Failure(f"{shown(os.path.join(folder, missing[0]))} is in the manifest but missing; run make-tests again")


def _make_tests_tests(folder: str) -> list[Test]:
    """The tests of a make-tests folder: NN, named secret/NN as a package puts them, or a problem
    folder's tests/ by itself, whose tests are named by their paths (sample/NN, secret/NAME/NN)."""
    try:
        names = _test_files(folder)
    except OSError as problem:
        raise Failure(f"cannot read {shown(problem.filename or folder)}: {problem.strerror}")
    records = read_manifest(folder).get("tests", [])
    lines = {record["name"]: record_line(record).title for record in records}
    tests = []
    for name in sorted(names, key=lambda name: (not name.startswith(f"{SAMPLE}/"), _natural(name))):
        path = os.path.join(folder, name)
        key = name if "/" in name else f"{SECRET}/{name}"
        tests.append(Test(name, path, path + ".a", _picture(path), key, lines.get(name, "")))
    if not tests:
        raise Failure(
            f"{shown(folder)} holds no tests (files 01, 01.a, ... as make-tests writes them, or a package's data/)"
        )
    return tests


def _test_files(folder: str, part: str = "") -> list[str]:
    """The tests' names in a make-tests folder: its files named as tests (NN, secret/NN, ...)."""
    found = []
    for entry in os.listdir(os.path.join(folder, part)):
        name = f"{part}/{entry}" if part else entry
        if entry.startswith("."):
            continue
        if os.path.isdir(os.path.join(folder, name)) and not os.path.islink(os.path.join(folder, name)):
            found += _test_files(folder, name)
        elif TEST_NAME.fullmatch(name):
            found.append(name)
    return found


def _problem_tests(folder: str) -> tuple[list[Test], tuple[Group, ...]]:
    """A problem folder's tests of tests/, at their places in its package (sample/NN, secret/NN,
    secret/NAME/NN) in the package's order, and its script's groups; a usage failure where tests/
    does not hold the set its script makes."""
    script, made = os.path.join(folder, SCRIPT_NAME), os.path.join(folder, PROBLEM_TESTS)
    try:
        with open(script, "rb") as text:
            lines = named(sectioned(text.read()))
        present = _test_files(made)
    except OSError as problem:
        raise Failure(f"cannot read {shown(problem.filename or script)}: {problem.strerror}")
    except ScriptError as refused:
        raise Failure(f"{shown(script)}: {refused}")
    again = f"make them again (make-tests {SCRIPT_NAME} {PROBLEM_TESTS})"
    if len(present) != len(lines):
        raise Failure(f"{shown(made)} holds {len(present)} tests, {SCRIPT_NAME} {len(lines)}: {again}")
    if set(present) != {line.name for line in lines}:
        raise Failure(f"{shown(made)} holds its tests under other names than {SCRIPT_NAME} gives them: {again}")
    tests = []
    for line in sorted(lines, key=lambda line: (line.section != SAMPLE, _natural(line.name))):
        path = os.path.join(made, line.name)
        tests.append(Test(line.name, path, path + ".a", _picture(path), line.name, line.title))
    return tests, tuple(groups_of(lines))


def read_test_folder(folder: str) -> TestFolder:
    """The tests of folder, checked readable; a make-tests folder is locked for reading until the
    tool exits and checked against its manifest. Any problem is a usage failure."""
    if not os.path.isdir(folder):
        raise Failure(
            f"cannot read {shown(folder)}: {os.strerror(errno.ENOTDIR if os.path.exists(folder) else errno.ENOENT)}"
        )
    made = os.path.join(folder, PROBLEM_TESTS)
    if is_package(folder):
        tests = _package_tests(folder)
        package: Optional[str] = folder
    elif is_problem_folder(folder):
        if not os.path.isdir(made):
            raise Failure(
                f"{shown(folder)} is a problem folder without its tests: make them first (make-tests tests.txt tests)"
            )
        lock_folder(made, shared=True)
        tests, groups = _problem_tests(folder)
        package = folder
    else:
        lock_folder(folder, shared=True)
        tests = _make_tests_tests(folder)
        package = None
    tests = [_read(test) for test in tests]
    if package is None:
        _check_manifest(folder, tests)
        return TestFolder(tests, package, folder)
    if not is_package(folder):
        _check_manifest(made, tests)
        return TestFolder(tests, package, made, groups)
    return TestFolder(tests, package)


def bounds_reached(folder: TestFolder, held_to: Optional[Bounds]) -> list[Row]:
    """The table of the bounds a make-tests folder's tests reach, from its manifest: the problem's
    bounds (held_to), else the largest its lines ask for; then each group that narrows them, its
    tests against its bounds, each row headed "group NAME: ". Empty for a package, whose tests
    keep no reach, and where a record keeps none."""
    if folder.made is None:
        return []
    records = read_manifest(folder.made).get("tests", [])
    if not records or any("reach" not in record for record in records):
        return []
    bounds = set_bounds([record_line(record) for record in records], held_to)
    named = {test.name: test.rule_name for test in folder.tests}  # a plain folder's 03 is secret/03
    reaches = [(named.get(record["name"], record["name"]), record["reach"]) for record in records]
    rows = rows_of_set(reaches, bounds.commands, bounds.pool)
    for group in folder.groups:
        if held_to is not None and (group.commands, group.pool) != (None, None):
            narrowed, heading = group.bounds(held_to), f"group {group.name}: "
            members = [(name, reach) for name, reach in reaches if name.startswith(f"{SECRET}/{group.name}/")]
            for row in rows_of_set(members, narrowed.commands, narrowed.pool):
                warning = heading + row.warning if row.warning is not None else None
                rows.append(replace(row, what=heading + row.what, warning=warning))
    return rows
