"""The problem package format's facts, for every tool: its version, its submission folders and their
default rules, the time-limit rule's multipliers and resolution, and the limits the kit assumes where
a problem states none.

https://www.kattis.com/problem-package-format/ describes the format.
"""

from __future__ import annotations

from fractions import Fraction
from typing import Optional

from kit.common.verdicts import Verdict

VERSION = "2025-09"
DESCRIPTION = f"https://www.kattis.com/problem-package-format/spec/{VERSION}.html"

MIB = 1 << 20

ACCEPTED = "accepted"
TIME_LIMIT_EXCEEDED = "time_limit_exceeded"
_AC, _WA, _TLE, _RTE = Verdict.AC, Verdict.WA, Verdict.TLE, Verdict.RTE
# The format's submission folders, in the order a setter meets them, with the (permitted, required)
# verdicts each has by default; None is the key's own default, all four verdicts.
VERDICT_FOLDERS: dict[str, tuple[Optional[frozenset[Verdict]], Optional[frozenset[Verdict]]]] = {
    ACCEPTED: (frozenset({_AC}), None),
    "wrong_answer": (frozenset({_AC, _WA}), frozenset({_WA})),
    TIME_LIMIT_EXCEEDED: (frozenset({_AC, _TLE}), frozenset({_TLE})),
    "run_time_error": (frozenset({_AC, _RTE}), frozenset({_RTE})),
    "brute_force": (frozenset({_AC, _TLE, _RTE}), frozenset({_TLE, _RTE})),
    "rejected": (None, frozenset({_WA, _TLE, _RTE})),
}

# The time-limit rule's defaults: T_ac * AC_TO_TIME_LIMIT <= limit, limit * TIME_LIMIT_TO_TLE <= T_tle,
# the limit a multiple of TIME_RESOLUTION seconds.
AC_TO_TIME_LIMIT = Fraction(2)
TIME_LIMIT_TO_TLE = Fraction(3, 2)
TIME_RESOLUTION = Fraction(1)

# The limits where neither problem.yaml nor the command line names one: memory for a submission in
# MiB, and the processor time a test gets where no rule chooses it.
MEMORY_MIB = 256
TIME_LIMIT = 2.0
# The format recommends no file of a package over this size.
LARGE_FILE_MIB = 100
# The format's typical limits for compiling a submission.
COMPILATION_TIME = 60
COMPILATION_MEMORY_MIB = 2048

# problem.yaml: its name, and the keys the format knows in it (2025-09, and the legacy version's).
PROBLEM_YAML = "problem.yaml"
PROBLEM_KEYS = (
    "problem_format_version",
    "type",
    "name",
    "uuid",
    "version",
    "credits",
    "source",
    "license",
    "rights_owner",
    "embargo_until",
    "limits",
    "keywords",
    "languages",
    "allow_file_writing",
    "constants",
)
# The limits both versions share, then those of each.
_LIMITS = (
    "memory",
    "output",
    "code",
    "compilation_time",
    "compilation_memory",
    "validation_time",
    "validation_memory",
    "validation_output",
)
LIMIT_KEYS = ("time_multipliers", "time_limit", "time_resolution", *_LIMITS, "validation_passes")
TIME_MULTIPLIER_KEYS = ("ac_to_time_limit", "time_limit_to_tle")
CREDIT_KEYS = ("authors", "contributors", "testers", "translators", "packagers", "acknowledgements")
SOURCE_KEYS = ("name", "url")
PROBLEM_TYPES = ("pass-fail", "scoring", "multi-pass", "interactive", "submit-answer")
LICENSES = ("unknown", "public domain", "cc0", "cc by", "cc by-sa", "educational", "permission")
# The legacy version's names and keys (a kit's reader takes a file naming no version as either).
LEGACY_VERSIONS = ("legacy", "legacy-icpc")
LEGACY_PROBLEM_KEYS = (
    "problem_format_version",
    "type",
    "name",
    "uuid",
    "author",
    "source",
    "source_url",
    "license",
    "rights_owner",
    "limits",
    "validation",
    "validator_flags",
    "grading",
    "keywords",
)
LEGACY_LIMIT_KEYS = ("time_multiplier", "time_safety_margin", *_LIMITS)
# Where 2025-09 keeps what a legacy key held.
LEGACY_KEYS_MOVED = {
    "author": "credits.authors",
    "source_url": "source.url",
    "limits.time_multiplier": "limits.time_multipliers.ac_to_time_limit",
    "limits.time_safety_margin": "limits.time_multipliers.time_limit_to_tle",
}
