"""limits.time_limit written into a kept problem.yaml: the setter's comments, order and layout stay."""

from __future__ import annotations

from fractions import Fraction

import pytest

from kitmodules import load

timelimitfile = load("judging.timelimitfile")

KEPT = """\
# the setter's note
name: "x"  # the name
limits:
  memory: 256 # MiB
{limit}

# the bounds
constants:
  commandBound: 1000
"""

CASES = [
    # (problem.yaml, what it becomes)
    (
        KEPT.replace("{limit}\n", ""),
        KEPT.format(limit="  time_limit: 1.5 # chosen by run-solutions: WHY"),
    ),
    (
        KEPT.format(limit="  time_limit: 3 # chosen by run-solutions: before"),
        KEPT.format(limit="  time_limit: 1.5 # chosen by run-solutions: WHY"),
    ),
    ('name: "x"\n', 'name: "x"\nlimits:\n  time_limit: 1.5  # chosen by run-solutions: WHY\n'),
]


@pytest.mark.parametrize("before, after", CASES)
def test_the_limit_is_written_and_all_else_kept(before: str, after: str) -> None:
    assert timelimitfile.with_time_limit(before, Fraction(3, 2), "WHY") == after


@pytest.mark.parametrize("before", [before for before, _ in CASES])
def test_a_second_run_changes_nothing(before: str) -> None:
    # the same limit again: the file as it is, comment and all; another limit: the line's layout kept
    once = timelimitfile.with_time_limit(before, Fraction(3, 2), "WHY")
    assert timelimitfile.with_time_limit(once, Fraction(3, 2), "other figures") == once
    twice = timelimitfile.with_time_limit(timelimitfile.with_time_limit(once, Fraction(2), "A"), Fraction(3, 2), "WHY")
    assert twice == once


@pytest.mark.parametrize("text, fault", [("- a\n", "expected a mapping"), ("limits: 3\n", "limits must be a mapping")])
def test_a_problem_yaml_it_cannot_write_into(text: str, fault: str) -> None:
    with pytest.raises(timelimitfile.TimeLimitFileError, match=fault):
        timelimitfile.with_time_limit(text, Fraction(1), "WHY")
