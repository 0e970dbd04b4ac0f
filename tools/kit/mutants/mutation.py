"""A mutation: one source range of a solution replaced, the range given by its parse tree.

A language's site finder (pythonsites, csites) walks the tree and names ranges and their
replacements; the list it gives, sorted and without repeats, numbers the mutants, so that a
mutant's source is a function of the solution's bytes and its index alone.
"""

from __future__ import annotations

import dataclasses
from typing import Iterable

# The operator families, as the report names them.
RELATIONAL = "relational"  # < and <=, > and >=, == and !=
ARITHMETIC = "arithmetic"  # + and -, += and -=, ++ and --
CONSTANT = "constant"  # an integer literal N to N+1 and N-1 (so 0 and 1 to each other)
LOOP_BOUND = "loop bound"  # a loop's bound one more or one less
LOGICAL = "logical"  # && and ||, and and or
NEGATION = "negated condition"
DELETION = "deleted statement"  # break, continue and an early return among them
NARROWING = "narrowed integer"  # a 64-bit integer type or literal to 32 bits
MIN_MAX = "min/max"  # min and max swapped

FAMILIES = (RELATIONAL, ARITHMETIC, CONSTANT, LOOP_BOUND, LOGICAL, NEGATION, DELETION, NARROWING, MIN_MAX)

SWAPPED = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
SWAPPED_ARITHMETIC = {"+": "-", "-": "+", "+=": "-=", "-=": "+=", "++": "--", "--": "++"}
SWAPPED_CALLS = {"min": "max", "max": "min"}


@dataclasses.dataclass(frozen=True, order=True)
class Mutation:
    """Bytes start..end of the source replaced by replacement."""

    start: int
    end: int
    replacement: bytes
    family: str = dataclasses.field(compare=False)

    def line(self, source: bytes) -> int:
        """The line (from 1) where the change starts."""
        return source.count(b"\n", 0, self.start) + 1

    def describe(self, source: bytes) -> str:
        before = _one_line(source[self.start : self.end])
        after = _one_line(self.replacement)
        if self.family == DELETION:
            return f"{self.family}: {before}"
        return f"{self.family}: {before} to {after}"


def _one_line(text: bytes, limit: int = 60) -> str:
    words = " ".join(text.decode(errors="replace").split())
    return words if len(words) <= limit else words[: limit - 3] + "..."


def numbered(found: Iterable[Mutation], source: bytes) -> list[Mutation]:
    """The mutations in source order, each once, none that changes nothing."""
    unique = {mutation for mutation in found if source[mutation.start : mutation.end] != mutation.replacement}
    return sorted(unique)


def applied(source: bytes, mutation: Mutation) -> bytes:
    return source[: mutation.start] + mutation.replacement + source[mutation.end :]


def line_text(source: bytes, line: int) -> str:
    """The source's line (from 1), without its line end."""
    lines = source.split(b"\n")
    return lines[line - 1].decode(errors="replace").rstrip("\r") if 0 < line <= len(lines) else ""


def changed_line(source: bytes, mutation: Mutation) -> tuple[str, str]:
    """The mutated line before and after the change (the first line of a multi-line range)."""
    mutant, line = applied(source, mutation), mutation.line(source)
    return line_text(source, line), line_text(mutant, line)


def wrapped(text: bytes, atomic: bool) -> bytes:
    """text as an operand of a new operator: in parentheses unless it is one token or a call."""
    return text if atomic else b"(" + text + b")"


def plus_minus_one(family: str, start: int, end: int, text: bytes, atomic: bool) -> list[Mutation]:
    operand = wrapped(text, atomic)
    return [Mutation(start, end, operand + step, family) for step in (b" + 1", b" - 1")]


def literal_steps(start: int, end: int, digits: str, suffix: str) -> list[Mutation]:
    """A decimal literal N to N+1 and N-1 (its suffix kept)."""
    value = int(digits)
    return [
        Mutation(start, end, f"{changed}{suffix}".encode(), CONSTANT)
        for changed in (value + 1, value - 1)
        if changed >= 0
    ]
