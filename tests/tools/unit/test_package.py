"""make-package's logic: the invalid inputs it picks, the bounds and names it derives, problem.yaml's checks,
the error line of a packaged program that fails."""

from __future__ import annotations

import json
import re
from pathlib import Path

import pytest

from kitmodules import load

output = load("common.output")
package = load("package.makepackage")
packagechecks = load("package.checks")
packagedata = load("package.data")
packagefailure = load("common.failure")
packagesource = load("package.source")
problemyaml = load("common.problemyaml")
yamlfiles = load("common.yamlfiles")
brokenstreams = load("package.brokenstreams")

# (two faults, whether they are one kind of rule)
KIND_CASES = [
    ('line 1: expected the command count, found "three"', 'line 1: expected the command count, found "+3"', True),
    ("line 3: value 0 is not in 1..1000000000", "line 3: value 8888888888... is not in 1..1000000000", True),
    ('line 1: leading zero in "03"', 'line 1: leading zero in "0000000000"...', True),
    ('line 8: text after the last command: "in"', 'line 3: text after the last command: "\\x80\\x80"...', True),
    ('line 2: unknown command word "IN"', 'line 2: unknown command word "wwww"...', True),
    ('line 2: value count 0 of "in" is not in 1..2', 'line 4: value count 2 of "out" is not in 1..1', False),
    ('line 2: "out" with the set empty', 'line 4: "in" with the set full (2 values, the bound is 2)', False),
    ("line 5: text after the last command: a line end", 'line 8: text after the last command: "in"', False),
    ("line 1: expected a line end after the command count, found a space", 'line 1: ... found "\\x0Dreport"', False),
]


@pytest.mark.parametrize("one, other, same", KIND_CASES)
def test_rule_kinds(one: str, other: str, same: bool) -> None:
    assert (packagedata.rule_kind(one) == packagedata.rule_kind(other)) == same


def test_one_invalid_input_per_kind_of_rule_with_a_name_the_format_allows() -> None:
    cases = brokenstreams.read()
    chosen = packagedata.invalid_inputs(cases)
    kinds = [packagedata.rule_kind(case.fault) for _, case in chosen]
    assert len(kinds) == len(set(kinds)) == len({packagedata.rule_kind(case.fault) for case in cases})
    for name, _ in chosen:
        assert re.fullmatch(r"[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}", name + ".yaml"), name
    # The first of each kind in the table's order, so that the simplest stream stands for its rule.
    assert [case.rule for _, case in chosen][:3] == ["empty stream", "count not a number", "leading zero"]


@pytest.mark.parametrize(
    "folder, out",
    [
        ("intset", "intset/package/intset"),
        ("/p/Int-Set_2", "/p/Int-Set_2/package/intset2"),
        ("__", "__/package/problem"),
    ],
)
def test_default_out_is_a_package_name(folder: str, out: str) -> None:
    assert package.default_out(folder) == out


UUID = "0b9a3d4e-5f60-4718-8a9b-0c1d2e3f4a5b"
METADATA_CASES = [
    ({"problem_format_version": "2025-09", "name": "x", "uuid": UUID, "license": "cc0", "credits": "A B"}, None, []),
    ({"problem_format_version": "2025-09", "name": "x", "uuid": UUID, "license": "cc by", "source": "C 1"}, None, []),
    ({"problem_format_version": "2025-09", "name": "x", "uuid": UUID, "license": "public domain"}, None, []),
    ({"problem_format_version": "2025-09", "name": "x", "uuid": UUID}, None, ['license is "unknown"']),
    (
        {
            "problem_format_version": "2023-07",
            "name": "x",
            "uuid": UUID,
            "license": "cc0",
            "rights_owner": "A B",
            "limits": {"time_limit": 2},
        },
        2.0,
        ["problem_format_version is not '2025-09'"],
    ),
]


@pytest.mark.parametrize("data, time_limit, warnings", METADATA_CASES)
def test_problem_metadata(data: dict[str, object], time_limit: float | None, warnings: list[str]) -> None:
    problem = problemyaml.parse(yamlfiles.dump(data))
    found = packagesource.package_metadata(problem)
    assert problem.timing.time_limit == time_limit
    assert len(found) == len(warnings) and all(w in f for w, f in zip(warnings, found))


@pytest.mark.parametrize(
    "data, fault",
    [
        ({"name": "x"}, "no uuid"),
        ({"name": "x", "uuid": ""}, "no uuid"),
        ({"uuid": UUID}, "no name"),
        ({"name": "x", "uuid": UUID, "license": "cc by"}, 'license "cc by" needs a rights owner'),
        ({"name": "x", "uuid": UUID, "license": "cc0", "credits": {"testers": "T"}}, "needs a rights owner"),
    ],
)
def test_problem_metadata_refuses(data: object, fault: str) -> None:
    with pytest.raises(packagefailure.Failure) as refused:
        packagesource.package_metadata(problemyaml.parse(yamlfiles.dump(data)))
    assert fault in refused.value.message


def test_a_packaged_program_that_fails_is_named_with_its_status_and_first_error_line() -> None:
    def said(status: str, why: str) -> str:
        return f"the validator {status}{why} (on 01.in)"

    packagechecks.run_or_fail(["sh", "-c", "echo fine >&2; exit 42"], said, 42)
    with pytest.raises(packagefailure.Failure) as refused:
        packagechecks.run_or_fail(["sh", "-c", "printf 'line 2: bad\\nmore\\n' >&2; exit 3"], said, 42)
    assert refused.value.message == f"the validator {output.status_text(3)}: line 2: bad (on 01.in)"
    assert refused.value.status == output.FAILED
    with pytest.raises(packagefailure.Failure) as silent:
        packagechecks.run_or_fail(["sh", "-c", "exit 1"], said)
    assert silent.value.message == f"the validator {output.status_text(1)} (on 01.in)"


packagefolder = load("package.outfolder")


def test_a_marker_beside_a_new_folder_of_the_same_inode_claims_nothing(tmp_path: Path) -> None:
    out = tmp_path / "intset"
    out.mkdir()
    (out / "notes").write_text("mine\n")
    marker = {"folder": packagefolder.folder_identity(str(out)), "files": {"problem.yaml": [3, "ab"]}}
    (tmp_path / ".intset.make-package").write_text(json.dumps(marker))
    with pytest.raises(packagefailure.Failure) as refused:
        packagefolder.owned_or_absent(str(out), str(out) + ".zip")
    assert "is not a package that make-package wrote" in refused.value.message


judgelanguages = load("package.judgelanguages")
packageformat = load("common.packageformat")


@pytest.mark.parametrize(
    "layout, path, warned",
    [
        ("legacy", "submissions/accepted/ledger.kt", "DOMjudge's default languages refuse Kotlin submissions"),
        ("legacy", "submissions/accepted/fast.C", "DOMjudge's default languages take no .C file"),
        ("legacy", "submissions/accepted/fast.cc", None),
        ("legacy", "submissions/wrong_answer/slow.py3", None),
        ("2025-09", "submissions/accepted/ledger.kt", None),
        ("2025-09", "submissions/accepted/fast.C", None),
    ],
)
def test_a_submission_a_target_judge_refuses_by_default_is_named(layout: str, path: str, warned: str | None) -> None:
    found = judgelanguages.language_warnings(packageformat.LAYOUTS[layout], [path])
    if warned is None:
        assert found == []
    else:
        assert len(found) == 1 and found[0].startswith(f"{path}: {warned}") and "tools/README.md" in found[0]


def test_every_ending_the_kit_judges_has_a_language_in_every_judges_table() -> None:
    languages = load("common.languages")
    for judge in judgelanguages.JUDGES:
        assert {language.name for language in judge.languages} == {language.name for language in languages.table()}
