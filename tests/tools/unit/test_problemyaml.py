"""problem.yaml's one reader: the values it takes, the one line for each value it refuses, the
unknown keys it names with the nearest known one."""

from __future__ import annotations

from fractions import Fraction
from typing import Any

import pytest

from kit.common.failure import Failure
from kit.common.problembounds import Bounds
from kit.common.problemyaml import ProblemYamlError, Timing, parse, unknown_keys_heeded

VERSION = "problem_format_version: 2025-09\n"

# (text, the fields it gives): the format's defaults where the file says nothing.
TAKEN = [
    ("", {"timing": Timing(), "memory": None, "memory_mib": 256, "bounds": None, "languages": None}),
    ("name: x\n", {"timing": Timing(), "compilation_time": 60, "compilation_memory": 2048}),
    ("limits:\n  time_limit: 2.5\n", {"timing": Timing(time_limit=Fraction(5, 2))}),
    ("limits:\n  time_resolution: 0.1\n", {"timing": Timing(time_resolution=Fraction(1, 10))}),
    (
        "limits:\n  time_multipliers:\n    ac_to_time_limit: 3\n    time_limit_to_tle: 1.2\n",
        {"timing": Timing(ac_to_time_limit=Fraction(3), time_limit_to_tle=Fraction(6, 5))},
    ),
    ("limits:\n  memory: 512\n  compilation_time: 2.5\n", {"memory_mib": 512, "compilation_time": 2.5}),
    ("constants:\n  commandBound: 5\n  poolBound: 7\n  word: x\n", {"bounds": Bounds(5, 7)}),
    ("languages: all\n", {"languages": None}),
    ("languages: [cpp, python3]\n", {"languages": ("cpp", "python3")}),
    ("languages: java\n", {"languages": ("java",)}),
    ("license: cc by\nsource: NWERC\n", {"license": "cc by"}),
]


@pytest.mark.parametrize("text, fields", TAKEN)
def test_what_a_file_gives(text: str, fields: dict[str, Any]) -> None:
    problem = parse(text)
    assert {name: getattr(problem, name) for name in fields} == fields
    assert problem.unknown == ()


# (text, its one line): the line of the key, the value found, what it must be.
REFUSED = [
    ("name: a\nuuid: b\nname: c\n", "problem.yaml:3: found duplicate key"),
    ("- 1\n", "problem.yaml: expected a mapping of keys such as name and uuid"),
    ("name: x\nlimits:\n  memory: 0\n", "problem.yaml:3: limits.memory is 0, not a whole number of MiB above 0"),
    ("limits:\n  memory: 1.5\n", "problem.yaml:2: limits.memory is 1.5, not a whole number of MiB above 0"),
    ("limits:\n  memory: true\n", "problem.yaml:2: limits.memory is true, not a whole number of MiB above 0"),
    (
        VERSION + "constants:\n  commandBound: 5\n  poolBound: 2OOOOO\n",
        'problem.yaml:4: constants.poolBound is "2OOOOO", not a whole number of at least 1',
    ),
    (
        "constants:\n  commandBound: 0\n",
        "problem.yaml:2: constants.commandBound is 0, not a whole number of at least 1",
    ),
    ("constants: [1, 2]\n", "problem.yaml:1: constants is a list, not a mapping"),
    ("constants:\n  2x: 1\n", "problem.yaml:2: constants.2x is no constant's name (letters, digits and _)"),
    ("limits: [1]\n", "problem.yaml:1: limits is a list, not a mapping"),
    ("limits:\n  time_limit: 0\n", "problem.yaml:2: limits.time_limit is 0, not a number of seconds above 0"),
    ("limits:\n  time_limit: fast\n", 'problem.yaml:2: limits.time_limit is "fast", not a number of seconds above 0'),
    ("limits:\n  time_limit: .nan\n", "problem.yaml:2: limits.time_limit is nan, not a number of seconds above 0"),
    (
        "limits:\n  time_resolution: -1\n",
        "problem.yaml:2: limits.time_resolution is -1, not a number of seconds above 0",
    ),
    (
        "limits:\n  time_multipliers: {ac_to_time_limit: 0.5}\n",
        "problem.yaml:2: limits.time_multipliers.ac_to_time_limit is 0.5, not a number of at least 1",
    ),
    (
        "limits:\n  compilation_memory: lots\n",
        'problem.yaml:2: limits.compilation_memory is "lots", not a whole number of MiB above 0',
    ),
    ("license: cc-by\n", 'problem.yaml:1: license is "cc-by", not one of unknown, public domain, cc0, cc by, cc by-sa'),
    ("license: public domain\nrights_owner: A\n", 'problem.yaml:2: rights_owner is given, but a license of "public'),
    ("name: [a]\n", "problem.yaml:1: name is a list, not a string, or a mapping of languages to strings"),
    ("type: speedy\n", 'problem.yaml:1: type is "speedy", not one of pass-fail, scoring'),
    ("languages: []\n", "problem.yaml:1: languages is a list, not a string or a list of strings"),
    ("allow_file_writing: 1\n", "problem.yaml:1: allow_file_writing is 1, not true or false"),
]


@pytest.mark.parametrize("text, line", REFUSED)
def test_a_refused_value_is_one_line_with_its_line_and_value(text: str, line: str) -> None:
    with pytest.raises(ProblemYamlError) as refused:
        parse(text)
    assert str(refused.value).startswith(line)
    assert "\n" not in str(refused.value)


# (text, the unknown keys named): the nearest known key where one is near, per section.
UNKNOWN = [
    (VERSION + "licence: cc by\n", ['problem.yaml:2: unknown key "licence" (did you mean "license"?)']),
    (
        VERSION + "limits:\n  memroy: 3\n  time_limit: 1\n",
        ['problem.yaml:3: unknown key "limits.memroy" (did you mean "limits.memory"?)'],
    ),
    (
        VERSION + "limits:\n  time_multipliers: {ac_to_tle: 2}\n",
        ['problem.yaml:3: unknown key "limits.time_multipliers.ac_to_tle" (did you mean '],
    ),
    (
        VERSION + "credits:\n  author: A\n",
        ['problem.yaml:3: unknown key "credits.author" (did you mean "credits.authors"?)'],
    ),
    (VERSION + "zzz: 1\n", ['problem.yaml:2: unknown key "zzz"']),
    # The legacy version's keys in a file of that version, or of none.
    ("problem_format_version: legacy\nauthor: A\nlimits:\n  time_multiplier: 5\n", []),
    ("author: A\nlimits:\n  time_limit: 2\n", []),
    (VERSION + "author: A\n", ['problem.yaml:2: unknown key "author" (did you mean "credits.authors"?)']),
]


@pytest.mark.parametrize("text, lines", UNKNOWN)
def test_an_unknown_key_is_named_with_the_nearest_known_one(text: str, lines: list[str]) -> None:
    found = parse(text).unknown
    assert len(found) == len(lines) and all(one.startswith(start) for one, start in zip(found, lines))


def test_unknown_keys_warn_and_under_strict_are_a_failure(capsys: pytest.CaptureFixture[str]) -> None:
    problem = parse(VERSION + "licence: cc by\nmemroy: 3\n")
    assert unknown_keys_heeded(problem) is problem
    assert capsys.readouterr().err.count("warning: problem.yaml:") == 2
    with pytest.raises(Failure) as refused:
        unknown_keys_heeded(problem, strict=True)
    assert (
        refused.value.message
        == 'problem.yaml:2: unknown key "licence" (did you mean "license"?) (and 1 more unknown key)'
    )
    assert refused.value.status == 2


@pytest.mark.parametrize("text, missing", [("", "commandBound"), ("constants:\n  commandBound: 5\n", "poolBound")])
def test_a_problem_folder_needs_both_bounds(text: str, missing: str) -> None:
    with pytest.raises(Failure, match=f"^problem.yaml: constants.{missing} is missing; it holds the problem's bound"):
        parse(text).needed_bounds()
