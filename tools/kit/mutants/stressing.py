"""Survivors stressed against the solver: random generator lines of every size, every shape and the
script's `gen` lines, drawn from templates in a seeded order and judged on every core until each
survivor fails one or the budget is spent. A survivor that fails is a hole in the set, and its line
is shrunk to the smallest that still fails the same way; one that never fails is likely equivalent.
"""

from __future__ import annotations

import dataclasses
import os
import random
import threading
import time
from typing import Sequence

from kit.common import parallel
from kit.mutants import adapter
from kit.mutants.killing import AC, Judging, JudgedSource
from kit.testset.template import INT_RANGE, Template, Value

SHAPE_COMMANDS = 20000


@dataclasses.dataclass(frozen=True)
class Stressed:
    """A survivor's stress: the shrunk line that kills it (empty: none did), how it failed there,
    and how many lines were tried."""

    line: str
    verdict: str
    detail: str
    lines: int

    @property
    def killed(self) -> bool:
        return bool(self.line)


def templates_of(setting: adapter.Setting) -> list[Template]:
    """Small and large random lines, each shape at any size, and each `gen` line with its numbers
    drawn up to theirs."""
    commands, pool = setting.bounds
    texts = [
        f"[1..{min(30, commands)}] [1..{min(10, pool)}] @",
        f"[1..{commands}] [1..{min(100, pool)}] @",
        f"[1..{commands}] [1..{pool}] @",
    ]
    # A shape's test holds about C commands of up to 100 values: held to SHAPE_COMMANDS, one takes a
    # second or so to make even on a raised problem.
    texts += [f"shape {name} [1..{min(commands, SHAPE_COMMANDS)}] [1..{pool}]" for name in adapter.SHAPES()]
    for words in setting.gen_lines:
        texts.append(" ".join(words[:2] + [_drawn_up_to(word) for word in words[2:]]))
    return [Template(text) for text in dict.fromkeys(texts)]


def _drawn_up_to(word: str) -> str:
    """A `gen` line's number as a place drawn up to it; any other word as it is."""
    return f"[1..{min(int(word), INT_RANGE[1])}]" if word.isdigit() and int(word) > 0 else word


@dataclasses.dataclass
class _Found:
    index: int
    template: Template
    values: list[Value]
    verdict: str


class Stress:
    """One stress of the survivors, on every core, sharing each line's test among them."""

    def __init__(
        self, judging: Judging, programs: dict[str, str], scratch: str, budget: float, seed: str, jobs: int
    ) -> None:
        self.judging, self.programs, self.scratch = judging, programs, scratch
        self.budget, self.seed, self.jobs = budget, seed, jobs
        self.templates = templates_of(judging.setting)
        self.lock = threading.Lock()
        self.next_line = 0
        self.tried = 0
        self.found: dict[str, _Found] = {}
        self.folders = iter(range(10**9))

    def _maker(self, setter: adapter.SetterPrograms | None) -> tuple[adapter.LineMaker, str]:
        with self.lock:
            folder = os.path.join(self.scratch, f"stress{next(self.folders)}")
        os.makedirs(folder)
        return adapter.LineMaker(self.programs, folder, self.judging.setting, setter), folder

    def _draw(self, index: int) -> tuple[Template, list[Value]]:
        template = self.templates[index % len(self.templates)]
        return template, template.draw(random.Random(f"{self.seed}:{index}"))

    def _search(
        self, survivors: Sequence[JudgedSource], deadline: float, setter: adapter.SetterPrograms | None
    ) -> None:
        maker, folder = self._maker(setter)
        while time.monotonic() < deadline:
            with self.lock:
                alive = [source for source in survivors if source.digest not in self.found]
                index, self.next_line = self.next_line, self.next_line + 1
            if not alive:
                return
            template, values = self._draw(index)
            made = maker.make(template.line(values))
            if isinstance(made, str):
                continue  # a line that makes no test (a shape too small for its size)
            for source in alive:
                if time.monotonic() >= deadline:
                    break
                command = self.judging.command(source)
                if isinstance(command, str):
                    continue
                outcome = self.judging.judged(command, made[0], made[1], folder)
                if outcome.verdict != AC:
                    with self.lock:
                        earlier = self.found.get(source.digest)
                        if earlier is None or index < earlier.index:
                            self.found[source.digest] = _Found(index, template, values, outcome.verdict)
            with self.lock:
                self.tried += 1

    def _shrink(
        self, source: JudgedSource, found: _Found, deadline: float, setter: adapter.SetterPrograms | None
    ) -> Stressed:
        """The smallest line reached by steps that keep the verdict, within the deadline."""
        maker, folder = self._maker(setter)
        command = self.judging.command(source)
        assert not isinstance(command, str)  # it ran on the line found
        values, outcome = found.values, None
        improved = True
        while improved and time.monotonic() < deadline:
            improved = False
            for candidate in found.template.smaller(values):
                if time.monotonic() >= deadline:
                    break
                made = maker.make(found.template.line(candidate))
                if isinstance(made, str):
                    continue
                attempt = self.judging.judged(command, made[0], made[1], folder)
                if attempt.verdict == found.verdict:
                    values, outcome, improved = candidate, attempt, True
                    break
        if outcome is None:  # no smaller line: the line found, judged again for what it shows
            made = maker.make(found.template.line(values))
            if isinstance(made, str):
                return Stressed(" ".join(found.template.line(values)), found.verdict, "", self.tried)
            outcome = self.judging.judged(command, made[0], made[1], folder)
        return Stressed(" ".join(found.template.line(values)), outcome.verdict, outcome.detail, self.tried)

    def run(self, survivors: Sequence[JudgedSource]) -> dict[str, Stressed]:
        """Each survivor's stress, by its digest."""
        if not survivors:
            return {}
        setter = adapter.setter_programs(self.judging.setting)
        try:
            deadline = time.monotonic() + self.budget
            parallel.parallel(list(range(self.jobs)), self.jobs, lambda _: self._search(survivors, deadline, setter))
            killed = [source for source in survivors if source.digest in self.found]
            shrink_deadline = time.monotonic() + max(10.0, self.budget)
            shrunk = parallel.parallel(
                killed, self.jobs, lambda s: self._shrink(s, self.found[s.digest], shrink_deadline, setter)
            )
        finally:
            if setter is not None:
                setter.close()
        outcomes = {source.digest: Stressed("", "", "", self.tried) for source in survivors}
        outcomes.update({source.digest: stressed for source, stressed in zip(killed, shrunk)})
        return outcomes
