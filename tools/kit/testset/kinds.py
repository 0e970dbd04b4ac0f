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
follows from them lives with its kind here: what a line refuses, its title, its stream (how it is
made, what it is reused by, what a package ships: kit.testset.streams), the bounds its test is
made for, its `gen ARGS > $` line, whether stress takes it as it stands, and how its {seed} is
filled. A new kind is one class with Kind's members, registered in KINDS by its first word.
"""

from __future__ import annotations

import os
import re
from typing import Protocol, Sequence

from kit.common.problembounds import Bounds
from kit.common.streamformat import shape_names, stream_limits
from kit.testset.settergenerators import SEED
from kit.testset.streams import HandFile, KitProgram, SetterRun, Stream

RAW = "raw"
FILE = "file"
GEN = "gen"  # a setter's generator line (kit.testset.settergenerators)
SHAPE = "shape"
SHAPES = "shapes"  # the program of a shape line
GENERATOR = "generator"  # the program of a plain or raw line
BOUND_NAMES = ("commandBound", "poolBound")  # a generator line's first two arguments


def decimal_value(word: str) -> int:
    """A bound as the generator reads it: digit by digit, each byte a signed char, 32-bit wrap."""
    value = 0
    for byte in os.fsencode(word):
        value = (value * 10 + (byte - 256 if byte > 127 else byte) - 48) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def plain_decimal(word: str) -> bool:
    """Whether the generator reads word as the number it shows: ASCII digits, no leading zero, an int."""
    return (
        word.isascii()
        and word.isdigit()
        and (word == "0" or word[0] != "0")
        and int(word) <= stream_limits().largest_bound
    )


def default_line_bounds() -> Bounds:
    """The bounds of a line without arguments: the generator's and the validator's defaults."""
    limits = stream_limits()
    return Bounds(limits.default_command_bound, limits.default_pool_bound)


def widest_bounds() -> Bounds:
    """The largest bounds the validator takes."""
    return Bounds(stream_limits().largest_bound, stream_limits().largest_bound)


class Kind(Protocol):
    """What a kind of test line decides, from the line's words."""

    word: str  # the first word that marks the kind; none for the plain line
    in_stress: bool  # whether stress takes a template of this kind as it stands (else as the generator's words)

    def refusal(self, words: Sequence[str]) -> str | None:
        """Why the line is refused, or None."""

    def title(self, words: Sequence[str]) -> str:
        """The line as a title or description shows it: "generator 6 2", "file hand/max.in"."""

    def stream(self, words: Sequence[str]) -> Stream:
        """How its test's stream is made."""

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        """The bounds the line's test is made for, or None where the line names none."""

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        """ARGS of the line's `gen ARGS > $` line, or None where no generator makes its test."""

    def takes_seed(self, words: Sequence[str]) -> bool:
        """Whether the line has a {seed} to fill (kit.testset.settergenerators.with_seeds)."""

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        """The words with its {seed} filled in by seed."""


def generator_bounds(args: Sequence[str]) -> Bounds:
    """The bounds of the generator's test of args, read as the generator reads them."""
    if len(args) < 2:
        return default_line_bounds()
    commands, pool = decimal_value(args[0]), decimal_value(args[1])
    # A reading outside the bounds' range makes the generator fail; the validator then takes
    # the largest, so that its arguments stay valid.
    return Bounds(commands, pool) if commands >= 1 and pool >= 0 else widest_bounds()


def bound_refusal(words: Sequence[str]) -> str | None:
    """Why the generator's first two arguments are refused: a bound below its least, or a word
    the generator would read as another number."""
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


class PlainLine:
    """The generator's test of the line's words, its bounds plain decimal numbers."""

    word = ""
    in_stress = False

    def refusal(self, words: Sequence[str]) -> str | None:
        return bound_refusal(words)

    def title(self, words: Sequence[str]) -> str:
        return " ".join([GENERATOR, *words])

    def stream(self, words: Sequence[str]) -> Stream:
        return KitProgram(GENERATOR, tuple(words))

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return generator_bounds(words)

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return list(words)

    def takes_seed(self, words: Sequence[str]) -> bool:
        return False

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        return tuple(words)


class RawLine:
    """The generator's test of the words after "raw", read as the generator reads them."""

    word = RAW
    in_stress = False

    def refusal(self, words: Sequence[str]) -> str | None:
        return None

    def title(self, words: Sequence[str]) -> str:
        return " ".join([GENERATOR, *words[1:]])

    def stream(self, words: Sequence[str]) -> Stream:
        return KitProgram(GENERATOR, tuple(words[1:]))

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return generator_bounds(words[1:])

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return list(words[1:])

    def takes_seed(self, words: Sequence[str]) -> bool:
        return False

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        return tuple(words)


class FileLine:
    """A hand-made test: a file of the script's folder, as it is. It shows as its words, names no
    bounds and has no `gen ARGS > $` line."""

    word = FILE
    in_stress = False

    def refusal(self, words: Sequence[str]) -> str | None:
        return None if len(words) == 2 else f'a "{FILE}" line names one file: {FILE} PATH'

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def stream(self, words: Sequence[str]) -> Stream:
        return HandFile(words[1])

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return None

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None

    def takes_seed(self, words: Sequence[str]) -> bool:
        return False

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        return tuple(words)


class SetterLine:
    """A test of the setter's own generator: PROGRAM run with the words after it, {seed} in them
    filled by the line. Like a hand-made test's line, it shows as its words, names no bounds and
    has no `gen ARGS > $` line."""

    word = GEN
    in_stress = True

    def refusal(self, words: Sequence[str]) -> str | None:
        return (
            None if len(words) >= 2 else f'a "{GEN}" line names the program that makes its test: {GEN} PROGRAM ARGS...'
        )

    def title(self, words: Sequence[str]) -> str:
        return " ".join(words)

    def stream(self, words: Sequence[str]) -> Stream:
        return SetterRun(words[1], tuple(words[2:]))

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return None

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None

    def takes_seed(self, words: Sequence[str]) -> bool:
        return any(SEED in word for word in words)

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        # The program's name keeps its place: the seed fills the arguments alone.
        return (*words[:2], *(word.replace(SEED, seed) for word in words[2:]))


class ShapeLine:
    """The kit's shapes program's test of a shape: `shape NAME C B [SEED]`, exactly C commands and
    the pool bound B."""

    word = SHAPE
    in_stress = True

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

    def stream(self, words: Sequence[str]) -> Stream:
        return KitProgram(SHAPES, tuple(words[1:]))

    def own_bounds(self, words: Sequence[str]) -> Bounds | None:
        return Bounds(int(words[2]), int(words[3])) if len(words) >= 4 else default_line_bounds()

    def gen_args(self, words: Sequence[str]) -> list[str] | None:
        return None  # the shapes program is not the generator a `gen ARGS > $` line runs

    def takes_seed(self, words: Sequence[str]) -> bool:
        return False

    def seeded(self, words: Sequence[str], seed: str) -> tuple[str, ...]:
        return tuple(words)


PLAIN: Kind = PlainLine()  # a line whose first word marks no kind
MARKED: tuple[Kind, ...] = (RawLine(), FileLine(), SetterLine(), ShapeLine())
KINDS: dict[str, Kind] = {kind.word: kind for kind in MARKED}


def kind_of(words: Sequence[str]) -> Kind:
    return KINDS.get(words[0], PLAIN) if words else PLAIN
