"""The package in the format's legacy layout, for DOMjudge and Kattis problemtools, made from the
2025-09 package make-package has written and checked.

- problem.yaml: the legacy keys (name, uuid, author, source, license, rights_owner), limits with the
  multipliers where problemtools reads them (time_multiplier, time_safety_margin); the time limit in
  .timelimit, where DOMjudge reads it, since problemtools refuses limits.time_limit in legacy;
- problem_statement/: one statement file for English, as the legacy format allows: problem.en.tex
  (pandoc's LaTeX of the Markdown, sections unnumbered, no samples), which problemtools renders; and
  problem.pdf, the one DOMjudge shows (it reads no LaTeX): rendered with the limits under the
  name and the samples appended, as contestants read it;
- data/sample/, data/secret/: NN.in, NN.ans, NN.svg and NN.desc (the description); data/testdata.yaml
  gives the validator its arguments (input_validator_flags). No invalid_input/: legacy readers take
  every folder of data/ as tests;
- submissions/: the verdict folders legacy readers know, memory_limit_exceeded/ in run_time_error/
  (whose rule it has). Others (brute_force/, rejected/) have no legacy folder, and DOMjudge refuses
  an expectation a folder's name does not carry, so they are left out with a warning;
- input_validators/, generators/, input_visualizer/ as they are.
"""

from __future__ import annotations

import hashlib
import json
import os
from typing import Any, Sequence

from kit.common import yamlfiles
from kit.common.packageformat import PROBLEM_YAML
from kit.common.files import file_digest, link_or_copy
from kit.common.output import FAILED
from kit.common.packageformat import MEMORY_MIB
from kit.common.problembounds import Bounds
from kit.judging.timelimit import TimeRule, decimal_text
from kit.common.problemyaml import exact, timing_of
from kit.common.failure import Failure, warning
from kit.package.contents import package_files, write_file
from kit.package.statementrender import PAGE_TEMPLATE, english, latex_statement, render, with_samples

LEGACY = "legacy"
# The folders legacy readers know: problemtools judges these, DOMjudge takes the verdict from the name.
KNOWN_FOLDERS = ("accepted", "wrong_answer", "time_limit_exceeded", "run_time_error")
# A folder whose rule is a known folder's: the kit's memory_limit_exceeded (AC or RTE, an RTE at
# least) is run_time_error's, and legacy readers judge a memory overrun as a run-time error.
SAME_RULE = {"memory_limit_exceeded": "run_time_error"}
SHIPPED_AS_IS = ("input_validators", "input_visualizer", "generators")
TIME_LIMIT_FILE = ".timelimit"  # where DOMjudge reads a legacy package's time limit, in seconds


def people(value: Any) -> str | None:
    """credits.authors as legacy's author string: names separated by commas."""
    if value is None:
        return None
    names = value if isinstance(value, list) else [value]
    shown = [name.get("name", "") if isinstance(name, dict) else str(name) for name in names]
    return ", ".join(name for name in shown if name) or None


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


def zip_path(out: str, layout: str) -> str:
    """The zip beside the package folder OUT: OUT.zip, or OUT-legacy.zip for the legacy layout, so
    that the two formats' zips of one problem never share a name."""
    return out + ("-legacy" if layout == LEGACY else "") + ".zip"


def validator_flags(package: str, tests: Sequence[str], bounds: Bounds | None) -> str:
    """The arguments legacy readers give the validator on every test: the problem's bounds, or for
    a quick package the largest each line asked for."""
    if bounds is not None:
        return " ".join(bounds.validator_args())
    largest: list[int] = []
    for test in tests:
        config = yamlfiles.load_file(os.path.join(package, test + ".yaml"))
        args = config.get("input_validator_args", []) if isinstance(config, dict) else []
        if isinstance(args, list) and len(args) == 2:
            largest = [max(int(str(a)), b) for a, b in zip(args, largest or [0, 0])]
    return " ".join(str(value) for value in largest)


def limits_line(problem: dict[str, Any], time_limit: float) -> str:
    """The limits as a statement states them under its name."""
    limits = problem.get("limits") if isinstance(problem.get("limits"), dict) else {}
    assert isinstance(limits, dict)
    seconds = decimal_text(exact(time_limit))
    memory = limits.get("memory", MEMORY_MIB)
    return f"Time limit: {seconds} second{'' if seconds == '1' else 's'}. Memory limit: {memory} MiB."


def _copy(package: str, legacy: str, file: str, to: str | None = None) -> None:
    """A package's file into the legacy package (at to, else at its own path): a link where the
    file system allows (a test may be large), else a copy."""
    target = os.path.join(legacy, to or file)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    link_or_copy(os.path.join(package, file), target)


def _test_stems(files: list[str]) -> list[str]:
    """The package's tests, each by its path without ".in"."""
    return sorted(
        file[: -len(".in")]
        for file in files
        if file.startswith(("data/sample/", "data/secret/")) and file.endswith(".in")
    )


def _copy_tests(package: str, legacy: str, files: list[str], tests: list[str], bounds: Bounds | None) -> None:
    """Each test's files, its description as NN.desc, and the validator's flags in testdata.yaml."""
    for test in tests:
        for suffix in (".in", ".ans", ".svg"):
            if test + suffix in files:
                _copy(package, legacy, test + suffix)
        config = yamlfiles.load_file(os.path.join(package, test + ".yaml"))
        described = config.get("description") if isinstance(config, dict) else None
        if isinstance(described, str):
            write_file(os.path.join(legacy, test + ".desc"), (described + "\n").encode())
    flags = validator_flags(package, tests, bounds)
    if flags:
        write_file(
            os.path.join(legacy, "data", "testdata.yaml"), yamlfiles.dump({"input_validator_flags": flags}).encode()
        )


def _copy_submissions(package: str, legacy: str, files: list[str]) -> None:
    """The submissions legacy readers know, each in a folder of the same rule; the others left out,
    with a warning."""
    for file in files:
        parts = file.split("/")
        if parts[0] != "submissions" or len(parts) < 3:
            continue  # submissions.yaml: legacy readers take the folders' rules only
        folder = parts[1]
        moved = "/".join(["submissions", SAME_RULE.get(folder, folder), *parts[2:]])
        if folder in KNOWN_FOLDERS:
            _copy(package, legacy, file)
        elif folder in SAME_RULE and moved not in files:
            _copy(package, legacy, file, moved)
        elif folder in SAME_RULE:
            warning(f"{file} is left out of the legacy package: {moved}, where its rule is, holds a file of that name")
        else:
            readers = "legacy readers (DOMjudge, problemtools)"
            warning(f"{file} is left out of the legacy package: {readers} have no {folder}/ folder")


def _write_statement(
    package: str, legacy: str, problem: dict[str, Any], time_limit: float, tests: list[str], out: str, earlier: Any
) -> dict[str, str]:
    """problem_statement/: the LaTeX statement and the PDF, the PDF kept from the earlier package in
    out when earlier (its marker's record) says it was rendered from the same text; returns the
    record for the marker."""
    name = str(english(problem.get("name")) or "")
    statement = os.path.join(package, "statement", "problem.en.md")
    if not os.path.isfile(statement):
        raise Failure("the legacy package needs statement/problem.en.md, which it renders", FAILED)
    with open(statement, encoding="utf-8") as text:
        markdown = text.read()
    samples = []
    for test in tests:
        if test.startswith("data/sample/"):
            with open(os.path.join(package, test + ".in"), "rb") as stream, open(
                os.path.join(package, test + ".ans"), "rb"
            ) as answer:
                samples.append((stream.read(), answer.read()))
    work = os.path.dirname(legacy)
    shown = with_samples(markdown, samples)
    target = os.path.join(legacy, "problem_statement")
    write_file(os.path.join(target, "problem.en.tex"), latex_statement(markdown, name, work))
    limits = limits_line(problem, time_limit)
    # The browser writes the time into a PDF: the same text keeps its earlier rendering, and so its zip.
    key = hashlib.sha256(json.dumps([shown, name, limits, PAGE_TEMPLATE]).encode()).hexdigest()
    kept = {file: os.path.join(out, "problem_statement", file) for file in ("problem.pdf",)}
    if (
        isinstance(earlier, dict)
        and earlier.get("key") == key
        and all(os.path.isfile(path) and file_digest(path)[1] == earlier.get(file) for file, path in kept.items())
    ):
        for file, path in kept.items():
            link_or_copy(path, os.path.join(target, file))
    else:
        _, pdf = render(shown, name, limits, work)
        write_file(os.path.join(target, "problem.pdf"), pdf)
    return {"key": key, **{file: file_digest(os.path.join(target, file))[1] for file in kept}}


def write_legacy(
    package: str,
    legacy: str,
    problem: dict[str, Any],
    time_limit: float,
    bounds: Bounds | None,
    out: str,
    earlier: Any,
) -> dict[str, str]:
    """The legacy package in legacy (a new folder) from the 2025-09 package in package; the
    statement's record for the marker (see _write_statement)."""
    files = package_files(package)
    os.mkdir(legacy)
    write_file(os.path.join(legacy, PROBLEM_YAML), legacy_problem_yaml(problem, time_limit))
    write_file(os.path.join(legacy, TIME_LIMIT_FILE), f"{decimal_text(exact(time_limit))}\n".encode())
    tests = _test_stems(files)
    _copy_tests(package, legacy, files, tests, bounds)
    for file in files:
        if file.split("/")[0] in SHIPPED_AS_IS:
            _copy(package, legacy, file)
    _copy_submissions(package, legacy, files)
    return _write_statement(package, legacy, problem, time_limit, tests, out, earlier)
