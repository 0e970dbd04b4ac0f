"""A problem folder's layout, as new-problem writes it and make-package reads it: where its files are,
the statement's skeleton marker, and the script's sample and secret sections."""

from __future__ import annotations

import dataclasses
import os
import re

from kit.testset import script

ACCEPTED_SOURCE = os.path.join("submissions", "accepted", "orderedSet.cpp")

SCRIPT_NAME = "tests.txt"
STATEMENT_PATH = os.path.join("statement", "problem.en.md")
# The format's default submission folders; accepted/ gets the kit's solution, the others a placeholder.
VERDICT_FOLDERS = ("accepted", "wrong_answer", "time_limit_exceeded", "run_time_error", "brute_force", "rejected")
# Git keeps no empty folder; a name starting with "." is one the package format tells judges to ignore,
# and a shell glob such as submissions/*/* skips it.
PLACEHOLDER = ".gitkeep"

# A skeleton's story paragraph is this line until the setter replaces it: make-package warns while a
# statement holds it (an untouched skeleton). Visible, so a judge that shows it anyway shows the fault.
SKELETON_MARKER = "**STORY: replace this paragraph with the story of the task.**"

# The script's section markers: a comment line "# sample" or "# secret" (spaces and tabs around the
# words are free) starts that section, up to the next marker. Test lines before any marker are secret,
# so that a plain make-tests script is a problem script without samples.
SAMPLE_MARKER = "sample"
SECRET_MARKER = "secret"


def is_untouched_skeleton(statement: str) -> bool:
    """Whether a statement still holds the skeleton's story placeholder."""
    return SKELETON_MARKER in statement


# --- the script of test lines ------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class ScriptLine:
    line: int  # the script's line number
    test: int  # the test's number among all test lines, as make-tests names it (01, 02, ...)
    words: tuple[str, ...]  # the generator's arguments


@dataclasses.dataclass(frozen=True)
class Script:
    samples: list[ScriptLine]
    secrets: list[ScriptLine]


class ScriptError(ValueError):
    """A line make-tests refuses; the message is make-tests' (without the script's path)."""

    def __init__(self, line: int, message: str) -> None:
        super().__init__(message)
        self.line = line


_MARKER_LINE = re.compile(r"[ \t]*#[ \t]*(\S+)[ \t]*")


def parse_script(data: bytes) -> Script:
    """The sample and secret test lines of a script. The line rules are make-tests' (kit.testset.script): a
    refused line raises ScriptError. A comment that is exactly a marker ("# sample", "# secret")
    switches the section."""
    lines = script.parse_script(data)
    if isinstance(lines, tuple):
        number, what = lines
        raise ScriptError(number, f"line {number} {what}")
    # Where each section starts: a marker is a comment line, which the test lines never are.
    switches: list[tuple[int, bool]] = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        marker = _MARKER_LINE.fullmatch(raw.decode("utf-8", "surrogateescape"))
        if marker and marker.group(1) in (SAMPLE_MARKER, SECRET_MARKER):
            switches.append((number, marker.group(1) == SAMPLE_MARKER))
    samples: list[ScriptLine] = []
    secrets: list[ScriptLine] = []
    for test, (number, words) in enumerate(lines, 1):
        in_samples = next((sample for at, sample in reversed(switches) if at < number), False)
        (samples if in_samples else secrets).append(ScriptLine(number, test, tuple(words)))
    return Script(samples, secrets)
