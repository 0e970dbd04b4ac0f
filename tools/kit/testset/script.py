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
from kit.testset.testline import SAMPLE, SECRET, TestLine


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
            raise ScriptError(number, f"({shown(line.shown)}): {shown(problem)}")
        lines.append(line)
    return with_seeds(lines)


# The section markers of a problem folder's script: a comment line "# sample" or "# secret" (spaces
# and tabs around the words are free) starts that section, up to the next marker. Test lines before
# any marker are secret, so that a plain make-tests script is a problem script without samples.
SAMPLE_MARKER = SAMPLE
SECRET_MARKER = SECRET
_MARKER_LINE = re.compile(r"[ \t]*#[ \t]*(\S+)[ \t]*")


def sectioned(data: bytes) -> list[TestLine]:
    """The test lines of a script's bytes, each with its section (sample or secret); a refused
    line raises ScriptError, as in parse_script."""
    lines = parse_script(data)
    # Where each section starts: a marker is a comment line, which the test lines never are.
    switches: list[tuple[int, bool]] = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        marker = _MARKER_LINE.fullmatch(raw.decode("utf-8", "surrogateescape"))
        if marker and marker.group(1) in (SAMPLE_MARKER, SECRET_MARKER):
            switches.append((number, marker.group(1) == SAMPLE_MARKER))
    in_samples = [next((sample for at, sample in reversed(switches) if at < line.number), False) for line in lines]
    return [dataclasses.replace(line, section=SAMPLE if sample else SECRET) for line, sample in zip(lines, in_samples)]


def read_script(path: str) -> list[TestLine]:
    """The test lines of the script at path; a refused line or an unreadable file is a usage failure."""
    try:
        with open(path, "rb") as script:
            data = script.read()
    except OSError as problem:
        raise Failure(f"cannot read {path}: {problem.strerror}")
    try:
        return parse_script(data)
    except ScriptError as refused:
        raise Failure(f"{path}: {refused}")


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
