"""The mutants tool's work, step by step: the accepted solutions judged (each must pass every test),
the time limit, every mutant judged to its first failing test (the score), the killed ones on every
test (the kill matrix), the survivors stressed; each step asks the cache first.
"""

from __future__ import annotations

import dataclasses
import math
import os
import time
from typing import Callable

from kit.common.failure import Failure
from kit.common.output import FAILED
from kit.common.ticker import Ticker
from kit.mutants import adapter
from kit.mutants.cache import Cache, key
from kit.mutants.killing import AC, Judging, Known, JudgedSource
from kit.mutants.making import Mutant, Subject, mutants_of
from kit.mutants.stressing import Stress, Stressed

# The accepted solutions' runs, where no limit is given, to choose one from: as long as
# run-solutions lets the runs go that record a limit.
TIME_CAP = 30.0
AC_TO_TIME_LIMIT = 2.0  # the limit at least this many times the slowest accepted run, in whole seconds

KILLED, SURVIVES, EQUIVALENT, NO_COMPILE = "killed", "survives", "likely equivalent", "does not compile"


@dataclasses.dataclass(frozen=True)
class Fate:
    """What became of one mutant: its state, the first test that fails it and how, every test that
    fails it (the matrix row), and a survivor's stress."""

    mutant: Mutant
    state: str
    first: tuple[str, adapter.Outcome] | None = None
    verdicts: dict[str, str] = dataclasses.field(default_factory=dict)  # by test name, where judged
    stressed: Stressed | None = None

    @property
    def kills(self) -> frozenset[str]:
        return frozenset(name for name, verdict in self.verdicts.items() if verdict != AC)


@dataclasses.dataclass(frozen=True)
class Survey:
    subjects: list[Subject]
    cases: list[adapter.Case]
    fates: list[Fate]
    time_limit: float
    limit_source: str  # where the limit comes from, for the heading
    compiled: int  # what this run compiled and ran (0 and 0 when the cache knew everything)
    ran: int
    times: list[tuple[str, float]]  # each step's seconds
    matrix: bool  # whether every killed mutant ran on every test


@dataclasses.dataclass(frozen=True)
class Options:
    time_limit: float | None
    memory_mib: int | None
    budget: float
    seed: str
    jobs: int
    matrix: bool  # the killed mutants run on every test, for the kill matrix
    sandboxed: bool


def runs_key(seconds: float, memory: int, limits: adapter.Limits, options: Options) -> str:
    """What a run's verdict depends on beside the source and the test: the limits, the sandbox."""
    return key("limits", f"{seconds:g}", str(memory), str(limits.output_bytes), str(options.sandboxed))


def source_of(subject: Subject, data: bytes, digest: str) -> JudgedSource:
    return JudgedSource(digest, os.path.basename(subject.path), data)


class Steps:
    """The progress line (the step and its count) and each step's seconds, for where the time goes."""

    def __init__(self) -> None:
        self.text = ""
        self.ticker = Ticker(lambda: self.text)
        self.times: list[tuple[str, float]] = []
        self.started = time.monotonic()

    def step(self, name: str, total: int, text: str = "") -> Callable[[int], None]:
        """A new step, timed as name, shown with its count (or as text)."""
        self._close()
        self.times.append((name, 0.0))

        def done(count: int) -> None:
            with self.ticker.lock:
                self.text = text or f"{name}: {count}/{total}"
            self.ticker.show()

        done(0)
        return done

    def _close(self) -> None:
        now = time.monotonic()
        if self.times:
            self.times[-1] = (self.times[-1][0], now - self.started)
        self.started = now

    def finish(self) -> list[tuple[str, float]]:
        self._close()
        self.ticker.stop()
        return self.times


def _accepted_limit(
    setting: adapter.Setting, subjects: list[Subject], options: Options, cache: Cache, scratch: str, steps: Steps
) -> tuple[float, str, Judging]:
    """The time limit, after every accepted solution passed every test within the cap."""
    given = options.time_limit or setting.time_limit
    memory = options.memory_mib or setting.memory_mib
    cap = given or TIME_CAP
    limits = adapter.run_limits(cap, memory, [case.answer for case in setting.cases])
    judging = Judging(setting, limits, runs_key(cap, memory, limits, options), cache, scratch, options.jobs)
    sources = [source_of(subject, subject.source, subject.digest) for subject in subjects]
    knowns = judging.settle_all(sources, setting.cases, True, steps.step("accepted solutions", len(sources)))
    slowest = 0.0
    for subject, known in zip(subjects, knowns):
        if known.compiles is False:
            raise Failure(
                f"{subject.label} does not compile: {known.message.splitlines()[0] if known.message else ''}", FAILED
            )
        failed = known.first_failure(setting.cases)
        if failed is not None:
            case, outcome = failed
            within = f"the limit of {cap:g} s" if given else f"the cap of {cap:g} s (no time limit given)"
            raise Failure(
                f"{subject.label} is {outcome.verdict} on {case.name} ({outcome.detail}) within {within}; "
                "mutants of an accepted solution need one that passes every test",
                FAILED,
            )
        slowest = max([slowest] + [known.runs[case.digest][2] for case in setting.cases])
    if given:
        return given, "given" if options.time_limit else "problem.yaml's", judging
    limit = float(max(1, math.ceil(AC_TO_TIME_LIMIT * slowest)))
    return limit, f"{AC_TO_TIME_LIMIT:g} x the slowest accepted run, {slowest:.2f} s", judging


def _fate(mutant: Mutant, known: Known, cases: list[adapter.Case]) -> Fate:
    if known.compiles is False:
        return Fate(mutant, NO_COMPILE)
    first = known.first_failure(cases)
    if first is None:
        return Fate(mutant, SURVIVES)
    verdicts = {case.name: known.runs[case.digest][0] for case in cases if case.digest in known.runs}
    return Fate(mutant, KILLED, (first[0].name, first[1]), verdicts)


def survey(
    setting: adapter.Setting,
    subjects: list[Subject],
    options: Options,
    cache: Cache,
    scratch: str,
    programs: dict[str, str],
) -> Survey:
    steps = Steps()
    try:
        limit, limit_source, accepted = _accepted_limit(setting, subjects, options, cache, scratch, steps)
        memory = options.memory_mib or setting.memory_mib
        limits = adapter.run_limits(limit, memory, [case.answer for case in setting.cases])
        judging = Judging(setting, limits, runs_key(limit, memory, limits, options), cache, scratch, options.jobs)
        mutants = mutants_of(subjects)
        sources = [source_of(m.subject, m.source, m.digest) for m in mutants]
        cases = setting.smallest_first()  # a mutant is killed as cheaply as it can be, by its smallest failing test
        knowns = judging.settle_all(sources, cases, False, steps.step("mutants", len(sources)))
        killed = [index for index, known in enumerate(knowns) if known.first_failure(cases) is not None]
        if options.matrix:
            whole = judging.settle_all(
                [sources[i] for i in killed], cases, True, steps.step("kill matrix", len(killed))
            )
            for index, known in zip(killed, whole):
                knowns[index] = known
        fates = [_fate(mutant, known, cases) for mutant, known in zip(mutants, knowns)]
        fates = _stressed(fates, sources, judging, options, cache, scratch, programs, steps)
    finally:
        times = steps.finish()
    compiled, ran = accepted.compiled + judging.compiled, accepted.ran + judging.ran
    return Survey(subjects, setting.cases, fates, limit, limit_source, compiled, ran, times, options.matrix)


def _stressed(
    fates: list[Fate],
    sources: list[JudgedSource],
    judging: Judging,
    options: Options,
    cache: Cache,
    scratch: str,
    programs: dict[str, str],
    steps: Steps,
) -> list[Fate]:
    """The survivors' fates after their stress: killed by a line (a hole in the set), or likely
    equivalent; each stress kept by the survivor's, the limits' and the tests' digests."""
    tests_key = key(*(case.digest for case in judging.setting.cases))
    stress_key = {
        index: key("stress", sources[index].digest, judging.limits_key, tests_key, f"{options.budget:g}", options.seed)
        for index, fate in enumerate(fates)
        if fate.state == SURVIVES
    }
    stressed: dict[int, Stressed] = {}
    for index, name in stress_key.items():
        found = cache.get(name)
        if found is not None:
            stressed[index] = Stressed(**found)
    waiting = [index for index in stress_key if index not in stressed]
    if waiting:
        steps.step("stress", len(waiting), f"stress of {len(waiting)} survivors for {options.budget:g} s")
        stress = Stress(judging, programs, os.path.join(scratch, "stress"), options.budget, options.seed, options.jobs)
        os.makedirs(stress.scratch, exist_ok=True)
        outcomes = stress.run([sources[index] for index in waiting])
        for index in waiting:
            stressed[index] = outcomes[sources[index].digest]
            cache.put(stress_key[index], dataclasses.asdict(stressed[index]))
    return [
        dataclasses.replace(fate, state=SURVIVES if stressed[i].killed else EQUIVALENT, stressed=stressed[i])
        if i in stressed
        else fate
        for i, fate in enumerate(fates)
    ]
