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
from kit.testset.script import Line, test_names
from kit.common.streamformat import default_bounds
from kit.testset.testline import generator_args, line_title, shape_args
from kit.testset.testset import validator_args

# In a problem folder: make-tests' folder of the script's tests, kept between runs (never shipped:
# the package holds links or copies of its files).
TESTS_FOLDER = PROBLEM_TESTS


@dataclasses.dataclass(frozen=True)
class PackagedTest:
    section: str  # "sample" or "secret"
    name: str  # NN within its section
    built: str  # the test's name in the make-tests folder it comes from
    folder: str  # that folder
    line: int  # the script's line
    args: tuple[str, ...]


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


def description(script_name: str, line: int, words: Sequence[str]) -> str:
    """What made the test: its line's generator arguments, or the hand-made test's file."""
    made_by = line_title(words) if words else "generator (no arguments)"
    return made_by if line == 0 else f"{script_name} line {line}: {made_by}"


def pool_bound(words: Sequence[str]) -> int | None:
    """The pool bound the validator checks the line's test with, when the line names it plainly."""
    bounds = validator_args(words)
    if not bounds:
        return default_bounds()[1]
    named = shape_args(words)
    return int(bounds[1]) if bounds == (named[1:3] if named is not None else generator_args(words)[:2]) else None


def visualizer_args(test: PackagedTest) -> list[str]:
    title = f"{test.section}/{test.name}: {line_title(test.args)}"
    bound = pool_bound(test.args)
    return ["--title", title] + (["--pool-bound", str(bound)] if bound is not None else [])


def test_yaml(test: PackagedTest, script_name: str, held_to: Bounds | None = None) -> str:
    """NN.yaml; a problem folder's tests take the validator's arguments from test_group.yaml, a
    script's each from its own line."""
    config: dict[str, yamlfiles.Value] = {}
    bounds = validator_args(test.args)
    if bounds and held_to is None:
        config["input_validator_args"] = list(bounds)
    config["description"] = description(script_name, test.line, test.args)
    config["input_visualizer_args"] = list(visualizer_args(test))
    return yamlfiles.dump(config)


def plan_tests(source: Source, work: str) -> tuple[list[tuple[str, list[Line]]], list[PackagedTest]]:
    """The make-tests folders to build (folder, lines) and the package's tests from them."""
    if source.folder is not None:
        folder = os.path.join(source.folder, TESTS_FOLDER)
        every = sorted(source.samples + source.secrets)
        built = dict(zip([number for number, _ in every], test_names(len(every))))
        builds = [(folder, every)]
        origin = {number: (folder, built[number]) for number, _ in every}
        sections = [("sample", source.samples), ("secret", source.secrets)]
        return builds, [
            PackagedTest(section, name, origin[number][1], origin[number][0], number, tuple(args))
            for section, lines in sections
            for name, (number, args) in zip(test_names(len(lines)), lines)
        ]
    builds, tests = [], []
    for section, lines in (("sample", source.samples), ("secret", source.secrets)):
        folder = os.path.join(work, "built-" + section)  # a test set of its own, as make-tests makes it
        numbered = [(number or index, args) for index, (number, args) in enumerate(lines, 1)]
        builds.append((folder, numbered))
        for name, (number, args) in zip(test_names(len(lines)), lines):
            tests.append(PackagedTest(section, name, name, folder, number, tuple(args)))
    return builds, tests


def inodes(folder: str) -> set[tuple[int, int]]:
    found = set()
    try:
        for entry in os.scandir(folder):
            found.add((entry.inode(), entry.stat(follow_symlinks=False).st_dev))
    except OSError:
        pass
    return found


def build_tests(builds: Sequence[tuple[str, list[Line]]], script: str | None, making: Making) -> tuple[dict, int]:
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
    for section in sorted({test.section for test in tests}):
        write_file(os.path.join(package, "data", section, "test_group.yaml"), yamlfiles.dump(config).encode())


def package_validator_args(test: PackagedTest, held_to: Bounds | None) -> list[str]:
    """The arguments a judge runs the packaged validator with on the test."""
    return held_to.validator_args() if held_to is not None else validator_args(test.args)


def place_test(test: PackagedTest, package: str, script_name: str, held_to: Bounds | None = None) -> None:
    """NN.in as a link to make-tests' file (a copy across file systems), NN.ans a copy with a final
    line feed (the solver writes none), and NN.yaml."""
    target = os.path.join(package, "data", test.section)
    os.makedirs(target, exist_ok=True)
    stream, answer = os.path.join(test.folder, test.built), os.path.join(test.folder, test.built + ".a")
    link_or_copy(stream, os.path.join(target, test.name + ".in"))
    with open(answer, "rb") as data, open(os.path.join(target, test.name + ".ans"), "wb") as out:
        shutil.copyfileobj(data, out, 1 << 20)
        last = b""
        if out.tell():
            data.seek(-1, os.SEEK_END)
            last = data.read(1)
        if last != b"\n":
            out.write(b"\n")
    os.chmod(os.path.join(target, test.name + ".ans"), 0o644)
    write_file(os.path.join(target, test.name + ".yaml"), test_yaml(test, script_name, held_to).encode())
