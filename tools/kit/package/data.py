"""A package's data/: its tests planned, built by make-tests' functions and placed with NN.yaml
(bounds, description, visualizer arguments), and data/invalid_input/, one broken stream per rule."""
from __future__ import annotations

import dataclasses
import os
import re
import shutil
from typing import Any, Sequence

from kit.common import yamlfiles
from kit.package import brokenstreams
from kit.common.files import link_or_copy
from kit.testset.building import Making, build
from kit.common.output import FAILED, error
from kit.common.failure import Failure
from kit.package.contents import write_file
from kit.package.source import Source
from kit.common.problembounds import Bounds, TestsOutOfBounds
from kit.testset.testfolder import PROBLEM_TESTS
from kit.testset.script import numbered, test_names
from kit.testset.testline import SAMPLE, SECRET, TestLine

# In a problem folder: make-tests' folder of the script's tests, kept between runs (never shipped:
# the package holds links or copies of its files).
TESTS_FOLDER = PROBLEM_TESTS


@dataclasses.dataclass(frozen=True)
class PackagedTest:
    """A test of the package: its line (named NN within its section) and the make-tests folder
    and name its files come from."""

    line: TestLine
    folder: str
    built: str

    @property
    def base(self) -> str:
        """Its files' path in the package without the suffix: data/secret/05."""
        return f"data/{self.line.section}/{self.line.name}"


def rule_kind(fault: str) -> str:
    """The validator's message without what the stream fills in (its numbers, and the tokens it
    quotes after "found", "in", "word" or "command:"; a quoted command word elsewhere names the
    rule): two cases of one kind break one rule in two ways."""
    kind = re.sub(r'\b(found|in|word|command:) "(?:[^"\\]|\\.)*"(\.\.\.)?', r"\1 TOKEN", fault)
    return re.sub(r"[0-9]+(\.\.\.)?", "N", kind)


def slug(text: str) -> str:
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def invalid_inputs(cases: Sequence[brokenstreams.BrokenStream]) -> list[tuple[str, brokenstreams.BrokenStream]]:
    """One case per kind of rule, the first of each in the table's order, named NN-rule."""
    chosen: dict[str, brokenstreams.BrokenStream] = {}
    for case in cases:
        chosen.setdefault(rule_kind(case.fault), case)
    names = test_names(len(chosen))
    return [(f"{name}-{slug(case.rule)}", case) for name, case in zip(names, chosen.values())]


def write_invalid_inputs(package: str) -> list[tuple[str, brokenstreams.BrokenStream]]:
    try:
        cases = brokenstreams.read()
    except (OSError, UnicodeError, brokenstreams.BrokenStreamsError) as problem:
        raise Failure(f"the kit's broken streams ({brokenstreams.PATH}): {problem}", FAILED)
    chosen = invalid_inputs(cases)
    target = os.path.join(package, "data", "invalid_input")
    for name, case in chosen:
        write_file(os.path.join(target, name + ".in"), case.stream)
        config = {
            "input_validator_args": [str(bound) for bound in case.bounds],
            "description": f"{case.rule}; the validator answers: {case.fault}",
        }
        write_file(os.path.join(target, name + ".yaml"), yamlfiles.dump(config).encode())  # type: ignore[arg-type]
    return chosen


def visualizer_args(test: PackagedTest, held_to: Bounds | None) -> list[str]:
    return test.line.picture_options(f"{test.line.section}/{test.line.name}", held_to)


def test_yaml(test: PackagedTest, script_name: str, held_to: Bounds | None = None) -> str:
    """NN.yaml; a problem folder's tests take the validator's arguments from test_group.yaml, a
    script's each from its own line."""
    config: dict[str, yamlfiles.Value] = {}
    if held_to is None:
        config["input_validator_args"] = list[yamlfiles.Value](test.line.validator_args(None))
    config["description"] = test.line.description(script_name)
    config["input_visualizer_args"] = list[yamlfiles.Value](visualizer_args(test, held_to))
    return yamlfiles.dump(config)


def plan_tests(source: Source, work: str) -> tuple[list[tuple[str, list[TestLine]]], list[PackagedTest]]:
    """The make-tests folders to build (folder, lines) and the package's tests from them."""
    sections = [numbered(source.samples), numbered(source.secrets)]
    if source.folder is not None:
        # One set of every line in the script's order, as make-tests makes the problem's tests/.
        folder = os.path.join(source.folder, TESTS_FOLDER)
        built = numbered(sorted(source.samples + source.secrets, key=lambda line: line.number))
        name = {line.number: line.name for line in built}
        return [(folder, built)], [
            PackagedTest(line, folder, name[line.number]) for lines in sections for line in lines
        ]
    builds, tests = [], []
    for section, lines in zip((SAMPLE, SECRET), sections):
        folder = os.path.join(work, "built-" + section)  # a test set of its own, as make-tests makes it
        # The kit's own sample lines have no script line; progress and errors name them by place.
        placed = [line if line.number else dataclasses.replace(line, number=n) for n, line in enumerate(lines, 1)]
        builds.append((folder, placed))
        tests += [PackagedTest(line, folder, line.name) for line in lines]
    return builds, tests


def inodes(folder: str) -> set[tuple[int, int]]:
    found = set()
    try:
        for entry in os.scandir(folder):
            found.add((entry.inode(), entry.stat(follow_symlinks=False).st_dev))
    except OSError:
        pass
    return found


def build_tests(builds: Sequence[tuple[str, list[TestLine]]], script: str | None, making: Making) -> tuple[dict, int]:
    """Makes each folder's set as make-tests does; returns the records by (folder, name) and how
    many tests were made rather than kept."""
    records: dict[tuple[str, str], Any] = {}
    made = 0
    for folder, lines in builds:
        before = inodes(folder)
        try:
            _, built, _ = build(folder, script, lines, making)
        except TestsOutOfBounds as out_of_bounds:
            for line in out_of_bounds.lines[:-1]:
                error(line)
            raise Failure(out_of_bounds.lines[-1] + "; raise the bounds in problem.yaml or change the line", FAILED)
        for record in built:
            records[(folder, record["name"])] = record
            info = os.stat(os.path.join(folder, record["name"]))
            made += (info.st_ino, info.st_dev) not in before
    return records, made


def write_test_groups(package: str, tests: Sequence[PackagedTest], held_to: Bounds) -> None:
    """test_group.yaml in data/sample/ and data/secret/: the validator runs on every test of the
    group with the problem's bounds, written as numbers since not every judge substitutes constants."""
    config: dict[str, yamlfiles.Value] = {"input_validator_args": list(held_to.validator_args())}
    for section in sorted({test.line.section for test in tests}):
        write_file(os.path.join(package, "data", section, "test_group.yaml"), yamlfiles.dump(config).encode())


def package_validator_args(test: PackagedTest, held_to: Bounds | None) -> list[str]:
    """The arguments a judge runs the packaged validator with on the test."""
    return test.line.validator_args(held_to)


def place_test(test: PackagedTest, package: str, script_name: str, held_to: Bounds | None = None) -> None:
    """NN.in as a link to make-tests' file (a copy across file systems), NN.ans a copy with a final
    line feed (the solver writes none), and NN.yaml."""
    base = os.path.join(package, test.base)
    os.makedirs(os.path.dirname(base), exist_ok=True)
    stream, answer = os.path.join(test.folder, test.built), os.path.join(test.folder, test.built + ".a")
    link_or_copy(stream, base + ".in")
    with open(answer, "rb") as data, open(base + ".ans", "wb") as out:
        shutil.copyfileobj(data, out, 1 << 20)
        last = b""
        if out.tell():
            data.seek(-1, os.SEEK_END)
            last = data.read(1)
        if last != b"\n":
            out.write(b"\n")
    os.chmod(base + ".ans", 0o644)
    write_file(base + ".yaml", test_yaml(test, script_name, held_to).encode())
