"""The problem's bounds: substituted, and held to a test's figures."""

from __future__ import annotations

from typing import Optional

import pytest

from kitmodules import load

problembounds = load("common.problembounds")
BOUNDS = problembounds.Bounds(1000, 100000)


@pytest.mark.parametrize(
    "text, shown",
    [
        ("C in 1..{{commandBound}}, set 0..{{poolBound}}", "C in 1..20000, set 0..3"),
        ("{{unknown}} and {{ commandBound }} stay", "{{unknown}} and {{ commandBound }} stay"),
        ("{{flag}} {{ratio}} {{word}}", "true 0.5 x y"),
    ],
)
def test_substitute(text: str, shown: str) -> None:
    constants = {"commandBound": 20000, "poolBound": 3, "flag": True, "ratio": 0.5, "word": "x y"}
    assert problembounds.substitute(text, constants) == shown


@pytest.mark.parametrize(
    "commands, largest_set, fault",
    [
        (1000, 100000, None),
        (1001, 5, "the test has 1001 commands, more than commandBound 1000"),
        (3, 100001, "the test holds 100001 values in the set at once, more than poolBound 100000"),
    ],
)
def test_bounds_broken(commands: int, largest_set: int, fault: Optional[str]) -> None:
    why = problembounds.bounds_broken("tests.txt line 4", commands, largest_set, BOUNDS)
    assert why == (None if fault is None else f"tests.txt line 4: {fault} (problem.yaml's constants)")
