"""The stream's constants and the shapes program's shapes, read from the C++ headers that define
them, so that the tools never hold a copy that could drift."""

import functools
import os
import re

from kit import PROJECT_ROOT

INT_MAX = 2147483647  # the largest bound a generator line can name: a 32-bit int


def constant_in(text: str, name: str, header: str = "streamFormat.h") -> int:
    """The value of `name = N;` in a header's text. Raises ValueError naming what it lacks."""
    found = re.search(rf"\b{name}\s*=\s*(\d+)\s*;", text)
    if found is None:
        raise ValueError(f"stream/{header} defines no {name}")
    return int(found.group(1))


@functools.cache
def _constant(header: str, name: str) -> int:
    with open(os.path.join(PROJECT_ROOT, "stream", header), encoding="utf-8") as source:
        return constant_in(source.read(), name, header)


def default_bounds() -> tuple[int, int]:
    """The generator's bounds for a line without arguments."""
    return _constant("streamFormat.h", "defaultCommandBound"), _constant("streamFormat.h", "defaultPoolBound")


def max_values_per_change() -> int:
    """The most values one "in" or "out" command carries."""
    return _constant("streamFormat.h", "maxValuesPerChange")


def max_value() -> int:
    """Values lie in 1..max_value()."""
    return _constant("streamFormat.h", "maxValue")


@functools.cache
def shape_names() -> tuple[str, ...]:
    """The shapes program's shapes, in the order shapes/shapePlans.h lists them."""
    with open(os.path.join(PROJECT_ROOT, "shapes", "shapePlans.h"), encoding="utf-8") as source:
        names = tuple(re.findall(r'\{"([a-z-]+)", Shape::\w+\}', source.read()))
    if not names:
        raise ValueError("shapes/shapePlans.h lists no shape")
    return names


def longest_shown_token() -> int:
    """How many bytes of a token a message shows before "..."."""
    return _constant("shownToken.h", "longestShownToken")
