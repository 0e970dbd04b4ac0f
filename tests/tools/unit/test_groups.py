"""Test groups of a problem's script: `# group NAME [BOUND=VALUE ...]` markers, the names their
tests take, the bounds they narrow, and the one-line refusals of a wrong marker."""

from __future__ import annotations

import pytest

from kit.common.failure import Failure
from kit.common.problembounds import Bounds
from kit.testset.script import ScriptError, check_groups, named, sectioned

PROBLEM = Bounds(500000, 200000)
SCRIPT = b"""# sample
6 2
# group small commandBound=1000
6 2 a
# a comment is no marker
6 2 b
#  group\tlarge
shape ascending 500000 200000
"""


def test_a_group_names_its_tests_and_narrows_their_bounds() -> None:
    lines = named(sectioned(SCRIPT))
    assert [line.name for line in lines] == ["sample/01", "secret/small/01", "secret/small/02", "secret/large/01"]
    assert [line.group.name if line.group else None for line in lines] == [None, "small", "small", "large"]
    # A group's tests are validated with its bounds; a line's own bounds still make its test.
    assert [line.checked_bounds(PROBLEM) for line in lines] == [
        PROBLEM,
        Bounds(1000, 200000),
        Bounds(1000, 200000),
        PROBLEM,
    ]
    assert lines[1].making_bounds(PROBLEM) == Bounds(6, 2)
    check_groups("tests.txt", lines, PROBLEM)
    with pytest.raises(
        Failure, match=r"^tests.txt: line 3 \(group small\): commandBound=1000 is above the problem's 999;"
    ):
        check_groups("tests.txt", lines, Bounds(999, 200000))


@pytest.mark.parametrize(
    "script, refused",
    [
        (b"# group\n6 2\n", "line 1 names no group: a group's marker is # group NAME [commandBound=N] [poolBound=N]"),
        (b"# group commandBound=5\n6 2\n", "line 1 names no group"),
        (b"# group a/b\n6 2\n", 'line 1 names the group a/b: a group\'s name is letters, digits, "_" and "-"'),
        (b"# group a size=3\n6 2\n", "line 1 (group a): size is no bound of a group"),
        (
            b"# group a commandBound=1e3\n6 2\n",
            "line 1 (group a): commandBound=1e3 is not a whole number of at least 1",
        ),
        (b"# group a poolBound=0\n6 2\n", "line 1 (group a): poolBound=0 is not a whole number of at least 1"),
        (b"# group a poolBound=5 poolBound=6\n6 2\n", "line 1 (group a): poolBound is named twice"),
        (b"# group a\n# group b\n6 2\n", "line 1 starts the group a, which holds no test line"),
        (b"# sample\n6 2\n# group a\n# sample\n7 3\n", "line 3 starts the group a, which holds no test line"),
        (b"# group a\n6 2\n# group a\n7 3\n", "line 3 names the group a again (line 1)"),
        (b"6 2\n# group a\n7 3\n", "line 1 (6 2) is a secret test outside any group"),
        (b"# group a\n6 2\n# secret\n7 3\n", "line 4 (7 3) is a secret test outside any group"),
    ],
)
def test_a_wrong_marker_is_one_clear_refusal(script: bytes, refused: str) -> None:
    with pytest.raises(ScriptError) as raised:
        sectioned(script)
    assert str(raised.value).startswith(refused)
