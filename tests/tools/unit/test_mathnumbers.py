"""Numbers set in a statement's math as judges' statements set them."""

from __future__ import annotations

import pytest

from kitmodules import load

mathnumbers = load("problem.mathnumbers")


@pytest.mark.parametrize(
    "value, math",
    [
        (1, "1"),
        (1000, "1000"),
        (9999, "9999"),
        (10000, "10^{4}"),
        (1000000000, "10^{9}"),
        (200000, "2 \\cdot 10^{5}"),
        (123456, "123\\,456"),
        (1000001, "1\\,000\\,001"),
        (2147483647, "2\\,147\\,483\\,647"),
    ],
)
def test_math_number(value: int, math: str) -> None:
    assert mathnumbers.math_number(value) == math


def test_constants_are_set_as_math_inside_math_only() -> None:
    text = "C is {{commandBound}}: $1 \\le C \\le {{commandBound}}$, $${{poolBound}}$$, {{other}} $x$"
    assert mathnumbers.substitute_in_math(text, {"commandBound": 100000, "poolBound": 3, "name": "n"}) == (
        "C is 100000: $1 \\le C \\le 10^{5}$, $$3$$, {{other}} $x$"
    )
