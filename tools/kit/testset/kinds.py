"""The kinds of test line (kit.testset.testline), by their first word:

    6 2 seed          the generator's test of these arguments; its two bounds are plain decimal
                      numbers, since the generator reads any other word digit by digit without a
                      check ("10O" is 131), which would turn a typo into another test silently
    raw 10O 5         the generator's test of the words after "raw", read as the generator reads them
    file hand/max.in  a hand-made test: that file of the script's folder, as it is
    gen fill.py 5 {seed}  the standard output of the setter's own program fill.py run with the words
                      after it (kit.testset.settergenerators), {seed} a number the line decides
    shape ascending 1000 100000 [SEED]
                      the kit's shapes program's test of that shape, with exactly C = 1000 commands
                      and a pool bound of B = 100000 (shapes/README.md); C and B plain decimal numbers

A line is kept as its words everywhere (the manifest, a package's description); every rule that
follows from them lives with its kind here: what a line refuses, its title, how its stream is
made, the bounds its test is made for and checked with, and its `gen ARGS > $` line. A new kind
is a Kind subclass registered in KINDS by its first word.
"""

from __future__ import annotations

import os
import re
from typing import Sequence

from kit.common.problembounds import Bounds
from kit.common.streamformat import INT_MAX, default_bounds, shape_names

RAW = "raw"
FILE = "file"
GEN = "gen"  # kit.testset.settergenerators.SETTER
SHAPE = "shape"
SHAPES = "shapes"  # the program of a shape line
BOUND_NAMES = ("commandBound", "poolBound")  # a generator line's first two arguments


def decimal_value(word: str) -> int:
    """A bound as the generator reads it: digit by digit, each byte a signed char, 32-bit wrap."""
    value = 0
    for byte in os.fsencode(word):
        value = (value * 10 + (byte - 256 if byte > 127 else byte) - 48) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def plain_decimal(word: str) -> bool:
    """Whether the generator reads word as the number it shows: ASCII digits, no leading zero, an int."""
    return word.isascii() and word.isdigit() and (word == "0" or word[0] != "0") and int(word) <= INT_MAX


def default_line_bounds() -> Bounds:
    """The bounds of a line without arguments: the generator's and the validator's defaults."""
    return Bounds(*default_bounds())


class Kind:
    """The plain generator line: its words are the generator's arguments."""

    word = ""  # the first word that marks the kind; none for the plain line

    def arguments(self, words: Sequence[str]) -> list[str]:
        """The words after the kind's own."""
        return list(words[1:] if self.word else words)

    def refusal(self, words: Sequence[str]) -> str | None:
        """Why the line is refused, or None."""
        if len(words) < 2:
            return None  # one argument alone: the generator refuses it, naming the missing bound
        for name, least, word in zip(BOUND_NAMES, (1, 0), words[:2]):
            if re.fullmatch(r"-[0-9]+", word) or word == "0" and least:
                return f"{name} must be at least {least}, not {word}"
            if not plain_decimal(word):
                return (
                    f'the bound "{word}" is not a plain decimal number: the generator would read it as '
                    f"{decimal_value(word)}; write the number in digits without leading zeros, or begin the "
                    f'line with "{RAW}" for the generator\'s own reading'
                )
        return None

    def title(self, words: Sequence[str]) -> str:
        return " ".join(["generator", *self.arguments(words)])

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        """The program (its name among the kit's) and arguments that write the stream; None for
        a test no program makes."""
        return "generator", self.arguments(words)

    def hand_file(self, words: Sequence[str]) -> str | None:
        """The path of the file that is the test, for a hand-made one."""
        return None

    def setter_program(self, words: Sequence[str]) -> str | None:
        """The setter's own program that makes the test (kit.testset.settergenerators), for a `gen` line."""
        return None

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        """The bounds the line's test is made for, or None where the line names none."""
        args = self.arguments(words)
        if len(args) < 2:
            return default_line_bounds()
        commands, pool = decimal_value(args[0]), decimal_value(args[1])
        # A reading outside the bounds' range makes the generator fail; the validator then takes
        # the largest, so that its arguments stay valid.
        return Bounds(commands, pool) if commands >= 1 and pool >= 0 else Bounds(INT_MAX, INT_MAX)

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        """ARGS of the line's `gen ARGS > $` line, or None where no generator makes its test."""
        return self.arguments(words)


class RawLine(Kind):
    """The generator's test of the words after "raw", read as the generator reads them."""

    word = RAW

    def refusal(self, words: Sequence[str]) -> str | None:
        return None


class FileLine(Kind):
    """A hand-made test: a file of the script's folder, as it is."""

    word = FILE

    def refusal(self, words: Sequence[str]) -> str | None:
        return None if len(words) == 2 else f'a "{FILE}" line names one file: {FILE} PATH'

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        return None

    def hand_file(self, words: Sequence[str]) -> str | None:
        return words[1] if len(words) == 2 else None

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return None

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None


class SetterLine(FileLine):
    """A test of the setter's own generator: PROGRAM run with the words after it. Like a
    hand-made test's line, it shows as its words, names no bounds and has no `gen ARGS > $` line."""

    word = GEN

    def refusal(self, words: Sequence[str]) -> str | None:
        return (
            None if len(words) >= 2 else f'a "{GEN}" line names the program that makes its test: {GEN} PROGRAM ARGS...'
        )

    def hand_file(self, words: Sequence[str]) -> str | None:
        return None

    def setter_program(self, words: Sequence[str]) -> str | None:
        return words[1] if len(words) >= 2 else None


class ShapeLine(Kind):
    """The kit's shapes program's test of a shape: `shape NAME C B [SEED]`, exactly C commands and
    the pool bound B."""

    word = SHAPE

    def refusal(self, words: Sequence[str]) -> str | None:
        usage = f'a line "{SHAPE} NAME C B [SEED]" names a shape, its command count C and its pool bound B'
        if len(words) not in (4, 5):
            return usage
        if words[1] not in shape_names():
            return f"{words[1]} is no shape; the shapes are {', '.join(shape_names())}"
        for name, least, word in (("C", 1, words[2]), ("B", 0, words[3])):
            if not plain_decimal(word) or int(word) < least:
                return f"{name} must be a plain decimal number of at least {least}, not {word}"
        if int(words[3]) == 0 and int(words[2]) > 1:
            return 'with B = 0 the set takes no value, so the one stream is "report 0" alone: C must be 1'
        return None

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def program(self, words: Sequence[str]) -> tuple[str, list[str]] | None:
        return SHAPES, self.arguments(words)

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return Bounds(int(words[2]), int(words[3])) if len(words) >= 4 else default_line_bounds()

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None  # the shapes program is not the generator a `gen ARGS > $` line runs


PLAIN = Kind()
KINDS: dict[str, Kind] = {kind.word: kind for kind in (RawLine(), FileLine(), SetterLine(), ShapeLine())}


def kind_of(words: Sequence[str]) -> Kind:
    return KINDS.get(words[0], PLAIN) if words else PLAIN
