"""The package in the format's legacy layout, for DOMjudge and Kattis problemtools, written from
the plan of the 2025-09 package (kit.package.plan) by the legacy PackageLayout, after that package's checks.

- problem.yaml: the legacy keys (name, uuid, author, source, license, rights_owner), limits with the
  multipliers where problemtools reads them (time_multiplier, time_safety_margin); the time limit in
  .timelimit, where DOMjudge reads it, since problemtools refuses limits.time_limit in legacy;
- problem_statement/: one statement file for English, as the legacy format allows: problem.en.tex
  (pandoc's LaTeX of the Markdown, sections unnumbered, no samples), which problemtools renders; and
  problem.pdf, the one DOMjudge shows (it reads no LaTeX): rendered with the limits under the
  name and the samples appended, as contestants read it;
- data/sample/, data/secret/: NN.in, NN.ans, NN.svg and NN.desc (the description); data/testdata.yaml
  gives the validator its arguments (input_validator_flags), and a group that narrows them its own
  data/secret/NAME/testdata.yaml: the legacy format has test data groups, so none is flattened. No
  invalid_input/: legacy readers take every folder of data/ as tests;
- submissions/: the verdict folders legacy readers know, memory_limit_exceeded/ in run_time_error/
  (whose rule it has). Others (brute_force/, rejected/) have no legacy folder, and DOMjudge refuses
  an expectation a folder's name does not carry, so they are left out with a warning;
- input_validators/, generators/, input_visualizer/ as they are.
"""

from __future__ import annotations

import hashlib
import json
import os
from typing import Any, Collection

from kit.common import yamlfiles
from kit.common.files import file_digest, link_or_copy
from kit.common.output import FAILED
from kit.common.packageformat import LEGACY_LAYOUT as LAYOUT
from kit.common.packageformat import MEMORY_MIB
from kit.judging.timelimit import TimeRule, decimal_text
from kit.common.problemyaml import exact, timing_of
from kit.common.failure import Failure, warning
from kit.package.contents import write_file
from kit.package.plan import File, PackagePlan, program_files, write_files
from kit.package.statementrender import PAGE_TEMPLATE, english, latex_statement, render, with_samples

STATEMENT = "problem.en.md"  # the statement rendered, among the plan's statement files
# The folders legacy readers know: problemtools judges these, DOMjudge takes the verdict from the name.
KNOWN_FOLDERS = ("accepted", "wrong_answer", "time_limit_exceeded", "run_time_error")
# A folder whose rule is a known folder's: the kit's memory_limit_exceeded (AC or RTE, an RTE at
# least) is run_time_error's, and legacy readers judge a memory overrun as a run-time error.
SAME_RULE = {"memory_limit_exceeded": "run_time_error"}


def people(value: Any) -> str | None:
    """credits.authors as legacy's author string: names separated by commas."""
    if value is None:
        return None
    names = value if isinstance(value, list) else [value]
    written = [name.get("name", "") if isinstance(name, dict) else str(name) for name in names]
    return ", ".join(name for name in written if name) or None


def legacy_problem_yaml(problem: dict[str, Any], time_limit: float) -> bytes:
    limits = problem.get("limits") if isinstance(problem.get("limits"), dict) else {}
    assert isinstance(limits, dict)
    credits = problem.get("credits")
    authors = credits.get("authors") if isinstance(credits, dict) else credits
    source = problem.get("source")
    source = source[0] if isinstance(source, list) and source else source
    legacy: dict[str, yamlfiles.Value] = {"name": english(problem.get("name")), "uuid": problem.get("uuid")}
    if people(authors):
        legacy["author"] = people(authors)
    if isinstance(source, dict):
        legacy["source"] = source.get("name")
        if source.get("url"):
            legacy["source_url"] = source["url"]
    elif source:
        legacy["source"] = str(source)
    legacy["license"] = problem.get("license", "unknown")
    if problem.get("rights_owner"):
        legacy["rights_owner"] = problem["rights_owner"]
    legacy_limits: dict[str, yamlfiles.Value] = {**TimeRule(timing_of(limits)).legacy_multipliers()}
    for key in ("memory", "output", "code", "compilation_time", "compilation_memory"):
        if key in limits:
            legacy_limits[key] = limits[key]
    legacy["limits"] = legacy_limits
    if isinstance(problem.get("keywords"), list):
        legacy["keywords"] = " ".join(str(word) for word in problem["keywords"])
    # Legacy readers refuse limits.time_limit (problemtools derives its own from the multipliers):
    # the limit is here for people, and in .timelimit for DOMjudge.
    note = f"# The time limit: {decimal_text(exact(time_limit))} s (DOMjudge reads it from .timelimit).\n"
    return note.encode() + yamlfiles.dump(legacy).encode()


def validator_flags(plan: PackagePlan) -> str:
    """The arguments legacy readers give the validator on every test unless a group says others:
    the problem's bounds, or for a quick package the largest each line asked for."""
    sections = [group for group in plan.groups if len(group.folders) == 1]
    if sections:
        return " ".join(sections[0].validator_args)  # the sections' own: the problem's bounds
    largest: list[int] = []
    for test in plan.tests:
        args = test.validator_args or ()
        if len(args) == 2:
            largest = [max(int(a), b) for a, b in zip(args, largest or [0, 0])]
    return " ".join(str(value) for value in largest)


def limits_line(problem: dict[str, Any], time_limit: float) -> str:
    """The limits as a statement states them under its name."""
    limits = problem.get("limits") if isinstance(problem.get("limits"), dict) else {}
    assert isinstance(limits, dict)
    seconds = decimal_text(exact(time_limit))
    memory = limits.get("memory", MEMORY_MIB)
    return f"Time limit: {seconds} second{'' if seconds == '1' else 's'}. Memory limit: {memory} MiB."


def data_files(plan: PackagePlan) -> dict[str, File]:
    """Each test's files, its description as NN.desc, and the validator's flags in data/testdata.yaml
    and in each group's folder whose flags are others."""
    files: dict[str, File] = {}
    for test in plan.tests:
        files[f"{test.base}.in"] = test.stream
        files[f"{test.base}.ans"] = test.answer
        if test.base in plan.pictures:
            files[f"{test.base}.svg"] = File(source=plan.pictures[test.base])
        if test.description:
            files[f"{test.base}{LAYOUT.description_file}"] = File((test.description + "\n").encode())
    flags = validator_flags(plan)
    if flags:
        files[f"{LAYOUT.data}/{LAYOUT.group_file}"] = File(_flags_file(flags))
    for group in plan.groups:
        if " ".join(group.validator_args) != flags:
            files[group.settings_path(LAYOUT)] = File(_flags_file(" ".join(group.validator_args)))
    return files


def _flags_file(flags: str) -> bytes:
    return yamlfiles.dump({LAYOUT.validator_args_key: flags}).encode()


def legacy_place(path: str, paths: Collection[str]) -> tuple[str | None, str]:
    """Where the legacy package ships the submission at path (under submissions/, among paths): a
    path in a folder of the same rule, or None and why it is left out."""
    folder, rest = path.split("/", 1)
    moved = "/".join([SAME_RULE.get(folder, folder), rest])
    if folder in KNOWN_FOLDERS:
        return path, ""
    if folder in SAME_RULE and moved not in paths:
        return moved, ""
    if folder in SAME_RULE:
        return None, f"{LAYOUT.submissions}/{moved}, where its rule is, holds a file of that name"
    return None, f"legacy readers (DOMjudge, problemtools) have no {folder}/ folder"


def shipped_submissions(plan: PackagePlan) -> dict[str, File]:
    """The submissions legacy readers know, each in a folder of the same rule; the others left out,
    with a warning."""
    files: dict[str, File] = {}
    for path, file in plan.submissions.items():
        place, why = legacy_place(path, plan.submissions)
        if place is None:
            warning(f"{LAYOUT.submissions}/{path} is left out of the legacy package: {why}")
        else:
            files[f"{LAYOUT.submissions}/{place}"] = file
    return files


def _samples(plan: PackagePlan) -> list[tuple[bytes, bytes]]:
    samples = []
    for test in plan.samples:
        assert test.stream.source is not None and test.answer.source is not None
        with open(test.stream.source, "rb") as stream, open(test.answer.source, "rb") as answer:
            samples.append((stream.read(), answer.read()))
    return samples


def _write_statement(plan: PackagePlan, legacy: str, out: str, earlier: Any) -> dict[str, str]:
    """problem_statement/: the LaTeX statement and the PDF, the PDF kept from the earlier package in
    out when earlier (its marker's record) says it was rendered from the same text; returns the
    record for the marker."""
    problem = plan.problem.data
    name = str(english(problem.get("name")) or "")
    if STATEMENT not in plan.statement:
        raise Failure(f"the legacy package needs statement/{STATEMENT}, which it renders", FAILED)
    markdown = plan.statement[STATEMENT].decode("utf-8")
    work = os.path.dirname(legacy)
    page = with_samples(markdown, _samples(plan))
    target = os.path.join(legacy, LAYOUT.statement)
    write_file(os.path.join(target, "problem.en.tex"), latex_statement(markdown, name, work))
    assert plan.time_limit is not None
    limits = limits_line(dict(problem), float(plan.time_limit))
    # The browser writes the time into a PDF: the same text keeps its earlier rendering, and so its zip.
    key = hashlib.sha256(json.dumps([page, name, limits, PAGE_TEMPLATE]).encode()).hexdigest()
    kept = {file: os.path.join(out, LAYOUT.statement, file) for file in ("problem.pdf",)}
    if (
        isinstance(earlier, dict)
        and earlier.get("key") == key
        and all(os.path.isfile(path) and file_digest(path)[1] == earlier.get(file) for file, path in kept.items())
    ):
        for file, path in kept.items():
            link_or_copy(path, os.path.join(target, file))
    else:
        _, pdf = render(page, name, limits, work)
        write_file(os.path.join(target, "problem.pdf"), pdf)
    return {"key": key, **{file: file_digest(os.path.join(target, file))[1] for file in kept}}


def write(plan: PackagePlan, legacy: str, out: str, earlier: Any) -> dict[str, str]:
    """The legacy package in legacy (a new folder) from the plan; the statement's record for the
    marker (see _write_statement)."""
    assert plan.time_limit is not None  # chosen or given before any package is written
    os.mkdir(legacy)
    seconds = decimal_text(plan.time_limit)
    files = {
        LAYOUT.problem_yaml: File(legacy_problem_yaml(dict(plan.problem.data), float(plan.time_limit))),
        **data_files(plan),
        **program_files(LAYOUT, plan.programs),
        **shipped_submissions(plan),
    }
    assert LAYOUT.time_limit_file is not None
    files[LAYOUT.time_limit_file] = File(f"{seconds}\n".encode())
    write_files(legacy, files)
    return _write_statement(plan, legacy, out, earlier)
