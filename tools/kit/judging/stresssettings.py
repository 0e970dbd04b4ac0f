"""What a stress run judges with: beside a problem folder (the one its solutions lie in, else the
current folder when it is one), that problem's limits, languages and bounds, and the found folder
inside it; elsewhere the kit's defaults. Options on the command line come first."""

from __future__ import annotations

import argparse
import dataclasses
import os
from fractions import Fraction
from typing import Optional, Sequence

from kit.common import languages, problemyaml
from kit.common.failure import Failure
from kit.common.output import shown
from kit.common.packageformat import MEMORY_MIB, PROBLEM_YAML, TIME_LIMIT
from kit.common.problembounds import Bounds
from kit.common.problemyaml import Problem
from kit.common import sourcefiles
from kit.judging import judging, solutions
from kit.judging.timelimit import TimeRule, decimal_text
from kit.testset.settergenerators import FOLDER

FOUND_FOLDER = "stress-found"
CAP_ROOM = 1.1  # runs stop this far past the margin, so that one stopped has counted beyond it


def _holding_problem(path: str) -> Optional[str]:
    """The nearest folder above path that holds a problem.yaml."""
    folder = os.path.dirname(os.path.abspath(path))
    while True:
        if os.path.isfile(os.path.join(folder, PROBLEM_YAML)):
            return folder
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def problem_folder(paths: Sequence[str]) -> Optional[str]:
    """The problem folder the solutions lie in, else the current folder when it is one; a usage
    failure when they lie in two."""
    held = {folder for folder in map(_holding_problem, paths) if folder is not None}
    if len(held) > 1:
        raise Failure(f"the solutions lie in more than one problem folder: {', '.join(sorted(map(shown, held)))}")
    if held:
        return held.pop()
    return "." if os.path.isfile(PROBLEM_YAML) else None


@dataclasses.dataclass(frozen=True)
class Settings:
    """limits: as each run is judged; margin: the seconds from which a run counts as TLE (the
    limit times time_limit_to_tle); held_to: the problem's bounds, which every test keeps."""

    limits: judging.Limits
    margin: float
    held_to: Optional[Bounds]
    out: str
    generators: str
    notes: list[str]


def _time_limit(options: argparse.Namespace, problem: Optional[Problem], where: str) -> tuple[Fraction, str]:
    """The time limit, and where it comes from."""
    if options.time_limit is not None:
        return Fraction(options.time_limit), "--time-limit"
    if problem is not None and problem.timing.time_limit is not None:
        return problem.timing.time_limit, f"{where}'s time_limit"
    return Fraction(TIME_LIMIT), f"{where} fixes no time_limit; --time-limit sets another"


def settings(options: argparse.Namespace, paths: Sequence[str]) -> Settings:
    """The settings of a run over the solutions at paths; a usage failure for a solution of a
    language the problem leaves out."""
    folder = problem_folder(paths)
    problem = problemyaml.read_checked(folder) if folder is not None else None
    allowed = languages.by_codes(problem.languages) if problem is not None else None
    sourcefiles.check_files(paths, sourcefiles.limit_bytes(options))
    for path in paths:
        solutions.check_solution(path, allowed)
    where = ""
    if folder is not None:
        where = shown(os.path.normpath(os.path.join(os.path.relpath(folder), PROBLEM_YAML)))
    limit, time_source = _time_limit(options, problem, where)
    memory = options.memory_limit or (problem.memory_mib if problem is not None else MEMORY_MIB)
    rule = TimeRule(problem.timing) if problem is not None else TimeRule()
    margin = rule.too_slow_from(limit)
    notes = []
    if problem is not None:
        memory_source = "--memory-limit" if options.memory_limit else f"{where}'s memory"
        notes.append(
            f"judged with {decimal_text(limit)} s ({time_source}) and {memory} MiB ({memory_source}); "
            f"a TLE from {decimal_text(margin)} s (the limit x time_limit_to_tle)"
        )
    inside = os.path.relpath(folder) if folder is not None else ""
    return Settings(
        judging.Limits(float(limit), memory, 0, cap_seconds=float(margin) * CAP_ROOM),
        float(margin),
        problem.needed_bounds() if problem is not None else None,
        options.out if options.out is not None else os.path.join(inside, FOUND_FOLDER),
        options.generators if options.generators is not None else os.path.join(inside, FOLDER),
        notes,
    )
