"""stress's found folder: the failing test, the solver's answer and the solution's output, written
whole from the line run again, and what stress counts as failing: a TLE only with the rule's margin,
so that the line found is TLE on every judge the time rule allows."""

from __future__ import annotations

import dataclasses
import os
import shutil
from typing import Optional, Sequence

from kit.common.failure import Failure
from kit.common.ownedfolder import stage_beside, swap_in
from kit.common.verdicts import Verdict
from kit.judging.judging import Run
from kit.judging.stressworker import LineJudge

# What stress writes in its folder; a folder holding the marker and only these is an earlier run's,
# and replaced.
MARKER = ".written-by-stress"
FOUND_FILES = (MARKER, "found", "found.2", "test", "test.a")


def fails(run: Run, margin: float) -> bool:
    """Whether stress counts the run as failing: any verdict but AC, and a TLE only at margin
    (limit x time_limit_to_tle) seconds or more, or when the wall clock ended it (its processor
    time was still growing); one that finished between the limit and the margin is a judge's
    choice, not a finding."""
    if run.verdict is not Verdict.TLE:
        return run.verdict is not Verdict.AC
    return run.wall or run.seconds >= margin


def check_out(folder: str) -> None:
    """A usage failure unless folder is new or an earlier run's (its marker inside, nothing else
    of another's), which may be replaced; never the current folder or one that holds it."""
    if not os.path.lexists(folder):
        return
    try:
        here, there = os.path.realpath(os.getcwd()), os.path.realpath(folder)
        earlier = (
            os.path.isdir(folder)
            and not os.path.islink(folder)
            and MARKER in (names := set(os.listdir(folder)))
            and names <= set(FOUND_FILES)
        )
    except OSError as problem:
        raise Failure(f"cannot read {folder}: {problem.strerror}")
    if here == there or here.startswith(there.rstrip("/") + "/"):
        raise Failure(f"{folder} is the current folder or holds it; name another with --out")
    if not earlier:
        raise Failure(f"{folder} exists and is not a folder that stress wrote; name another with --out")


def same_outcome(first: Run, first_out: str, second: Run, second_out: str, margin: float) -> bool:
    """The same verdict as stress counts it, and for a wrong answer the same output."""
    if first.verdict is not second.verdict or fails(first, margin) is not fails(second, margin):
        return False
    if first.verdict is not Verdict.WA:
        return True
    with open(first_out, "rb") as one, open(second_out, "rb") as two:
        return one.read() == two.read()


@dataclasses.dataclass(frozen=True)
class Rerun:
    """The found line judged again: the failing solution twice (second None where both agreed
    with the search), and every solution's run in the order given (the failing one's first run)."""

    again: Run
    second: Optional[Run]
    every: list[Run]


def write_found(folder: str, judge: LineJudge, words: list[str], target: int, verdict: Verdict, margin: float) -> Rerun:
    """folder/test, test.a (the solver's answer), found (the failing solution's output) and the
    marker, written whole, from the line run twice more; found.2 too, from the second run, when the
    runs differ or the first is not verdict."""
    check_out(folder)  # again: the folder may have changed during the search
    try:
        staging = stage_beside(folder, "stress")
    except OSError as problem:
        raise Failure(f"cannot write in {os.path.dirname(os.path.abspath(folder))}: {problem.strerror}")
    try:
        found, again = os.path.join(staging, "found"), os.path.join(staging, "found.2")
        first_runs, answer, _ = judge.run(words, [target], keep=found)
        second_runs, _, _ = judge.run(words, [target], keep=again)
        assert first_runs and second_runs  # the line made a test before
        first, second = first_runs[0], second_runs[0]
        differs = (
            first.verdict is not verdict
            or not fails(first, margin)
            or not same_outcome(first, found, second, again, margin)
        )
        if not differs:
            os.remove(again)
        every = {target: first}
        rest = [index for index in range(len(judge.commands)) if index != target]
        if rest:
            runs, _, _ = judge.run(words, rest)
            every.update(zip(rest, runs or []))
        shutil.copyfile(judge.test, os.path.join(staging, "test"))
        with open(os.path.join(staging, "test.a"), "wb") as expected:
            expected.write(answer)
        open(os.path.join(staging, MARKER), "wb").close()
        swap_in(staging, folder)  # an earlier folder holds only stress's files, checked above
    except OSError as problem:
        raise Failure(f"cannot write {folder}: {problem.strerror}")
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    return Rerun(first, second if differs else None, [every[index] for index in sorted(every)])


def failing_names(names: Sequence[str], runs: Sequence[Run], margin: float) -> list[str]:
    """The solutions (by name) whose run fails as stress counts it, with their verdicts."""
    return [f"{name} ({run.verdict})" for name, run in zip(names, runs) if fails(run, margin)]
