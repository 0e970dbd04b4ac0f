"""The runs run-solutions made on a problem folder's tests, kept in the folder's .runs.json so that
another tool (make-package) takes a run from there rather than making it again.

A run is kept under a key of what decides it: the sha-256 of the solution's source, of the test's
input and of its answer, the memory and output limits it ran under. A run whose key no longer
matches (a source or test changed) is never given back, and a new run of it replaces it. Only runs
made in the sandbox are kept. A kept run is the run as measured, under its cap (Run.cap), with
the facts that judge it again under any limit at or under that (Run.under); whether it was
measured alone, and its times alone, come with it.
"""

from __future__ import annotations

import base64
import dataclasses
import hashlib
import json
import os
from typing import Any, Iterable, Mapping, Optional, Sequence

from kit.common.files import replace_file
from kit.common.verdicts import Verdict
from kit.judging.bounds import Time
from kit.judging.judging import Run
from kit.sandbox.outcome import SolutionRun, Stop
from kit.testset.testfolder import Test

FILE = ".runs.json"
FORMAT = 1


def _digest(path: str) -> str:
    with open(path, "rb") as file:
        return hashlib.file_digest(file, "sha256").hexdigest()


def run_key(source: str, test: Test, memory_bytes: int, output_bytes: int) -> str:
    """What decides a run of the solution at path source on the test, as one text."""
    return f"{_digest(source)} {test.digests[0]} {test.digests[1]} {memory_bytes} {output_bytes}"


def _facts_json(facts: SolutionRun) -> dict[str, Any]:
    data = dataclasses.asdict(facts)
    data.update(stopped_by=facts.stopped_by.value if facts.stopped_by else None, stdout_path="")
    data.update(stderr=base64.b64encode(facts.stderr).decode("ascii"), clamped=list(facts.clamped))
    return data


def _facts(data: dict[str, Any]) -> SolutionRun:
    stopped = data["stopped_by"]
    fields: dict[str, Any] = {**data, "stopped_by": Stop(stopped) if stopped else None}
    fields.update(stderr=base64.b64decode(data["stderr"]), clamped=tuple(data["clamped"]))
    return SolutionRun(**fields)


def _run_json(run: Run) -> dict[str, Any]:
    data: dict[str, Any] = {field.name: getattr(run, field.name) for field in dataclasses.fields(run)}
    data.update(verdict=run.verdict.value, time=[run.time.seconds, run.time.at_least], times=list(run.times))
    data["facts"] = _facts_json(run.facts) if run.facts is not None else None
    return data


def _run(data: dict[str, Any]) -> Run:
    seconds, at_least = data["time"]
    fields: dict[str, Any] = {**data, "verdict": Verdict(data["verdict"]), "time": Time(seconds, at_least)}
    fields.update(times=tuple(data["times"]), facts=_facts(data["facts"]) if data["facts"] is not None else None)
    return Run(**fields)


def _read(problem: str) -> dict[str, Any]:
    try:
        with open(os.path.join(problem, FILE), encoding="utf-8") as file:
            data = json.load(file)
    except (OSError, ValueError):
        return {}
    runs = data.get("runs") if isinstance(data, dict) and data.get("format") == FORMAT else None
    return runs if isinstance(runs, dict) else {}


def record_runs(problem: str, made: Iterable[tuple[str, str, Test, Run]], memory_bytes: int, output_bytes: int) -> None:
    """Keeps each (submission's name, its source, test, run) made in the sandbox; the runs kept
    before stay where their keys still match a submission and test of this record."""
    kept = _read(problem)
    fresh: dict[str, Any] = {}
    for name, source, test, run in made:
        if run.facts is not None and run.facts.not_sandboxed is not None:
            continue
        key = run_key(source, test, memory_bytes, output_bytes)
        fresh[f"{name} {test.rule_name}"] = {"key": key, "run": _run_json(run)}
    text = json.dumps({"format": FORMAT, "runs": {**kept, **fresh}}, sort_keys=True, indent=1) + "\n"
    try:
        replace_file(os.path.join(problem, FILE), text, 0o644)
    except OSError:
        pass  # a record is a saving of time, never a failure


def recorded_runs(
    problem: str,
    submissions: Mapping[str, str],
    tests: Sequence[Test],
    memory_bytes: int,
    output_bytes: int,
    at_least_cap: Optional[float] = None,
) -> dict[tuple[str, str], Run]:
    """The runs kept for these submissions (name under submissions/ -> source path) on these
    tests, by (name, the test's name as rules name it), whose keys still match, made under a cap
    of at_least_cap or more where given."""
    kept = _read(problem)
    found = {}
    for name, source in submissions.items():
        for test in tests:
            entry = kept.get(f"{name} {test.rule_name}")
            if not isinstance(entry, dict) or entry.get("key") != run_key(source, test, memory_bytes, output_bytes):
                continue
            try:
                run = _run(entry["run"])
            except (KeyError, TypeError, ValueError):
                continue
            if at_least_cap is None or run.cap >= at_least_cap:
                found[(name, test.rule_name)] = run
    return found
