"""A problem folder's tests lie in tests/ and are named as its package names them, from tests.txt's
sections and groups."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from kit.common.failure import Failure
from kit.testset.testfolder import read_test_folder


def problem_folder(root: Path, script: str, names: list[str]) -> str:
    (root / "problem.yaml").write_text("name: x\n")
    (root / "tests.txt").write_text(script)
    made = root / "tests"
    made.mkdir()
    for name in names:
        (made / name).parent.mkdir(parents=True, exist_ok=True)
        (made / name).write_text("1\nreport 0\n")
        (made / f"{name}.a").write_text("0\n")
    return str(root)


@pytest.mark.parametrize(
    "script, names",
    [
        ("6 2\n7 3\n", ["secret/01", "secret/02"]),  # no marker: every line is secret
        (
            "# sample\n7 3 s\n1 1\n\n# secret\n6 2\n300 40 seed\nfile hand/max.in\n",
            ["sample/01", "sample/02", "secret/01", "secret/02", "secret/03"],
        ),
        ("6 2\n# sample\n7 3\n#  secret \n8 4\n", ["sample/01", "secret/01", "secret/02"]),
        (
            "# sample\n7 3\n# group small commandBound=10\n6 2\n6 3\n#\tgroup large\n9 9\n",
            ["sample/01", "secret/large/01", "secret/small/01", "secret/small/02"],
        ),
    ],
)
def test_each_part_is_numbered_in_its_own_order(tmp_path: Path, script: str, names: list[str]) -> None:
    folder = read_test_folder(problem_folder(tmp_path, script, names))
    assert [test.name for test in folder.tests] == [test.rule_name for test in folder.tests] == names
    assert [test.path for test in folder.tests] == [os.path.join(str(tmp_path), "tests", name) for name in names]
    assert [test.group for test in folder.tests] == [
        name.split("/")[1] if name.count("/") == 2 else None for name in names
    ]
    assert [(group.name, group.commands) for group in folder.groups] == (
        [("small", 10), ("large", None)] if "group" in script else []
    )


@pytest.mark.parametrize(
    "script, names, refused",
    [
        ("6 2\n7 3\n8 4\n", ["secret/01", "secret/02"], "holds 2 tests, tests.txt 3: make them again"),
        # An older kit's tests/, numbered through the script: made again, never misnamed.
        ("# sample\n6 2\n# secret\n7 3\n", ["01", "02"], "holds its tests under other names than tests.txt gives"),
    ],
)
def test_tests_made_from_another_script_are_refused(
    tmp_path: Path, script: str, names: list[str], refused: str
) -> None:
    folder = problem_folder(tmp_path, script, names)
    with pytest.raises(Failure, match=f"^{os.path.join(folder, 'tests')} {refused}"):
        read_test_folder(folder)


def test_a_problems_tests_folder_alone_keeps_its_names(tmp_path: Path) -> None:
    tests = os.path.join(
        problem_folder(tmp_path, "# group a\n6 2\n# sample\n7 3\n", ["secret/a/01", "sample/01"]), "tests"
    )
    assert [(test.name, test.rule_name) for test in read_test_folder(tests).tests] == [
        ("sample/01", "sample/01"),
        ("secret/a/01", "secret/a/01"),
    ]
