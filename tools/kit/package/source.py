"""What a package is made from (Source): a problem folder or a script, read and checked, with the
warnings their metadata, statement and submissions call for."""
from __future__ import annotations

import dataclasses
import os
import re
import uuid
from fractions import Fraction
from typing import Mapping

from kit import PROJECT_ROOT
from kit.common import languages, yamlfiles
from kit.common.failure import Failure, warning
from kit.common.output import USAGE, shown
from kit.common.packageformat import ACCEPTED, PROBLEM_YAML, VERSION
from kit.common import problemyaml
from kit.common.problembounds import Bounds
from kit.common.problemyaml import Problem
from kit.common.streamformat import stream_limits
from kit.common import sourcefiles
from kit.problem import layout, statementskeleton
from kit.package.contents import submission_files, text_with_final_line_feed, without_skeleton_note
from kit.testset.script import ScriptError, check_line_forms, read_script
from kit.testset.testline import SAMPLE, TestLine
from kit.testset.testfolder import SCRIPT_NAME

QUICK_STORY = "A quick package of the test kit, made from a script of tests: the task as the kit states it."
# A script's quick package has these samples, lines of the kit's own.
SAMPLE_LINES = [TestLine(0, ("6", "2"), SAMPLE), TestLine(0, ("9", "3"), SAMPLE)]
KIT_ACCEPTED = [os.path.join(PROJECT_ROOT, path) for path in layout.ACCEPTED_SOURCES]


@dataclasses.dataclass
class Source:
    """What one package is made from."""

    problem: Problem  # problem.yaml, read
    script_name: str  # as descriptions name it
    script_path: str
    script_bytes: bytes
    samples: list[TestLine]
    secrets: list[TestLine]
    statement: str | None  # the folder to ship as statement/, or None
    submissions: str  # the folder to ship as submissions/
    folder: str | None  # the problem folder, or None for a script's quick package
    statement_text: str | None = None  # a quick package's statement/problem.en.md

    @property
    def problem_yaml(self) -> bytes:
        return text_with_final_line_feed(self.problem.text.encode("utf-8"))

    @property
    def time_limit(self) -> Fraction | None:
        """problem.yaml's, or None: make-package chooses one."""
        return self.problem.timing.time_limit

    @property
    def bounds(self) -> Bounds | None:
        """A problem folder's bounds (problem.yaml's constants); a quick package has none."""
        return self.problem.bounds

    @property
    def constants(self) -> Mapping[str, yamlfiles.Value]:
        """problem.yaml's constants, for the statement."""
        return self.problem.constants


def quick_problem_yaml(name: str, time_limit: float | None, memory_limit: int) -> str:
    """A quick package's problem.yaml; its uuid follows from the name, as it has nowhere to be kept.
    Without a time limit make-package chooses one and writes it in."""
    problem_uuid = str(uuid.uuid5(uuid.NAMESPACE_URL, "intset-testkit:" + name))
    limits: dict[str, yamlfiles.Value] = {"time_limit": time_limit} if time_limit is not None else {}
    return layout.problem_yaml(name, problem_uuid, limits={**limits, "memory": memory_limit})


def check_name(name: str) -> None:
    if not name or any(ord(ch) < 0x20 or ord(ch) == 0x7F or 0xD800 <= ord(ch) <= 0xDFFF for ch in name):
        raise Failure(f"--name {shown(name)!r}: a problem name is printable text", USAGE)


def package_metadata(problem: Problem) -> list[str]:
    """The warnings a problem.yaml calls for in a package; raises Failure for what no package can
    carry: no name, no uuid, a license that names no one who grants it."""
    data = problem.data
    if not data.get("uuid"):
        raise Failure(
            f"{PROBLEM_YAML}: no uuid; a problem keeps the one new-problem drew (never make a new one)", USAGE
        )
    if not data.get("name"):
        raise Failure(f"{PROBLEM_YAML}: no name", USAGE)
    license = problem.license
    credits = data.get("credits")
    authors = credits if isinstance(credits, str) else credits.get("authors") if isinstance(credits, dict) else None
    if license not in ("unknown", "public domain") and not (data.get("rights_owner") or authors or data.get("source")):
        # The judges' checkers refuse such a package: the license names no one who grants it.
        raise Failure(
            f'{PROBLEM_YAML}: license "{license}" needs a rights owner: give rights_owner, credits\' authors or source',
            USAGE,
        )
    warnings = []
    if data.get("problem_format_version") != VERSION:
        warnings.append(f"{PROBLEM_YAML}: problem_format_version is not {VERSION!r}")
    if license == "unknown":
        warnings.append(
            f'{PROBLEM_YAML}: license is "unknown", which in practice means that the problem can not be used; '
            "choose one"
        )
    return warnings


def script_sections(data: bytes, source: str) -> tuple[list[TestLine], list[TestLine]]:
    """The sample and secret lines of a problem folder's script, each one a `gen ARGS > $` line can carry."""
    try:
        script = layout.split_sections(data)
    except ScriptError as refused:
        raise Failure(f"{source}: {refused}", USAGE)
    if not script.secrets:
        raise Failure(f"{source} holds no secret test line", USAGE)
    check_line_forms(source, sorted(script.samples + script.secrets, key=lambda line: line.number))
    return script.samples, script.secrets


def statement_warnings(folder: str) -> list[str]:
    """What a problem folder's statement/ lacks: a statement, or one past new-problem's skeleton."""
    statement = os.path.join(folder, "statement")
    try:
        names = sorted(os.listdir(statement))
    except OSError:
        names = []
    statements = [name for name in names if re.fullmatch(r"problem\.[A-Za-z-]+\.(md|tex|pdf)", name)]
    if not statements:
        return ["no statement (statement/problem.en.md): the format requires one"]
    found = []
    for name in statements:
        if name.endswith(".md"):
            with open(os.path.join(statement, name), encoding="utf-8", errors="replace") as text:
                if layout.is_untouched_skeleton(text.read()):
                    found.append(f"statement/{name} is new-problem's untouched skeleton: write the story in it")
    return found


def only_the_kits_solution(folder: str) -> bool:
    """Whether the setter's submissions are nothing but the kit's accepted solutions."""
    kits = set()
    for path in KIT_ACCEPTED:
        with open(path, "rb") as kit:
            kits.add(kit.read())
    for file in submission_files(folder):
        if file == "submissions.yaml":
            continue
        with open(os.path.join(folder, file), "rb") as data:
            if data.read() not in kits:
                return False
    return True


def check_languages(submissions: str, problem: Problem) -> None:
    """Raises Failure for a submission that judges would refuse: an ending of no language the kit
    judges, or a language that problem.yaml's `languages` leaves out."""
    allowed = languages.by_codes(problem.languages)
    for file in submission_files(submissions):
        if os.sep not in file:
            continue  # submissions.yaml and notes beside the verdict folders
        shown_path = shown(os.path.join("submissions", file))
        found = languages.of_path(file)
        if found is None:
            raise Failure(f"{shown_path}: {languages.UnknownLanguage(file)}", USAGE)
        if allowed is not None and found not in allowed:
            names = ", ".join(language.name for language in allowed) or "none the kit judges"
            raise Failure(f"{shown_path} is {found.name}, which problem.yaml's languages leave out ({names})", USAGE)


def read_problem_folder(folder: str, source_limit: int = sourcefiles.SOURCE_LIMIT_BYTES) -> Source:
    metadata = problemyaml.read_checked(folder, strict=True)
    if metadata is None:
        raise Failure(f"{shown(folder)} holds no {PROBLEM_YAML}: a problem folder is made by new-problem", USAGE)
    warnings = package_metadata(metadata)
    metadata.needed_bounds()
    script_path = os.path.join(folder, SCRIPT_NAME)
    try:
        with open(script_path, "rb") as script:
            script_bytes = script.read()
    except OSError as problem:
        raise Failure(f"cannot read {shown(script_path)}: {problem.strerror}", USAGE)
    samples, secrets = script_sections(script_bytes, shown(script_path))
    submissions = os.path.join(folder, "submissions")
    sourcefiles.check_tree(submissions, source_limit)
    if not any(file.startswith(ACCEPTED + os.sep) for file in submission_files(submissions)):
        raise Failure(f"{shown(submissions)}/{ACCEPTED}/ holds no solution; the format requires one", USAGE)
    check_languages(submissions, metadata)
    warnings += statement_warnings(folder)
    if only_the_kits_solution(submissions):
        warnings.append("submissions/ holds no solution of the setter's, only the kit's accepted ones")
    for message in warnings:
        warning(message)
    statement = os.path.join(folder, "statement")
    return Source(
        problem=metadata,
        script_name=SCRIPT_NAME,
        script_path=script_path,
        script_bytes=script_bytes,
        samples=samples,
        secrets=secrets,
        statement=statement if os.path.isdir(statement) else None,
        submissions=submissions,
        folder=folder,
    )


def read_script_source(path: str, name: str, time_limit: float | None, memory_limit: int) -> Source:
    lines = read_script(path)
    if not lines:
        raise Failure(f"{path} holds no test line", USAGE)
    check_line_forms(path, lines)
    with open(path, "rb") as script:
        script_bytes = script.read()
    warning(
        "a quick package from a script: the skeleton's statement, license unknown, the kit's own submissions; "
        "a problem folder (new-problem) holds the setter's"
    )
    return Source(
        problem=problemyaml.parse(quick_problem_yaml(name, time_limit, memory_limit)),
        script_name=os.path.basename(path),
        script_path=path,
        script_bytes=script_bytes,
        samples=SAMPLE_LINES,
        secrets=lines,
        statement=None,
        submissions=os.path.join(PROJECT_ROOT, "submissions"),
        folder=None,
        statement_text=quick_statement(lines + SAMPLE_LINES),
    )


def quick_statement(lines: list[TestLine]) -> str:
    """new-problem's skeleton for the largest bounds the script's lines are checked with, its story a note."""
    bounds = [line.checked_bounds(None) for line in lines]
    commands, pool = max(bound.commands for bound in bounds), max(bound.pool for bound in bounds)
    skeleton = statementskeleton.statement(stream_limits(), commands, pool)
    return without_skeleton_note(skeleton.replace(layout.SKELETON_MARKER, QUICK_STORY))
