"""Sources judged over the tests as solutions are, on every core: each compiled when a run needs
it (side by side, one per core), run on the tests in the order given, stopped at its first failing
test (the score), or run on every test (the kill matrix). Every verdict is kept in the cache by the source's,
the limits' and the test's digests, so that only what no earlier run judged is compiled and run.
"""

from __future__ import annotations

import dataclasses
import os
import threading
from typing import Any, Callable, Sequence

from kit.common import parallel
from kit.mutants import adapter
from kit.mutants.cache import Cache, key

AC = "AC"
CE = "CE"  # what a source that does not compile gets


@dataclasses.dataclass(frozen=True)
class JudgedSource:
    """A source to judge: its digest (language and bytes), its file name and bytes."""

    digest: str
    name: str
    data: bytes


@dataclasses.dataclass
class Known:
    """What is known of a source on these limits: whether it compiles, and its runs by test digest."""

    compiles: bool | None = None
    message: str = ""
    runs: dict[str, list[Any]] = dataclasses.field(default_factory=dict)  # [verdict, detail, seconds]

    def outcome(self, case: adapter.Case) -> adapter.Outcome | None:
        run = self.runs.get(case.digest)
        return adapter.Outcome(*run) if run is not None else None

    def first_failure(self, cases: Sequence[adapter.Case]) -> tuple[adapter.Case, adapter.Outcome] | None:
        """The first test in order that it fails, where every test before it is known to pass."""
        for case in cases:
            outcome = self.outcome(case)
            if outcome is None:
                return None
            if outcome.verdict != AC:
                return case, outcome
        return None

    def settled(self, cases: Sequence[adapter.Case], whole: bool) -> bool:
        """Whether nothing is left to run: it does not compile, it fails a test (whole: every
        test's verdict known), or it passes them all."""
        if self.compiles is False:
            return True
        if not whole and self.first_failure(cases) is not None:
            return True
        return all(case.digest in self.runs for case in cases)


class Judging:
    """Judges sources on the cases under one set of limits, through the cache."""

    def __init__(
        self,
        setting: adapter.Setting,
        limits: adapter.Limits,
        limits_key: str,
        cache: Cache,
        scratch: str,
        jobs: int,
    ) -> None:
        self.setting, self.limits, self.limits_key, self.cache = setting, limits, limits_key, cache
        self.scratch, self.jobs = scratch, jobs
        self.commands: dict[str, adapter.Program | str] = {}
        self.building: dict[str, threading.Lock] = {}  # one compile of each source at a time
        self.lock = threading.Lock()
        self.pinned = threading.local()
        self.take_core = parallel.own_cores()
        self.compiled = self.ran = 0  # what this run did, for the report's figures

    def known(self, source: JudgedSource) -> Known:
        found = self.cache.get(self._key(source))
        if found is None:
            return Known()
        return Known(found.get("compiles"), found.get("message", ""), dict(found.get("runs", {})))

    def _key(self, source: JudgedSource) -> str:
        return key("verdicts", source.digest, self.limits_key)

    def _keep(self, source: JudgedSource, known: Known) -> None:
        self.cache.put(self._key(source), dataclasses.asdict(known))

    def command(self, source: JudgedSource) -> adapter.Program | str:
        """What runs the source (compiled once, whichever thread asks first), or its compile error."""
        with self.lock:
            building = self.building.setdefault(source.digest, threading.Lock())
        with building:
            if source.digest not in self.commands:
                folder = os.path.join(self.scratch, source.digest[:20])
                os.makedirs(folder, exist_ok=True)
                path = os.path.join(folder, source.name)
                with open(path, "wb") as file:
                    file.write(source.data)
                self.commands[source.digest] = adapter.compiled(path, folder, self.setting.compile_limits)
                with self.lock:
                    self.compiled += 1
            return self.commands[source.digest]

    def judged(self, command: adapter.Program, test: str, answer: bytes, folder: str) -> adapter.Outcome:
        """One run, counted."""
        with self.lock:
            self.ran += 1
        return adapter.judged(command, test, answer, self.limits, folder)

    def settle(self, source: JudgedSource, cases: Sequence[adapter.Case], whole: bool) -> Known:
        """The source judged on the cases in order until it fails one (whole: on every case)."""
        if not getattr(self.pinned, "core", False):
            self.take_core()
            self.pinned.core = True
        known = self.known(source)
        for case in cases:
            if known.settled(cases, whole):
                break
            if case.digest in known.runs:
                continue
            command = self.command(source)
            if isinstance(command, str):
                known.compiles, known.message = False, command
                self._keep(source, known)
                break
            known.compiles = True
            outcome = adapter.judged_case(command, case, self.limits, self.scratch)
            with self.lock:
                self.ran += 1
            known.runs[case.digest] = [outcome.verdict, outcome.detail, outcome.seconds]
            self._keep(source, known)
        return known

    def settle_all(
        self,
        sources: Sequence[JudgedSource],
        cases: Sequence[adapter.Case],
        whole: bool,
        done: Callable[[int], None] | None = None,
    ) -> list[Known]:
        """Every source settled, on every core (only those the cache does not settle)."""
        knowns = [self.known(source) for source in sources]
        waiting = [index for index, known in enumerate(knowns) if not known.settled(cases, whole)]
        if waiting:
            found = parallel.parallel(waiting, self.jobs, lambda index: self.settle(sources[index], cases, whole), done)
            for index, known in zip(waiting, found):
                knowns[index] = known
        return knowns
