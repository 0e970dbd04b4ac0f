"""The problem package format's facts, for every tool: its version, its submission folders and their
default rules, the time-limit rule's multipliers and resolution, the limits the kit assumes where
a problem states none, and where each version keeps each part of a package (PackageLayout).

https://www.kattis.com/problem-package-format/ describes the format.
"""

from __future__ import annotations

import dataclasses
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


@dataclasses.dataclass(frozen=True)
class PackageLayout:
    """Where one version of the format keeps each part of a package, as paths inside it (None: the
    version has no such part). Every tool asks the layout and never spells a name of its own."""

    version: str
    statement: str  # the statement folder
    group_file: str  # a test group's settings, in the group's folder
    validator_args_key: str  # the key of a group's settings that holds the validator's arguments
    invalid_input: str | None  # streams the validator must reject
    submissions_yaml: str | None  # the submissions' expectations beyond their folders'
    time_limit_file: str | None  # the time limit in seconds, where DOMjudge reads it
    description_file: str | None  # a test's description in a file of its own, by this ending
    test_file: str | None  # a test's settings (description, arguments), by this ending
    zip_suffix: str  # OUT + this + ".zip": the two versions' zips of one problem never share a name
    folder: tuple[str, ...]  # where a problem folder's package goes under DIR/package/
    problem_yaml: str = PROBLEM_YAML
    data: str = "data"
    validators: str = "input_validators"
    visualizer: str = "input_visualizer"
    submissions: str = "submissions"
    generators: str = "generators"

    @property
    def validator(self) -> str:
        """The packaged validator's folder."""
        return f"{self.validators}/validator"

    def test_folder(self, *parts: str) -> str:
        """A folder of data/: test_folder("secret", "small") is data/secret/small."""
        return "/".join((self.data, *parts))

    def zip_of(self, out: str) -> str:
        return out + self.zip_suffix + ".zip"


SAMPLE_FOLDER, SECRET_FOLDER = "sample", "secret"  # the folders of data/ every version has
LEGACY = "legacy"
CURRENT_LAYOUT = PackageLayout(
    version=VERSION,
    statement="statement",
    group_file="test_group.yaml",
    validator_args_key="input_validator_args",
    invalid_input="data/invalid_input",
    submissions_yaml="submissions/submissions.yaml",
    time_limit_file=None,
    description_file=None,
    test_file=".yaml",
    zip_suffix="",
    folder=(),
)
LEGACY_LAYOUT = PackageLayout(
    version=LEGACY,
    statement="problem_statement",
    group_file="testdata.yaml",
    validator_args_key="input_validator_flags",
    invalid_input=None,  # legacy readers take every folder of data/ as tests
    submissions_yaml=None,  # legacy readers take the folders' rules only
    time_limit_file=".timelimit",
    description_file=".desc",
    test_file=None,
    zip_suffix="-legacy",
    folder=(LEGACY,),
)
LAYOUTS = {layout.version: layout for layout in (CURRENT_LAYOUT, LEGACY_LAYOUT)}
