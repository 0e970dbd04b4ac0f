"""What one test line of a script asks for, by its first word:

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

A line is kept as its words everywhere (the manifest, a package's description), and turned into
the generator's arguments or the hand-made file's path here only.
"""

import os
import re
from typing import Sequence

from kit.common.streamformat import INT_MAX, shape_names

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


def hand_file(words: Sequence[str]) -> str | None:
    """The path a `file PATH` line names, or None for a generator line."""
    return words[1] if len(words) == 2 and words[0] == FILE else None


def by_kit_generator(words: Sequence[str]) -> bool:
    """Whether the kit's generator makes the line's test (a generator or `raw` line)."""
    return not words or words[0] not in (FILE, GEN, SHAPE)


def shape_args(words: Sequence[str]) -> list[str] | None:
    """The shapes program's arguments of a `shape NAME C B [SEED]` line, or None for another kind."""
    return list(words[1:]) if words and words[0] == SHAPE else None


def kit_program(words: Sequence[str]) -> tuple[str, list[str]] | None:
    """The kit's program that makes the line's stream (its name among the built programs) and its
    arguments; None for a line whose test no program of the kit makes."""
    shape = shape_args(words)
    if shape is not None:
        return SHAPES, shape
    return ("generator", generator_args(words)) if by_kit_generator(words) else None


def shape_bounds(words: Sequence[str]) -> tuple[int, int] | None:
    """The C and B of a shape line (refused unless plain decimal numbers), or None for another kind."""
    shape = shape_args(words)
    return (int(shape[1]), int(shape[2])) if shape is not None else None


def shape_problem(words: Sequence[str]) -> str | None:
    """Why a `shape NAME C B [SEED]` line is refused, or None."""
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


def generator_args(words: Sequence[str]) -> list[str]:
    """The generator's arguments of a generator line (a `raw` line's words after "raw")."""
    return list(words[1:] if words and words[0] == RAW else words)


def line_title(words: Sequence[str]) -> str:
    """A test line as a title or description shows it: "generator 6 2", "file hand/max.in"."""
    return " ".join(words) if not by_kit_generator(words) else " ".join(["generator", *generator_args(words)])


def line_problem(words: Sequence[str]) -> str | None:
    """Why a script's test line is refused, or None: a `file` line that names no single path, or a
    generator line whose bounds are not plain decimal numbers."""
    if words[0] == FILE:
        return None if len(words) == 2 else 'a "file" line names one file: file PATH'
    if words[0] == GEN:
        return None if len(words) >= 2 else 'a "gen" line names the program that makes its test: gen PROGRAM ARGS...'
    if words[0] == SHAPE:
        return shape_problem(words)
    if words[0] == RAW or len(words) < 2:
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


def path_problem(base: str, path: str) -> str | None:
    """Why a `file` line's PATH cannot name a hand-made test in the folder base, or None: it must
    be relative, with no "..", and lead to a regular file inside base, symlinks resolved."""
    if os.path.isabs(path):
        return f"{path} is an absolute path; name a file of the script's folder relative to it"
    if ".." in path.split("/"):
        return f'{path} holds "..", which may lead out of the script\'s folder; name a file inside it'
    root = os.path.realpath(base)
    resolved = os.path.realpath(os.path.join(base, path))
    if os.path.commonpath([root, resolved]) != root:
        return f"{path} leads out of the script's folder (a symbolic link); name a file inside it"
    if not os.path.isfile(resolved):
        return (
            f"{path} is not a file of the script's folder" if not os.path.exists(resolved) else f"{path} is not a file"
        )
    return None
