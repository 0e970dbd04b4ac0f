"""problem.yaml read once: the whole file checked into one frozen Problem that every tool takes.

Each field has one check; a value it refuses is a ProblemYamlError naming the line and the value
found (`problem.yaml:47: constants.poolBound is "2OOOOO", not a whole number of at least 1`). A
key the format does not know is a finding with the nearest known key, which a tool shows as a
warning and make-package refuses (`strict`). The keys and the defaults are the format's facts, in
packageformat.
"""

from __future__ import annotations

import dataclasses
import difflib
import math
import os
import re
from decimal import Decimal
from fractions import Fraction
from typing import Any, Callable, Mapping, Optional, Sequence

from kit.common import yamlfiles
from kit.common.failure import Failure, warning
from kit.common.output import shown
from kit.common.packageformat import (
    AC_TO_TIME_LIMIT,
    COMPILATION_MEMORY_MIB,
    COMPILATION_TIME,
    CREDIT_KEYS,
    LEGACY_LIMIT_KEYS,
    LEGACY_KEYS_MOVED,
    LEGACY_PROBLEM_KEYS,
    LEGACY_VERSIONS,
    LICENSES,
    LIMIT_KEYS,
    MEMORY_MIB,
    PROBLEM_KEYS,
    PROBLEM_TYPES,
    PROBLEM_YAML,
    SOURCE_KEYS,
    TIME_LIMIT_TO_TLE,
    TIME_MULTIPLIER_KEYS,
    TIME_RESOLUTION,
)
from kit.common.problembounds import COMMAND_BOUND, POOL_BOUND, Bounds
from kit.common.yamlfiles import Value

_CONSTANT_NAME = re.compile(r"[a-zA-Z_][a-zA-Z0-9_]*")


class ProblemYamlError(ValueError):
    """A problem.yaml the tools refuse; str() is one line naming the file and the line."""


def exact(number: float | int | str) -> Fraction:
    """The number as written in decimal (0.1 is one tenth, not the nearest double)."""
    return Fraction(Decimal(str(number)))


@dataclasses.dataclass(frozen=True)
class Timing:
    """problem.yaml's limits for time; the format's defaults where it says nothing."""

    ac_to_time_limit: Fraction = AC_TO_TIME_LIMIT
    time_limit_to_tle: Fraction = TIME_LIMIT_TO_TLE
    time_resolution: Fraction = TIME_RESOLUTION
    time_limit: Optional[Fraction] = None


@dataclasses.dataclass(frozen=True)
class Problem:
    """One problem.yaml, checked. `data` is the file as read, for what the kit passes on."""

    data: Mapping[str, Value]
    text: str  # the file's text, as the package ships it
    timing: Timing = Timing()
    memory: Optional[int] = None  # MiB, as given
    compilation_time: float = COMPILATION_TIME
    compilation_memory: int = COMPILATION_MEMORY_MIB
    constants: Mapping[str, Value] = dataclasses.field(default_factory=dict)
    bounds: Optional[Bounds] = None  # commandBound and poolBound, when the file gives them
    languages: Optional[tuple[str, ...]] = None  # None: all
    license: str = "unknown"
    unknown: tuple[str, ...] = ()  # one line for each key the format does not know

    @property
    def memory_mib(self) -> int:
        return self.memory if self.memory is not None else MEMORY_MIB

    def needed_bounds(self) -> Bounds:
        """The bounds a problem folder's tests are held to; a Failure where the file lacks one."""
        for name in (COMMAND_BOUND, POOL_BOUND):
            if name not in self.constants:
                raise Failure(
                    f"{PROBLEM_YAML}: constants.{name} is missing; it holds the problem's bound "
                    f"(new-problem writes {COMMAND_BOUND} and {POOL_BOUND})"
                )
        assert self.bounds is not None  # both given, so both checked
        return self.bounds


# --- the checks: each a test of the value and what it must be ---------------------------------

Check = tuple[Callable[[Value], bool], str]


def _number(value: Value) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool) and math.isfinite(value)


def _strings(value: Value) -> bool:
    return isinstance(value, str) or (
        isinstance(value, list) and bool(value) and all(isinstance(item, str) for item in value)
    )


def _whole_at_least(least: int) -> Check:
    return (lambda value: isinstance(value, int) and not isinstance(value, bool) and value >= least), (
        f"a whole number of at least {least}"
    )


def _whole_above_zero(unit: str) -> Check:
    return (lambda value: isinstance(value, int) and not isinstance(value, bool) and value > 0), (
        f"a whole number of {unit} above 0"
    )


def _above_zero(what: str) -> Check:
    return (lambda value: isinstance(value, (int, float)) and _number(value) and value > 0), f"{what} above 0"


def _at_least_one(what: str) -> Check:
    return (lambda value: isinstance(value, (int, float)) and _number(value) and value >= 1), f"{what} of at least 1"


STRING: Check = (lambda value: isinstance(value, str), "a string")
STRINGS: Check = (_strings, "a string or a list of strings")
MAPPING: Check = (lambda value: isinstance(value, dict), "a mapping")
BOOLEAN: Check = (lambda value: isinstance(value, bool), "true or false")

CHECKS: dict[str, Check] = {
    "problem_format_version": STRING,
    "type": (
        lambda value: _strings(value) and all(kind in PROBLEM_TYPES for kind in _listed(value)),
        "one of " + ", ".join(PROBLEM_TYPES) + " (or a list of them)",
    ),
    "name": (
        lambda value: isinstance(value, str)
        or (isinstance(value, dict) and all(isinstance(item, str) for item in value.values())),
        "a string, or a mapping of languages to strings",
    ),
    "uuid": STRING,
    "version": STRING,
    "credits": (lambda value: isinstance(value, (str, dict)), "a string or a mapping of authors, testers, ..."),
    "source": (lambda value: isinstance(value, (str, list, dict)), "a string, a list or a mapping of name and url"),
    "license": (lambda value: value in LICENSES, "one of " + ", ".join(LICENSES)),
    "rights_owner": STRING,
    "embargo_until": STRING,
    "limits": MAPPING,
    "keywords": (lambda value: isinstance(value, (str, list)), "a list of strings"),
    "languages": STRINGS,
    "allow_file_writing": BOOLEAN,
    "constants": MAPPING,
    "limits.time_multipliers": MAPPING,
    "limits.time_multipliers.ac_to_time_limit": _at_least_one("a number"),
    "limits.time_multipliers.time_limit_to_tle": _at_least_one("a number"),
    "limits.time_limit": _above_zero("a number of seconds"),
    "limits.time_resolution": _above_zero("a number of seconds"),
    "limits.memory": _whole_above_zero("MiB"),
    "limits.output": _whole_above_zero("MiB"),
    "limits.code": _whole_above_zero("KiB"),
    "limits.compilation_time": _above_zero("a number of seconds"),
    "limits.compilation_memory": _whole_above_zero("MiB"),
    "limits.validation_time": _above_zero("a number of seconds"),
    "limits.validation_memory": _whole_above_zero("MiB"),
    "limits.validation_output": _whole_above_zero("MiB"),
    "limits.validation_passes": _whole_at_least(2),
    "limits.time_multiplier": _above_zero("a number"),
    "limits.time_safety_margin": _above_zero("a number"),
    f"constants.{COMMAND_BOUND}": _whole_at_least(1),
    f"constants.{POOL_BOUND}": _whole_at_least(1),
}
CONSTANT: Check = (
    lambda value: isinstance(value, (int, float, str)) and not isinstance(value, bool),
    "a whole number, a number or a string",
)


def _listed(value: Value) -> list[Value]:
    return value if isinstance(value, list) else [value]


def value_text(value: Value) -> str:
    """A value as a message shows it: text in double quotes, a mapping or list by its kind."""
    if value is None:
        return "empty"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return '"' + shown(value).replace('"', '\\"') + '"'
    if isinstance(value, dict):
        return "a mapping"
    if isinstance(value, list):
        return "a list"
    return str(value)


# --- the reader ----------------------------------------------------------------------------------


class _Reading:
    def __init__(self, data: Mapping[str, Value], lines: Mapping[tuple[str, ...], int], source: str) -> None:
        self.data, self.lines, self.source = data, lines, source
        self.unknown: list[str] = []

    def where(self, path: Sequence[str]) -> str:
        for end in range(len(path), 0, -1):  # the key's line, else its mapping's
            line = self.lines.get(tuple(path[:end]))
            if line is not None:
                return f"{self.source}:{line}"
        return self.source

    def refuse(self, path: Sequence[str], what: str) -> ProblemYamlError:
        return ProblemYamlError(f"{self.where(path)}: {'.'.join(path)} {what}")

    def checked(self, mapping: Mapping[str, Value], path: tuple[str, ...], key: str, check: Check) -> Value:
        """The value at key (None when absent), refused unless the check holds."""
        if key not in mapping:
            return None
        value = mapping[key]
        test, must_be = check
        if not test(value):
            raise self.refuse((*path, key), f"is {value_text(value)}, not {must_be}")
        return value

    def known(self, mapping: Mapping[str, Value], path: tuple[str, ...], keys: Sequence[str]) -> None:
        """A finding for each key of mapping the format does not know, with the nearest it knows."""
        for key in mapping:
            if key in keys:
                continue
            named = ".".join((*path, key))
            nearest = [".".join((*path, near)) for near in difflib.get_close_matches(key, keys, n=1)]
            moved = LEGACY_KEYS_MOVED.get(named)  # a legacy key in a 2025-09 file
            hint = f' (did you mean "{moved or nearest[0]}"?)' if moved or nearest else ""
            self.unknown.append(f'{self.where((*path, key))}: unknown key "{shown(named)}"{hint}')

    def section(self, path: tuple[str, ...]) -> Mapping[str, Value]:
        mapping: Any = self.data
        for key in path:
            mapping = mapping.get(key) if isinstance(mapping, dict) else None
        return mapping if isinstance(mapping, dict) else {}


def parse(text: str, source: str = PROBLEM_YAML) -> Problem:
    """The Problem of problem.yaml's text; raises ProblemYamlError (the first value refused)."""
    try:
        data = yamlfiles.load(text, source)
    except yamlfiles.YamlError as problem:
        raise ProblemYamlError(str(problem)) from None
    if data is None:
        data = {}
    if not isinstance(data, dict):
        raise ProblemYamlError(f"{source}: expected a mapping of keys such as name and uuid")
    reading = _Reading(data, yamlfiles.key_lines(text), source)
    for name, check in CHECKS.items():
        *parents, key = name.split(".")
        reading.checked(reading.section(tuple(parents)), tuple(parents), key, check)
    # A file naming no version may be of either; one naming one has that version's keys.
    version = data.get("problem_format_version")
    legacy = version in LEGACY_VERSIONS
    keys, limit_keys = (LEGACY_PROBLEM_KEYS, LEGACY_LIMIT_KEYS) if legacy else (PROBLEM_KEYS, LIMIT_KEYS)
    if version is None:
        keys, limit_keys = (*PROBLEM_KEYS, *LEGACY_PROBLEM_KEYS), (*LIMIT_KEYS, *LEGACY_LIMIT_KEYS)
    reading.known(data, (), keys)
    reading.known(reading.section(("limits",)), ("limits",), limit_keys)
    reading.known(reading.section(("limits", "time_multipliers")), ("limits", "time_multipliers"), TIME_MULTIPLIER_KEYS)
    if not legacy:
        if isinstance(data.get("credits"), dict):
            reading.known(reading.section(("credits",)), ("credits",), CREDIT_KEYS)
        if isinstance(data.get("source"), dict):
            reading.known(reading.section(("source",)), ("source",), SOURCE_KEYS)
    constants = dict(reading.section(("constants",)))
    for name in constants:
        if not _CONSTANT_NAME.fullmatch(name):
            raise reading.refuse(("constants", name), "is no constant's name (letters, digits and _)")
        reading.checked(constants, ("constants",), name, CONSTANT)
    license = data.get("license", "unknown")
    assert isinstance(license, str)
    if license == "public domain" and "rights_owner" in data:
        raise reading.refuse(("rights_owner",), 'is given, but a license of "public domain" has no rights owner')
    limits = reading.section(("limits",))
    compilation_time = limits.get("compilation_time")
    return Problem(
        data=data,
        text=text,
        timing=timing_of(limits),
        memory=_given(limits, "memory"),
        compilation_time=float(compilation_time) if isinstance(compilation_time, (int, float)) else COMPILATION_TIME,
        compilation_memory=_given(limits, "compilation_memory") or COMPILATION_MEMORY_MIB,
        constants=constants,
        bounds=_bounds(constants),
        languages=_languages(data.get("languages")),
        license=license,
        unknown=tuple(reading.unknown),
    )


def _given(limits: Mapping[str, Value], key: str) -> Optional[int]:
    value = limits.get(key)
    return value if isinstance(value, int) else None


def _fraction(mapping: Mapping[str, Value], key: str, default: Fraction) -> Fraction:
    value = mapping.get(key)
    return exact(value) if isinstance(value, (int, float)) else default


def timing_of(limits: Mapping[str, Value]) -> Timing:
    multipliers = limits.get("time_multipliers")
    multipliers = multipliers if isinstance(multipliers, dict) else {}
    time_limit = limits.get("time_limit")
    return Timing(
        ac_to_time_limit=_fraction(multipliers, "ac_to_time_limit", AC_TO_TIME_LIMIT),
        time_limit_to_tle=_fraction(multipliers, "time_limit_to_tle", TIME_LIMIT_TO_TLE),
        time_resolution=_fraction(limits, "time_resolution", TIME_RESOLUTION),
        time_limit=exact(time_limit) if isinstance(time_limit, (int, float)) else None,
    )


def _bounds(constants: Mapping[str, Value]) -> Optional[Bounds]:
    commands, pool = constants.get(COMMAND_BOUND), constants.get(POOL_BOUND)
    if isinstance(commands, int) and isinstance(pool, int):
        return Bounds(commands, pool)
    return None


def _languages(value: Value) -> Optional[tuple[str, ...]]:
    if value is None or value == "all":
        return None
    return tuple(str(item) for item in _listed(value))


def read(folder: str) -> Optional[Problem]:
    """The Problem of folder/problem.yaml, or None where there is none; raises ProblemYamlError."""
    path = os.path.join(folder, PROBLEM_YAML)
    if not os.path.isfile(path):
        return None
    try:
        text = yamlfiles.read_text(path, PROBLEM_YAML)
    except yamlfiles.YamlError as problem:
        raise ProblemYamlError(str(problem)) from None
    return parse(text)


def unknown_keys_heeded(problem: Optional[Problem], strict: bool = False) -> Optional[Problem]:
    """The problem as a tool takes it: each unknown key a warning, or under strict (make-package)
    a Failure, as the format makes an unknown key an error."""
    if problem is not None and problem.unknown:
        if strict:
            more = len(problem.unknown) - 1
            also = f" (and {more} more unknown key{'s' * (more > 1)})" if more else ""
            raise Failure(problem.unknown[0] + also)
        for line in problem.unknown:
            warning(line)
    return problem


def read_checked(folder: str, strict: bool = False) -> Optional[Problem]:
    """read() for a command: a refused file is a Failure (status 2)."""
    try:
        return unknown_keys_heeded(read(folder), strict)
    except ProblemYamlError as problem:
        raise Failure(str(problem)) from None
