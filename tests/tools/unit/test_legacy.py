"""The legacy package's pure parts: problem.yaml in legacy keys, the limits line, the samples appended."""

from __future__ import annotations

from typing import Any

import pytest

from kitmodules import load

legacy = load("package.legacy")
statementrender = load("package.statementrender")
yamlfiles = load("common.yamlfiles")

PROBLEM = {
    "problem_format_version": "2025-09",
    "name": {"en": "Tickets", "de": "Karten"},
    "uuid": "u",
    "credits": {"authors": ["Ann <ann@example.com>", {"name": "Bo"}], "testers": "Cy"},
    "source": {"name": "Cup 2025", "url": "https://cup.example"},
    "license": "cc by",
    "rights_owner": "Ann",
    "limits": {"time_multipliers": {"ac_to_time_limit": 3}, "memory": 512, "time_limit": 2.0},
    "keywords": ["sets", "data structures"],
    "constants": {"commandBound": 5},
}


@pytest.mark.parametrize(
    "problem, expected",
    [
        (
            PROBLEM,
            {
                "name": "Tickets",
                "uuid": "u",
                "author": "Ann <ann@example.com>, Bo",
                "source": "Cup 2025",
                "source_url": "https://cup.example",
                "license": "cc by",
                "rights_owner": "Ann",
                "limits": {"time_multiplier": 3, "time_safety_margin": 1.5, "memory": 512},
                "keywords": "sets data structures",
            },
        ),
        (
            {"name": "Plain", "uuid": "u", "source": "Cup"},
            {
                "name": "Plain",
                "uuid": "u",
                "source": "Cup",
                "license": "unknown",
                "limits": {"time_multiplier": 2.0, "time_safety_margin": 1.5},
            },
        ),
    ],
)
def test_problem_yaml_in_legacy_keys(problem: dict[str, Any], expected: dict[str, Any]) -> None:
    text = legacy.legacy_problem_yaml(problem, 2.0).decode()
    assert text.startswith("# The time limit: 2 s (DOMjudge reads it from .timelimit).\n")
    assert yamlfiles.load(text, "problem.yaml") == expected


@pytest.mark.parametrize(
    "limits, seconds, line",
    [
        ({}, 1.0, "Time limit: 1 second. Memory limit: 256 MiB."),
        ({"memory": 1024}, 2.5, "Time limit: 2.5 seconds. Memory limit: 1024 MiB."),
    ],
)
def test_the_limits_under_the_name(limits: dict[str, Any], seconds: float, line: str) -> None:
    assert legacy.limits_line({"limits": limits}, seconds) == line


def test_samples_are_appended_in_order() -> None:
    text = statementrender.with_samples("Story.\n\n", [(b"1\nreport 0\n", b"0\n"), (b"2\n", b"1 5\n")])
    assert text == (
        "Story.\n\n::: sample\n\n## Sample Input 1\n\n```\n1\nreport 0\n```\n\n## Sample Output 1\n\n```\n0\n```\n"
        "\n:::\n\n::: sample\n\n## Sample Input 2\n\n```\n2\n```\n\n## Sample Output 2\n\n```\n1 5\n```\n\n:::\n"
    )
