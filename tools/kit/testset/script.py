"""A script of test lines (kit.testline): its test lines, their numbering, the `gen ARGS > $` form.

Blank lines and lines starting with "#" are skipped; arguments are plain words split on spaces
and tabs. Test n of a script is named n with max(2, digits of the count) digits, by make-tests
and by every tool that reads its tests.
"""

import dataclasses
import re
from typing import Sequence

from kit.common.failure import Failure
from kit.common.output import USAGE, shown
from kit.testset.settergenerators import with_seeds
from kit.common.problembounds import COMMAND_BOUND, POOL_BOUND, Bounds
from kit.testset.kinds import plain_decimal
from kit.testset.testline import SAMPLE, SECRET, Group, TestLine


def forbidden_character(text: str) -> str | None:
    """What in text a shell or a judge's script would read as more than plain words separated by
    spaces or tabs: a carriage return, a quote or another control character; None if nothing."""
    bad = next((ch for ch in text if ch in "\"'`" or (ord(ch) < 0x20 and ch != "\t") or ord(ch) == 0x7F), None)
    if bad is None:
        return None
    return "a carriage return" if bad == "\r" else "a quote" if bad in "\"'`" else f"the control character {shown(bad)}"


class ScriptError(ValueError):
    """A line the tools refuse; the message names the line (not the script's path) and says why."""

    def __init__(self, line: int, why: str) -> None:
        super().__init__(f"line {line} {why}")
        self.line = line


def parse_script(data: bytes) -> list[TestLine]:
    """The test lines of a script's bytes, a `gen` line's {seed} filled in; a refused line raises
    ScriptError: for what it holds that no argument may, or what its kind of line refuses
    (kit.testset.testline)."""
    lines = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        text = raw.decode("utf-8", "surrogateescape")
        words = [word for word in text.replace("\t", " ").split(" ") if word]
        if not words or words[0].startswith("#"):
            continue
        bad = forbidden_character(text)
        if bad is not None:
            raise ScriptError(number, f"holds {bad}; arguments are plain words separated by spaces or tabs")
        line = TestLine(number, tuple(words))
        problem = line.refusal()
        if problem is not None:
            raise ScriptError(number, f"({shown(line.text)}): {shown(problem)}")
        lines.append(line)
    return with_seeds(lines)


# The markers of a problem folder's script, comment lines (spaces and tabs around the words are
# free), each starting its part up to the next marker: "# sample" the samples, "# secret" the
# secret tests, "# group NAME [BOUND=VALUE ...]" a group of secret tests, whose bounds are the
# problem's narrowed by those named. Test lines before any marker are secret, so that a plain
# make-tests script is a problem script without samples. A script with groups has every secret
# test in one, since a package keeps data/secret/ as groups or as tests, never both.
SAMPLE_MARKER = SAMPLE
SECRET_MARKER = SECRET
GROUP_MARKER = "group"
_MARKER_LINE = re.compile(r"[ \t]*#[ \t]*(\S+)[ \t]*")
_GROUP_LINE = re.compile(r"[ \t]*#[ \t]*group(?:[ \t]+(.*?))?[ \t]*")
GROUP_NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_-]{0,63}")  # a folder's name in any package
GROUP_BOUNDS = (COMMAND_BOUND, POOL_BOUND)
GROUP_USAGE = f"# {GROUP_MARKER} NAME [{COMMAND_BOUND}=N] [{POOL_BOUND}=N]"


def group_marker(number: int, text: str) -> Group | None:
    """The group a marker line starts, None for another line; ScriptError for a marker that names
    no group, or a bound that is unknown, repeated or not a whole number of at least 1."""
    marker = _GROUP_LINE.fullmatch(text)
    if marker is None:
        return None
    words = (marker.group(1) or "").replace("\t", " ").split()
    if not words or "=" in words[0]:
        raise ScriptError(number, f"names no group: a group's marker is {GROUP_USAGE}")
    if not GROUP_NAME.fullmatch(words[0]):
        raise ScriptError(
            number,
            f'names the group {shown(words[0])}: a group\'s name is letters, digits, "_" and "-", '
            'not beginning with "-"',
        )
    narrowed: dict[str, int] = {}
    for word in words[1:]:
        bound, _, value = word.partition("=")
        if bound not in GROUP_BOUNDS:
            raise ScriptError(
                number, f"(group {words[0]}): {shown(bound)} is no bound of a group; a group's marker is {GROUP_USAGE}"
            )
        if bound in narrowed:
            raise ScriptError(number, f"(group {words[0]}): {bound} is named twice")
        if not plain_decimal(value) or int(value) < 1:
            raise ScriptError(number, f"(group {words[0]}): {bound}={shown(value)} is not a whole number of at least 1")
        narrowed[bound] = int(value)
    return Group(words[0], number, narrowed.get(COMMAND_BOUND), narrowed.get(POOL_BOUND))


def sectioned(data: bytes) -> list[TestLine]:
    """The test lines of a script's bytes, each with its section (sample or secret) and group; a
    refused line raises ScriptError, as in parse_script, and so does a wrong group marker, an
    empty group, a group named twice, or a secret test outside any group in a script with groups."""
    lines = parse_script(data)
    # Where each part starts: a marker is a comment line, which the test lines never are.
    parts: list[tuple[int, str, Group | None]] = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        text = raw.decode("utf-8", "surrogateescape")
        group = group_marker(number, text)
        marker = _MARKER_LINE.fullmatch(text)
        if group is not None:
            parts.append((number, SECRET, group))
        elif marker and marker.group(1) in (SAMPLE_MARKER, SECRET_MARKER):
            parts.append((number, marker.group(1), None))
    placed = []
    for line in lines:
        _, section, group = next((part for part in reversed(parts) if part[0] < line.number), (0, SECRET, None))
        placed.append(dataclasses.replace(line, section=section, group=group))
    groups = [group for _, _, group in parts if group is not None]
    named: dict[str, Group] = {}
    for group in groups:
        if group.name in named:
            raise ScriptError(group.line, f"names the group {group.name} again (line {named[group.name].line})")
        named[group.name] = group
        if not any(line.group is group for line in placed):
            raise ScriptError(group.line, f"starts the group {group.name}, which holds no test line")
    if groups:
        for line in placed:
            if line.section == SECRET and line.group is None:
                raise ScriptError(
                    line.number,
                    f"({shown(line.text)}) is a secret test outside any group; in a script with groups "
                    "every secret test is in one (a package keeps data/secret/ as groups or as tests)",
                )
    return placed


def groups_of(lines: Sequence[TestLine]) -> list[Group]:
    """The groups of a problem's lines, in the script's order."""
    found: list[Group] = []
    for line in lines:
        if line.group is not None and line.group not in found:
            found.append(line.group)
    return found


def named(lines: Sequence[TestLine]) -> list[TestLine]:
    """A problem's lines named by their place in its package: sample/01, secret/01, or in a group
    secret/NAME/01, each numbered in its own part in the script's order."""
    parts: dict[str, list[int]] = {}
    for index, line in enumerate(lines):
        part = line.section if line.group is None else f"{line.section}/{line.group.name}"
        parts.setdefault(part, []).append(index)
    names = [""] * len(lines)
    for part, members in parts.items():
        for index, name in zip(members, test_names(len(members))):
            names[index] = f"{part}/{name}"
    return [dataclasses.replace(line, name=name) for line, name in zip(lines, names)]


def read_script(path: str, sections: bool = False) -> list[TestLine]:
    """The test lines of the script at path, with sections a problem's (its sections and groups,
    kit.testset.script.sectioned); a refused line or an unreadable file is a usage failure."""
    try:
        with open(path, "rb") as script:
            data = script.read()
    except OSError as problem:
        raise Failure(f"cannot read {path}: {problem.strerror}")
    try:
        return sectioned(data) if sections else parse_script(data)
    except ScriptError as refused:
        raise Failure(f"{path}: {refused}")


def group_marker_lines(path: str) -> list[int]:
    """The lines of the script at path that look like group markers (none where it cannot be read)."""
    try:
        with open(path, "rb") as script:
            data = script.read()
    except OSError:
        return []
    texts = (raw.decode("utf-8", "surrogateescape") for raw in data.split(b"\n"))
    return [number for number, text in enumerate(texts, 1) if _GROUP_LINE.fullmatch(text)]


def check_groups(where: str, lines: Sequence[TestLine], held_to: Bounds) -> None:
    """A usage Failure naming the first group that widens a problem's bounds (held_to)."""
    for group in groups_of(lines):
        for bound, value, problem in (
            (COMMAND_BOUND, group.commands, held_to.commands),
            (POOL_BOUND, group.pool, held_to.pool),
        ):
            if value is not None and value > problem:
                raise Failure(
                    f"{where}: line {group.line} (group {group.name}): {bound}={value} is above the problem's "
                    f"{problem}; a group narrows the bounds"
                )


def test_names(count: int) -> list[str]:
    """The names of a set of count tests: 01, 02, ... with as many digits as count needs."""
    digits = max(2, len(str(count)))
    return [str(n).zfill(digits) for n in range(1, count + 1)]


def numbered(lines: Sequence[TestLine]) -> list[TestLine]:
    """The lines named as the tests of one set: 01, 02, ..."""
    return [dataclasses.replace(line, name=name) for line, name in zip(lines, test_names(len(lines)))]


def check_line_forms(where: str, lines: Sequence[TestLine]) -> None:
    """A usage Failure naming the first line a `gen ARGS > $` line cannot carry."""
    for line in lines:
        problem = line.line_form_problem()
        if problem:
            raise Failure(f"{where}: line {line.number}: {problem}", USAGE)


def line_form(lines: Sequence[TestLine]) -> str:
    """The script's generator lines as `gen ARGS > $` lines, one a test, in order; a hand-made
    test or a setter's generator's is not the kit's generator's, so it has none."""
    generated = [args for args in (line.gen_args() for line in lines) if args is not None]
    return "".join(" ".join(["gen", *args, ">", "$"]) + "\n" for args in generated)
