"""The statement skeleton that new-problem writes and a quick package ships: the stream's limits,
as the kit's validator reports them, and the input and output stated exactly."""

from __future__ import annotations

import dataclasses
from typing import Optional, Sequence

from kit.common.streamformat import StreamLimits
from kit.common.problembounds import COMMAND_BOUND, POOL_BOUND
from kit.problem.layout import SKELETON_MARKER
from kit.problem.mathnumbers import math_number
from kit.testset.testfolder import SCRIPT_NAME


# How the skeleton's note to the setter begins: an HTML comment that make-package leaves out of a package.
SKELETON_COMMENT = "<!-- new-problem wrote this skeleton."


@dataclasses.dataclass(frozen=True)
class LimitRow:
    quantity: str
    limit: str


def limits_table(
    limits: StreamLimits, command_bound: Optional[object] = None, pool_bound: Optional[object] = None
) -> list[LimitRow]:
    """The stream's limits for the given bounds (numbers, or the statement's constant sequences;
    by default those of a generator line without arguments), as the statement and the stream's
    README state them. Every row stays short: pandoc turns a table with a row beyond 72 characters into
    LaTeX columns that some judges' classes refuse."""
    commands = limits.default_command_bound if command_bound is None else command_bound
    pool = limits.default_pool_bound if pool_bound is None else pool_bound
    per_change = limits.max_values_per_change
    return [
        LimitRow("commands C", f"1..{commands}"),
        LimitRow('values k of an "in" or "out"', f"1..{per_change}"),
        LimitRow('values k of the "report"', "0..the values in the set"),
        LimitRow("a value", f"1..{limits.max_value}"),
        LimitRow("values in the set at once", f"0..{pool}"),
    ]


def math_limits_table(
    limits: StreamLimits, command_bound: Optional[object] = None, pool_bound: Optional[object] = None
) -> list[LimitRow]:
    """The limits_table rows as the statement states them: the quantities' names and their bounds in
    math, large numbers set as judges set them (kit.package.mathnumbers). A bound given as a constant
    sequence stays one, for make-package to replace inside the math."""

    def number(value: object) -> str:
        return math_number(value) if isinstance(value, int) else str(value)

    commands = limits.default_command_bound if command_bound is None else command_bound
    pool = limits.default_pool_bound if pool_bound is None else pool_bound
    return [
        LimitRow("commands $C$", f"$1 \\le C \\le {number(commands)}$"),
        LimitRow('values $k$ of an "in" or "out"', f"$1 \\le k \\le {number(limits.max_values_per_change)}$"),
        LimitRow('values $k$ of the "report"', "$0 \\le k \\le$ the values in the set"),
        LimitRow("a value $v$", f"$1 \\le v \\le {number(limits.max_value)}$"),
        LimitRow("values in the set at once", f"at most ${number(pool)}$"),
    ]


def markdown_table(rows: Sequence[LimitRow]) -> str:
    lines = ["| quantity | limit |", "|---|---|"]
    lines += [f"| {row.quantity} | {row.limit} |" for row in rows]
    return "\n".join(lines) + "\n"


def statement(limits: StreamLimits, command_bound: Optional[object] = None, pool_bound: Optional[object] = None) -> str:
    """The statement skeleton: the story left to the setter (SKELETON_MARKER), the input and the
    output stated exactly, for the given bounds (by default problem.yaml's constants, as the
    format's constant sequences {{commandBound}} and {{poolBound}}, which make-package replaces
    by their values). Markdown as the format wants it: no problem name, no samples (the judge
    adds both)."""
    commands = "{{" + COMMAND_BOUND + "}}" if command_bound is None else command_bound
    pool = "{{" + POOL_BOUND + "}}" if pool_bound is None else pool_bound
    rows = math_limits_table(limits, commands, pool)
    return f"""\
{SKELETON_MARKER}

{SKELETON_COMMENT} Its Input and Output state the tests exactly; the bounds
are problem.yaml's constants, written here as constant sequences in double braces: raise them
in problem.yaml when a line of {SCRIPT_NAME} asks for more. -->

A set of integers is empty at first and changes through a list of commands: "in" adds the values it
names to the set, "out" removes the values it names, and the last command, "report", removes the
values it names too. Find the values that remain in the set after the last command.

## Input

The first line holds the number of commands $C$. Then the $C$ commands follow, each of them:

- a line holding the command word ("in", "out" or "report"), one space, and the number $k$ of
  values the command names;
- when $k$ is at least 1, a line holding the $k$ values in strictly ascending order, separated by single
  spaces. When $k$ is 0 there is no such line.

The first $C-1$ commands are "in" or "out"; the last command is "report", and "report" occurs
nowhere else. A value of an "in" command never appeared in an earlier "in" command, not even one
whose value has left the set since. Every value of an "out" or "report" command is in the set at
that point. Numbers are written in decimal without sign or leading zeros, and every line ends with
a line feed.

{markdown_table(rows)}
## Output

Write the number $m$ of values that remain in the set on the first line. Then write the $m$ values in
ascending order, each followed by one space; nothing needs to follow the last one. When the set is
empty, the answer is the line "0" alone. The answer is compared number by number, so white space is
not judged.
"""
