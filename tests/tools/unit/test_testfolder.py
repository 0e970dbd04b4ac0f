"""A problem folder's tests are named as its package names them, from tests.txt's sections."""

from __future__ import annotations

import os
from pathlib import Path

import pytest

from kit.common.failure import Failure
from kit.testset.testfolder import read_test_folder


def problem_folder(root: Path, script: str, count: int) -> str:
    (root / "problem.yaml").write_text("name: x\n")
    (root / "tests.txt").write_text(script)
    made = root / "tests"
    made.mkdir()
    for number in range(1, count + 1):
        (made / f"{number:02}").write_text("1\nreport 0\n")
        (made / f"{number:02}.a").write_text("0\n")
    return str(root)


@pytest.mark.parametrize(
    "script, keys",
    [
        ("6 2\n7 3\n", ["secret/01", "secret/02"]),  # no marker: every line is secret
        (
            "# sample\n7 3 s\n1 1\n\n# secret\n6 2\n300 40 seed\nfile hand/max.in\n",
            ["sample/01", "sample/02", "secret/01", "secret/02", "secret/03"],
        ),
        ("6 2\n# sample\n7 3\n#  secret \n8 4\n", ["secret/01", "sample/01", "secret/02"]),
    ],
)
def test_each_section_is_numbered_in_its_own_order(tmp_path: Path, script: str, keys: list[str]) -> None:
    folder = read_test_folder(problem_folder(tmp_path, script, len(keys)))
    assert [test.rule_name for test in folder.tests] == keys
    assert [test.name for test in folder.tests] == [f"{n:02}" for n in range(1, len(keys) + 1)]


def test_tests_made_from_another_script_are_refused(tmp_path: Path) -> None:
    folder = problem_folder(tmp_path, "6 2\n7 3\n8 4\n", 2)
    with pytest.raises(Failure, match=f"^{os.path.join(folder, 'tests')} holds 2 tests, tests.txt 3: make them again"):
        read_test_folder(folder)
