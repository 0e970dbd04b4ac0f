"""The stream's limits and the shapes program's shapes, as the built programs report them
(`validator --limits`, `shapes --list`; validator/README.md, shapes/README.md): the tools hold
no copy that could drift, and read no C++ source.

Each is asked once a run, of the programs in a build folder: the one a tool's --bin names where
the caller knows it, else the kit's own build."""

import dataclasses
import functools
import os
from typing import Optional

from kit.common.cli import DEFAULT_BIN
from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.runner import run_program

LIMITS_OPTION = "--limits"  # the validator's option that prints the limits
LIST_OPTION = "--list"  # the shapes program's option that prints the shapes' names
_ASKED_SECONDS = 30.0  # far beyond the few milliseconds either takes: only a stuck program ends here


@dataclasses.dataclass(frozen=True)
class StreamLimits:
    """The stream's limits, each named after the validator's line that gives it."""

    max_value: int  # maxValue: values lie in 1..max_value
    max_values_per_change: int  # maxValuesPerChange: the most values one "in" or "out" carries
    default_command_bound: int  # defaultCommandBound: the bounds of a generator line without arguments
    default_pool_bound: int  # defaultPoolBound
    largest_bound: int  # largestBound: the largest bound a command line takes (a 32-bit int)
    longest_shown_token: int  # longestShownToken: the bytes of a token a message shows before "..."


def _camel(field: str) -> str:
    first, *rest = field.split("_")
    return first + "".join(part.capitalize() for part in rest)


_LIMIT_NAMES = [_camel(field.name) for field in dataclasses.fields(StreamLimits)]


def parse_limits(text: str) -> StreamLimits:
    """The limits of `validator --limits`' output: one "name=value" a line, every limit once, in
    order. Raises ValueError naming what it lacks."""
    pairs = [line.partition("=") for line in text.splitlines()]
    names = [name for name, _, _ in pairs]
    if names != _LIMIT_NAMES or not all(equals and value.isascii() and value.isdigit() for _, equals, value in pairs):
        missing = [name for name in _LIMIT_NAMES if name not in names]
        what = f"no {missing[0]}" if missing else f"not the lines {' '.join(_LIMIT_NAMES)}"
        raise ValueError(f"validator {LIMITS_OPTION} printed {what}")
    return StreamLimits(*(int(value) for _, _, value in pairs))


def _asked(bin_dir: Optional[str], program: str, option: str) -> str:
    """What `PROGRAM OPTION` of the build in bin_dir (None: the kit's own) prints; a failure
    naming the program that is missing, fails or prints what is not text."""
    folder = os.path.abspath(bin_dir or DEFAULT_BIN)
    path = os.path.join(folder, program)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        whose = "the folder" if bin_dir else "the kit's own build"
        raise Failure(
            f"no {program} in {shown(folder)}, {whose} the tools ask for the stream's facts "
            "(build the kit first: README.md's quick start)"
        )
    try:
        finished = run_program([path, option], timeout=_ASKED_SECONDS)
        if finished.returncode != 0 or finished.out is None:
            raise OSError(f"exit status {finished.returncode}: {finished.err.decode('utf-8', 'replace').strip()}")
        return finished.out.decode("ascii")
    except (OSError, UnicodeError) as problem:
        raise Failure(f"{shown(path)} {option} failed ({problem}); rebuild the kit")


@functools.cache
def _limits_in(folder: str) -> StreamLimits:
    text = _asked(folder, "validator", LIMITS_OPTION)
    try:
        return parse_limits(text)
    except ValueError as problem:
        raise Failure(f"{problem}; rebuild the kit ({shown(os.path.join(folder, 'validator'))})")


def stream_limits(bin_dir: Optional[str] = None) -> StreamLimits:
    """The limits the validator of the build in bin_dir (None: the kit's own) reports."""
    return _limits_in(os.path.abspath(bin_dir or DEFAULT_BIN))


@functools.cache
def _shapes_in(folder: str) -> tuple[str, ...]:
    names = tuple(_asked(folder, "shapes", LIST_OPTION).splitlines())
    if not names or not all(name and name.isascii() and name.isprintable() and " " not in name for name in names):
        raise Failure(f"shapes {LIST_OPTION} printed no list of names; rebuild the kit")
    return names


def shape_names(bin_dir: Optional[str] = None) -> tuple[str, ...]:
    """The shapes program's shapes, in its order, as the build in bin_dir (None: the kit's own) lists them."""
    return _shapes_in(os.path.abspath(bin_dir or DEFAULT_BIN))
