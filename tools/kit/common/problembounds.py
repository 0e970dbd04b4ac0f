"""The problem's bounds: problem.yaml's constants commandBound and poolBound, their one home
(kit.common.problemyaml reads them).

The statement names them as {{commandBound}} and {{poolBound}}, the package's validator runs with
them, and every made test is held to them by its figures (its command count and its largest set),
whatever kind of line made it.
"""

from __future__ import annotations

import dataclasses
import re
from typing import Any, Mapping, Optional, Sequence

from kit.common import yamlfiles
from kit.common.packageformat import PROBLEM_YAML

COMMAND_BOUND = "commandBound"
POOL_BOUND = "poolBound"

_SEQUENCE = re.compile(r"\{\{([a-zA-Z_][a-zA-Z0-9_]*)\}\}")


class TestsOutOfBounds(Exception):
    """Made tests that break the problem's bounds: one line each, naming its script line."""

    def __init__(self, lines: list[str]) -> None:
        super().__init__(lines[0])
        self.lines = lines


@dataclasses.dataclass(frozen=True)
class Bounds:
    commands: int  # a test holds 1..commands commands
    pool: int  # and at most pool values in the set at once

    def validator_args(self) -> list[str]:
        return [str(self.commands), str(self.pool)]


def substitute(text: str, constants: Mapping[str, yamlfiles.Value]) -> str:
    """text with each {{name}} of a defined constant replaced by its value; others stay."""

    def value(match: re.Match[str]) -> str:
        name = match.group(1)
        if name not in constants:
            return match.group(0)
        shown = constants[name]
        return str(shown).lower() if isinstance(shown, bool) else str(shown)

    return _SEQUENCE.sub(value, text)


PROBLEMS_BOUNDS = f"{PROBLEM_YAML}'s constants"  # where the bounds a test breaks come from


def bounds_broken(
    where: str, commands: int, largest_set: int, bounds: Bounds, whose: str = PROBLEMS_BOUNDS
) -> Optional[str]:
    """Why a made test breaks the bounds (where names its line, whose the bounds: a group's), or
    None. The figures are those make-tests records of every test it makes."""
    if commands > bounds.commands:
        return f"{where}: the test has {commands} commands, more than {COMMAND_BOUND} {bounds.commands} ({whose})"
    if largest_set > bounds.pool:
        return (
            f"{where}: the test holds {largest_set} values in the set at once, more than "
            f"{POOL_BOUND} {bounds.pool} ({whose})"
        )
    return None


def broken_records(
    records: Sequence[Mapping[str, Any]], bounds: Bounds, script_name: str, whose: str = PROBLEMS_BOUNDS
) -> list[str]:
    """Why each of make-tests' records breaks the bounds, one line each, naming its script line."""
    found = []
    for record in records:
        where = f"{script_name} line {record['line']}"
        why = bounds_broken(where, record["commands"], record["largest_set"], bounds, whose)
        if why is not None:
            found.append(why)
    return found
