"""A package's data/ planned: its tests built by make-tests' functions, each with its settings
(description, the validator's and the visualizer's arguments), its groups, and the invalid inputs,
one broken stream per kind of rule."""
from __future__ import annotations

import dataclasses
import os
import re
from typing import Any, Sequence

from kit.package import brokenstreams
from kit.testset.building import Making, build
from kit.common.output import FAILED, error
from kit.common.failure import Failure
from kit.package.plan import InvalidInput, PackagedTest, TestGroup
from kit.package.source import Source
from kit.common.problembounds import Bounds, TestsOutOfBounds
from kit.testset.testfolder import PROBLEM_TESTS
from kit.testset.script import named, numbered, test_names
from kit.testset.testline import SAMPLE, SECRET, TestLine

# In a problem folder: make-tests' folder of the script's tests, kept between runs (never shipped:
# the package holds links or copies of its files).
TESTS_FOLDER = PROBLEM_TESTS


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


def read_invalid_inputs() -> list[InvalidInput]:
    """data/invalid_input/'s streams: one of the kit's broken streams per kind of rule."""
    try:
        cases = brokenstreams.read()
    except (OSError, UnicodeError, brokenstreams.BrokenStreamsError) as problem:
        raise Failure(f"the kit's broken streams ({brokenstreams.PATH}): {problem}", FAILED)
    return [InvalidInput(name, case) for name, case in invalid_inputs(cases)]


def with_settings(test: PackagedTest, script_name: str, problem_bounds: Bounds | None) -> PackagedTest:
    """The test with what a judge reads beside it: its description, the visualizer's arguments, and
    the validator's where no group gives them (a script's tests, each checked with its own line's)."""
    line = test.line
    return dataclasses.replace(
        test,
        description=line.description(script_name),
        validator_args=None if problem_bounds is not None else tuple(line.validator_args(None)),
        visualizer_args=tuple(line.picture_options(test.name, problem_bounds)),
    )


def test_groups(tests: Sequence[PackagedTest], problem_bounds: Bounds | None) -> list[TestGroup]:
    """data/sample/ and data/secret/ with the problem's bounds as the validator's arguments, and each
    group of secret/ with its own (the problem's as the group narrows them), written as numbers
    since not every judge substitutes constants; a script's tests carry their own."""
    if problem_bounds is None:
        return []
    args = tuple(problem_bounds.validator_args())
    groups: dict[tuple[str, ...], tuple[str, ...]] = {(test.section,): args for test in tests}
    for test in tests:
        if test.line.group is not None:
            groups[test.folders] = tuple(test.line.group.bounds(problem_bounds).validator_args())
    return [TestGroup(folders, groups[folders]) for folders in sorted(groups)]


def plan_tests(source: Source, work: str) -> tuple[list[tuple[str, list[TestLine]]], list[PackagedTest]]:
    """The make-tests folders to build (folder, lines) and the package's tests from them, with
    their settings."""
    builds, tests = _plan_tests(source, work)
    return builds, [with_settings(test, source.script_name, source.bounds) for test in tests]


def _plan_tests(source: Source, work: str) -> tuple[list[tuple[str, list[TestLine]]], list[PackagedTest]]:
    sections = [numbered(source.samples), numbered(source.secrets)]
    if source.folder is not None:
        # One set of every line in the script's order, as make-tests makes the problem's tests/,
        # each at its place in the package (secret/small/01).
        folder = os.path.join(source.folder, TESTS_FOLDER)
        built = named(sorted(source.samples + source.secrets, key=lambda line: line.number))
        made = {line.number: line for line in built}
        placed = [made[line.number] for line in source.samples + source.secrets]
        return [(folder, built)], [
            PackagedTest(
                dataclasses.replace(line, name=line.name.rsplit("/", 1)[1]),
                folder,
                line.name,
                line.group.name if line.group is not None else None,
            )
            for line in placed
        ]
    builds, tests = [], []
    for section, lines in zip((SAMPLE, SECRET), sections):
        folder = os.path.join(work, "built-" + section)  # a test set of its own, as make-tests makes it
        # The kit's own sample lines have no script line; progress and errors name them by place.
        placed = [line if line.number else dataclasses.replace(line, number=n) for n, line in enumerate(lines, 1)]
        builds.append((folder, placed))
        tests += [PackagedTest(line, folder, line.name) for line in lines]
    return builds, tests


def build_tests(builds: Sequence[tuple[str, list[TestLine]]], script: str | None, making: Making) -> tuple[dict, int]:
    """Makes each folder's set as make-tests does; returns the records by (folder, name) and how
    many tests were made rather than kept."""
    records: dict[tuple[str, str], Any] = {}
    made = 0
    for folder, lines in builds:
        try:
            _, built, changes = build(folder, script, lines, making)
        except TestsOutOfBounds as out_of_bounds:
            for line in out_of_bounds.lines[:-1]:
                error(line)
            raise Failure(out_of_bounds.lines[-1] + "; raise the bounds in problem.yaml or change the line", FAILED)
        for record in built:
            records[(folder, record["name"])] = record
        made += changes.made
    return records, made
