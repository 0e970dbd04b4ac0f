"""A problem folder's layout, as new-problem writes it and make-package reads it: where its files are,
the statement's skeleton marker, the script's sample and secret tests, and problem.yaml."""

from __future__ import annotations

import dataclasses
import os

from kit.common import yamlfiles
from kit.common.packageformat import (
    AC_TO_TIME_LIMIT,
    ACCEPTED,
    DESCRIPTION,
    MEMORY_MIB,
    PROBLEM_YAML,
    TIME_LIMIT,
    TIME_LIMIT_TO_TLE,
    TIME_RESOLUTION,
    VERSION,
)
from kit.testset.script import sectioned
from kit.testset.testline import SAMPLE, TestLine

# The kit's accepted solutions a new problem folder starts with, one a language that judges time.
ACCEPTED_SOURCES = tuple(
    os.path.join("submissions", ACCEPTED, name) for name in ("orderedSet.cpp", "OrderedSet.java", "presentValues.py")
)

STATEMENT_PATH = os.path.join("statement", "problem.en.md")
# Git keeps no empty folder; a name starting with "." is one the package format tells judges to ignore,
# and a shell glob such as submissions/*/* skips it.
PLACEHOLDER = ".gitkeep"

# A skeleton's story paragraph is this line until the setter replaces it: make-package warns while a
# statement holds it (an untouched skeleton). Visible, so a judge that shows it anyway shows the fault.
SKELETON_MARKER = "**STORY: replace this paragraph with the story of the task.**"


def is_untouched_skeleton(statement: str) -> bool:
    """Whether a statement still holds the skeleton's story placeholder."""
    return SKELETON_MARKER in statement


# --- the script of test lines ------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Script:
    samples: list[TestLine]
    secrets: list[TestLine]


def split_sections(data: bytes) -> Script:
    """The sample and secret test lines of a script, read as every tool reads a script
    (kit.testset.script: a refused line raises ScriptError)."""
    lines = sectioned(data)
    return Script(
        [line for line in lines if line.section == SAMPLE], [line for line in lines if line.section != SAMPLE]
    )


# --- problem.yaml ------------------------------------------------------------------------------

# How the skeleton's comment on the time rule begins. Folders made before said "No fixed time
# limit:", untrue of a package's problem.yaml, which always holds a time_limit.
TIME_RULE_COMMENT = "# Without a time_limit the judge takes"
_EARLIER_TIME_RULE_COMMENT = "# No fixed time limit: the judge takes"


def with_agreeing_comments(text: str) -> str:
    """problem.yaml's text with the skeleton's comments as they read beside a time_limit."""
    return text.replace(_EARLIER_TIME_RULE_COMMENT, TIME_RULE_COMMENT)


_SKELETON = f"""\
# The problem's identity and limits, in the problem package format {VERSION}:
# {DESCRIPTION}
problem_format_version: "{VERSION}"

# The name a judge shows (one name: the statement is English, statement/problem.en.md).
name: ""

# Drawn at random once, by new-problem: it names this problem to a judge or an archive, also after a
# renaming. Never change it, and never copy it into another problem.
uuid: ""

# Who made the problem; a person is "Full Name" or "Full Name <email>". Uncomment and fill in:
# credits:
#   authors: Full Name <name@example.com>
#   contributors:
#     - Full Name <name@example.com>
#   testers: Full Name
# Where the problem was first used, for example a contest and its year:
# source: Contest 2025

# The license, one of: unknown, public domain, cc0, cc by, cc by-sa, educational, permission.
# "unknown", the format's default, in practice means that the problem can not be used: choose one
# before the problem is shared (make-package warns while it is unknown).
license: unknown
# Needed for every license but unknown and public domain (and not allowed with public domain); when
# it is left out, the authors in credits own the rights, or else the source does.
# rights_owner: Full Name or organisation

limits:
  {TIME_RULE_COMMENT} the smallest multiple of time_resolution seconds that is
  # at least ac_to_time_limit times the slowest accepted submission and at most the fastest
  # time_limit_exceeded one divided by time_limit_to_tle.
  time_multipliers:
    ac_to_time_limit: {float(AC_TO_TIME_LIMIT)}
    time_limit_to_tle: {float(TIME_LIMIT_TO_TLE)}
  time_resolution: {float(TIME_RESOLUTION)}
  # A fixed limit in seconds instead (the multipliers are more future-proof):
  # time_limit: {TIME_LIMIT}
  # MiB for a submission: the limit the judges and run-solutions use (run-solutions --memory-limit
  # tries another without editing this line).
  memory: {MEMORY_MIB}

# The problem's bounds, their one home: a test holds 1..commandBound commands and at most
# poolBound values in the set at once. The statement states them as {{{{commandBound}}}} and
# {{{{poolBound}}}}, the package's validator checks every test with them, and make-tests and
# make-package refuse a line of tests.txt whose test breaks them. Raise them here, and only here.
constants: {{}}

# keywords: [data structures, sets]
# version: "1"
"""


def problem_yaml(
    name: str,
    problem_uuid: str,
    constants: dict[str, int] | None = None,
    limits: dict[str, yamlfiles.Value] | None = None,
) -> str:
    """problem.yaml as a setter keeps it: the skeleton above, commented, with the name, uuid and
    constants; or, given the limits, a package's own: the identity and those limits alone."""
    document = yamlfiles.edit_load(_SKELETON, PROBLEM_YAML)
    document["name"] = yamlfiles.quoted(name)
    document["uuid"] = yamlfiles.quoted(problem_uuid)
    document["constants"].fa.set_block_style()
    document["constants"].update(constants or {})
    if limits is None:
        return yamlfiles.edit_dump(document)
    identity: dict[str, yamlfiles.Value] = {
        key: str(document[key]) for key in ("problem_format_version", "name", "uuid")
    }
    return yamlfiles.dump({**identity, "limits": limits})
