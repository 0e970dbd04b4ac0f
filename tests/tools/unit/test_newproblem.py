"""new-problem: the script's sections, the statement's numbers, problem.yaml, and the folder written whole."""

from __future__ import annotations

import json
import os
import re
import subprocess
import uuid
from pathlib import Path
from typing import Any

import pytest

from kitmodules import TOOLS, load

ScriptError = load("testset.script").ScriptError
read_script = load("testset.script").read_script
Failure = load("common.failure").Failure

newproblem = load("problem.newproblem")
problemyaml = load("common.problemyaml")
problemfolder = load("problem.layout")
statementskeleton = load("problem.statementskeleton")
streamformat = load("common.streamformat")
PROJECT = os.path.dirname(TOOLS)
LIMITS = streamformat.stream_limits()

# --- the script: sections, and make-tests' line rules ----------------------------------------

# (script, samples, secrets): each line as (script line, words).
SECTION_CASES = [
    (b"6 2\n9 3\n", [], [(1, ("6", "2")), (2, ("9", "3"))]),
    (b"# sample\n6 2\n\n9 3\n# secret\n1 1\n", [(2, ("6", "2")), (4, ("9", "3"))], [(6, ("1", "1"))]),
    (b"1 1\n# sample\n6 2\n", [(3, ("6", "2"))], [(1, ("1", "1"))]),
    (b"# sample\n6 2\n# secret\n1 1\n#sample\n9 3", [(2, ("6", "2")), (6, ("9", "3"))], [(4, ("1", "1"))]),
    (b" \t#\tsample \n6\t2  x\n", [(2, ("6", "2", "x"))], []),
    # Comments that only look like markers.
    (
        b"# samples\n1 1\n# Sample\n2 2\n# sample tests\n3 3\n## sample\n4 4\n# sample\r\n5 5\n",
        [],
        [(2, ("1", "1")), (4, ("2", "2")), (6, ("3", "3")), (8, ("4", "4")), (10, ("5", "5"))],
    ),
    (b"# sample\n# only comments\n", [], []),
    (b"", [], []),
]


@pytest.mark.parametrize("data, samples, secrets", SECTION_CASES)
def test_script_sections(data: bytes, samples: list[Any], secrets: list[Any]) -> None:
    script = problemfolder.split_sections(data)
    assert [(s.number, s.words) for s in script.samples] == samples
    assert [(s.number, s.words) for s in script.secrets] == secrets
    assert {s.section for s in script.samples} <= {"sample"} and {s.section for s in script.secrets} <= {"secret"}


REFUSED_CASES = [
    (b"6 2\r\n", 1, "line 1 holds a carriage return"),
    (b"# sample\n6 '2'\n", 2, "line 2 holds a quote"),
    (b"1 1\n6 2 a`b\n", 2, "line 2 holds a quote"),
    (b"6 2 \x01\n", 1, "line 1 holds the control character \\x01"),
    (b"\n\n6 2\x7f\n", 3, "line 3 holds the control character \\x7F"),
]


@pytest.mark.parametrize("data, line, start", REFUSED_CASES)
def test_script_refuses_what_a_shell_would_read_otherwise(data: bytes, line: int, start: str) -> None:
    with pytest.raises(ScriptError) as refused:
        problemfolder.split_sections(data)
    assert refused.value.line == line
    assert str(refused.value) == f"{start}; arguments are plain words separated by spaces or tabs"


@pytest.mark.parametrize(
    "data",
    [case[0] for case in SECTION_CASES]
    + [case[0] for case in REFUSED_CASES]
    + [b"# a comment with a quote ' and \x01\n6 2\n", b"\xff\xfe 1\n"],
)
def test_script_lines_are_make_tests_lines(data: bytes, tmp_path: Path) -> None:
    path = tmp_path / "script"
    path.write_bytes(data)
    try:
        script = problemfolder.split_sections(data)
    except ScriptError as refused:
        with pytest.raises(Failure) as stopped:
            read_script(str(path))
        assert stopped.value.message == f"{path}: {refused}"
        return
    lines = sorted(script.samples + script.secrets, key=lambda s: s.number)
    assert [(s.number, s.words) for s in read_script(str(path))] == [(s.number, s.words) for s in lines]


def test_starter_script_has_the_usual_samples_within_the_statements_bounds() -> None:
    script = problemfolder.split_sections(newproblem.test_script().encode())
    assert [s.words for s in script.samples] == [("6", "2"), ("9", "3")]
    assert script.secrets
    for line in script.samples + script.secrets:
        bounds = line.checked_bounds(None)  # a shape line's C and B, a generator line's bounds
        assert bounds.commands <= LIMITS.default_command_bound and bounds.pool <= LIMITS.default_pool_bound


# --- the statement and the stream's README state the validator's numbers --------------------


def test_limits_come_from_the_validators_report_alone() -> None:
    reported = "maxValue=777777\nmaxValuesPerChange=55\ndefaultCommandBound=4321\ndefaultPoolBound=98765\n"
    limits = streamformat.parse_limits(reported + "largestBound=2147483647\nlongestShownToken=40\n")
    text = statementskeleton.statement(limits)
    for number in ("$1 \\le v \\le 777\\,777$", "$1 \\le k \\le 55$"):
        assert number in text
    for default in ("10^{9}", "10^{5}", "le 100$", "1000"):
        assert default not in text
    yaml = newproblem.problem_yaml("p", "u", limits)
    assert "  commandBound: 4321\n  poolBound: 98765\n" in yaml


@pytest.mark.parametrize(
    "report, fault",
    [
        ("maxValue=1\n", "no maxValuesPerChange"),
        (
            "maxValue=1\nmaxValuesPerChange=x\ndefaultCommandBound=1\ndefaultPoolBound=1\nlargestBound=1\n"
            "longestShownToken=1\n",
            "not the lines maxValue maxValuesPerChange",
        ),
    ],
)
def test_a_report_without_a_limit_is_refused(report: str, fault: str) -> None:
    with pytest.raises(ValueError, match=fault):
        streamformat.parse_limits(report)


def test_the_statement_names_the_bounds_by_problem_yamls_constants() -> None:
    text = statementskeleton.statement(LIMITS)
    assert "| commands $C$ | $1 \\le C \\le {{commandBound}}$ |" in text
    assert "| values in the set at once | at most ${{poolBound}}$ |" in text
    assert "| commands $C$ | $1 \\le C \\le 6$ |" in statementskeleton.statement(LIMITS, 6, 2)
    assert "| values in the set at once | at most $2 \\cdot 10^{5}$ |" in statementskeleton.statement(LIMITS, 6, 200000)


def test_table_rows_stay_within_72_characters() -> None:
    # A longer row makes pandoc's LaTeX use columns that problemtools' class refuses.
    big = streamformat.StreamLimits(*[2147483647] * 6)
    for text in (statementskeleton.statement(big, 2147483647, 2147483647), statementskeleton.statement(LIMITS)):
        rows = [line for line in text.splitlines() if line.startswith("|")]
        assert rows and max(len(row) for row in rows) <= 72


def test_the_readme_table_is_the_limits_table() -> None:
    readme = Path(PROJECT, "stream", "README.md").read_text(encoding="utf-8")
    section = readme.split("\n## The stream's limits\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("|")]
    assert "\n".join(rows) + "\n" == statementskeleton.markdown_table(statementskeleton.limits_table(LIMITS))


def test_skeleton_marker() -> None:
    text = statementskeleton.statement(LIMITS)
    assert problemfolder.is_untouched_skeleton(text)
    assert not problemfolder.is_untouched_skeleton(text.replace(problemfolder.SKELETON_MARKER, "Once upon a time."))


# --- problem.yaml ----------------------------------------------------------------------------


def test_problem_yaml_fields() -> None:
    text = newproblem.problem_yaml("intset", "0b9a3d4e-5f60-4718-8a9b-0c1d2e3f4a5b", LIMITS)
    assert problemyaml.parse(text).unknown == ()  # the format's keys only, each value as it must be
    for line in [
        'problem_format_version: "2025-09"',
        'name: "intset"',
        'uuid: "0b9a3d4e-5f60-4718-8a9b-0c1d2e3f4a5b"',
        "license: unknown",
        "limits:",
        "  time_multipliers:",
        "    ac_to_time_limit: 2.0",
        "    time_limit_to_tle: 1.5",
        "  time_resolution: 1.0",
        "  memory: 256",
        "constants:",
        "  commandBound: 1000",
        "  poolBound: 100000",
        "# credits:",
        "# rights_owner: Full Name or organisation",
        "  # time_limit: 2.0",
    ]:
        assert line in text.splitlines()
    assert not re.search(r"^\s*time_limit:", text, re.M)


def test_a_packaged_problem_yaml_says_nothing_untrue_beside_its_time_limit() -> None:
    text = newproblem.problem_yaml("intset", "u", LIMITS)
    assert problemfolder.TIME_RULE_COMMENT in text and problemfolder.with_agreeing_comments(text) == text
    # A folder made before the wording changed reads as a new one's once packaged.
    earlier = text.replace(problemfolder.TIME_RULE_COMMENT, "# No fixed time limit: the judge takes")
    assert problemfolder.with_agreeing_comments(earlier) == text


@pytest.mark.parametrize("name", ["intset", "Integer Set", 'the "set"', "back\\slash", "Ölmengen: ein Satz #1"])
def test_a_name_is_one_quoted_yaml_string(name: str) -> None:
    assert newproblem.name_problem(name) is None
    line = next(line for line in newproblem.problem_yaml(name, "u", LIMITS).splitlines() if line.startswith("name: "))
    assert json.loads(line[len("name: ") :]) == name  # these escapes mean the same in YAML and JSON


@pytest.mark.parametrize("name", ["", "  ", "a\nb", "a\rb", "a\u2028b", "tab\there", "\udcff"])
def test_a_name_that_is_not_one_line_of_text_is_refused(name: str) -> None:
    assert newproblem.name_problem(name) is not None


# --- the folder --------------------------------------------------------------------------------


def uuid_of(folder: Path) -> str:
    match = re.search(r'^uuid: "([^"]+)"$', (folder / "problem.yaml").read_text(), re.M)
    assert match
    return match.group(1)


def test_two_folders_have_two_uuids(tmp_path: Path) -> None:
    assert newproblem.main([str(tmp_path / "a")]) == 0
    assert newproblem.main([str(tmp_path / "b")]) == 0
    first, second = uuid_of(tmp_path / "a"), uuid_of(tmp_path / "b")
    assert first != second
    assert uuid.UUID(first).version == uuid.UUID(second).version == 4


def test_the_folders_layout(tmp_path: Path) -> None:
    target = tmp_path / "intset"
    target.mkdir()  # an empty folder is taken
    assert newproblem.main(["--name", "Integer Set", str(target)]) == 0
    assert 'name: "Integer Set"' in (target / "problem.yaml").read_text()
    files = {str(p.relative_to(target)) for p in target.rglob("*") if p.is_file()}
    assert files == {
        "problem.yaml",
        "statement/problem.en.md",
        "tests.txt",
        "README.md",
        ".gitignore",
        "submissions/accepted/orderedSet.cpp",
        "submissions/accepted/OrderedSet.java",
        "submissions/accepted/presentValues.py",
    } | {
        f"submissions/{verdict}/.gitkeep"
        for verdict in ("wrong_answer", "time_limit_exceeded", "run_time_error", "brute_force", "rejected")
    }
    for source in problemfolder.ACCEPTED_SOURCES:
        assert (target / source).read_bytes() == Path(PROJECT, source).read_bytes()
    assert os.stat(target).st_mode & 0o777 == 0o777 & ~current_umask()


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def unusable_folder(tmp_path: Path) -> list[tuple[str, str]]:
    (tmp_path / "full").mkdir()
    (tmp_path / "full" / "notes").write_text("mine")
    (tmp_path / "file").write_text("mine")
    return [
        ("full", "exists and is not empty"),
        ("file", "exists and is not a folder"),
        ("missing/x", "does not exist; new-problem makes DIR, not its parents"),
    ]


def test_an_unusable_folder_is_refused_and_left_alone(tmp_path: Path, capsys: pytest.CaptureFixture[str]) -> None:
    for name, message in unusable_folder(tmp_path):
        before = sorted(str(p) for p in tmp_path.rglob("*"))
        assert newproblem.main([str(tmp_path / name)]) == 2
        err = capsys.readouterr().err
        assert err.startswith("new-problem: ") and message in err and err.count("\n") == 1, name
        assert sorted(str(p) for p in tmp_path.rglob("*")) == before
    assert (tmp_path / "full" / "notes").read_text() == "mine"


@pytest.mark.parametrize("step", ["makedirs", "rename"])
def test_nothing_is_left_behind_on_failure(
    step: str, tmp_path: Path, monkeypatch: pytest.MonkeyPatch, capsys: pytest.CaptureFixture[str]
) -> None:
    def refuse(*_args: object, **_kwargs: object) -> None:
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(newproblem.os, step, refuse)
    assert newproblem.main([str(tmp_path / "intset")]) == 2
    assert "No space left on device" in capsys.readouterr().err
    assert list(tmp_path.iterdir()) == []


def test_the_command_twice(tmp_path: Path) -> None:
    runs = [
        subprocess.run([os.path.join(TOOLS, "new-problem"), name], cwd=tmp_path, capture_output=True, text=True)
        for name in ("one", "two")
    ]
    assert [(run.returncode, run.stderr) for run in runs] == [(0, ""), (0, "")]
    assert uuid_of(tmp_path / "one") != uuid_of(tmp_path / "two")
    assert runs[0].stdout.startswith(f"wrote one: problem.yaml (uuid {uuid_of(tmp_path / 'one')})")
    again = subprocess.run([os.path.join(TOOLS, "new-problem"), "one"], cwd=tmp_path, capture_output=True, text=True)
    assert (again.returncode, again.stdout) == (2, "")
    assert again.stderr == "new-problem: one exists and is not empty; new-problem writes a new folder only\n"
