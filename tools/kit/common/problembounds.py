"""The problem's bounds: problem.yaml's constants commandBound and poolBound, their one home.

The statement names them as {{commandBound}} and {{poolBound}}, the package's validator runs with
them, and every made test is held to them by its figures (its command count and its largest set),
whatever kind of line made it.
"""

from __future__ import annotations

import dataclasses
import os
import re
from typing import Any, Mapping, Optional, Sequence

from kit.common import yamlfiles

COMMAND_BOUND = "commandBound"
POOL_BOUND = "poolBound"
PROBLEM_YAML = "problem.yaml"

_SEQUENCE = re.compile(r"\{\{([a-zA-Z_][a-zA-Z0-9_]*)\}\}")


class BoundsError(ValueError):
    """A problem.yaml whose constants the tools refuse; str() is one line."""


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


def constants_of(problem: yamlfiles.Value, source: str = PROBLEM_YAML) -> dict[str, yamlfiles.Value]:
    """problem.yaml's constants (none when it names none)."""
    constants = problem.get("constants") if isinstance(problem, dict) else None
    if constants is None:
        return {}
    if not isinstance(constants, dict):
        raise BoundsError(f"{source}: constants must be a mapping of names to values")
    return dict(constants)


def bounds_of(problem: yamlfiles.Value, source: str = PROBLEM_YAML) -> Bounds:
    """The bounds problem.yaml's constants give; both must be whole numbers of at least 1."""
    constants = constants_of(problem, source)
    values = []
    for name in (COMMAND_BOUND, POOL_BOUND):
        value = constants.get(name)
        if value is None:
            raise BoundsError(f"{source}: constants.{name} is missing; it holds the problem's bound")
        if isinstance(value, bool) or not isinstance(value, int) or value < 1:
            raise BoundsError(f"{source}: constants.{name} must be a whole number of at least 1")
        values.append(value)
    return Bounds(*values)


def folder_bounds(folder: str) -> Optional[Bounds]:
    """The bounds of the problem folder that holds problem.yaml, or None where there is none (a
    plain script's folder). Raises BoundsError or yamlfiles.YamlError."""
    path = os.path.join(folder, PROBLEM_YAML)
    if not os.path.isfile(path):
        return None
    return bounds_of(yamlfiles.load_file(path), path)


def substitute(text: str, constants: Mapping[str, yamlfiles.Value]) -> str:
    """text with each {{name}} of a defined constant replaced by its value; others stay."""

    def value(match: re.Match[str]) -> str:
        name = match.group(1)
        if name not in constants:
            return match.group(0)
        shown = constants[name]
        return str(shown).lower() if isinstance(shown, bool) else str(shown)

    return _SEQUENCE.sub(value, text)


def bounds_broken(where: str, commands: int, largest_set: int, bounds: Bounds) -> Optional[str]:
    """Why a made test breaks the bounds (where names its line), or None. The figures are those
    make-tests records of every test it makes."""
    if commands > bounds.commands:
        return (
            f"{where}: the test has {commands} commands, more than "
            f"{COMMAND_BOUND} {bounds.commands} (problem.yaml's constants)"
        )
    if largest_set > bounds.pool:
        return (
            f"{where}: the test holds {largest_set} values in the set at once, more than "
            f"{POOL_BOUND} {bounds.pool} (problem.yaml's constants)"
        )
    return None


def broken_records(records: Sequence[Mapping[str, Any]], bounds: Bounds, script_name: str) -> list[str]:
    """Why each of make-tests' records breaks the bounds, one line each, naming its script line."""
    found = []
    for record in records:
        why = bounds_broken(f"{script_name} line {record['line']}", record["commands"], record["largest_set"], bounds)
        if why is not None:
            found.append(why)
    return found
