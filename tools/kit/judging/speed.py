"""The machine's speed while solutions are judged: a short fixed processor benchmark made before
the runs, when runs are measured alone, and after them. Where two of its figures differ by more
than a tenth, the machine's speed changed while judging (another program's load, a frequency
change), and the report says so."""

from __future__ import annotations

import time
from dataclasses import dataclass, field

STEPS = 300_000  # a few tens of milliseconds of one core
TRIES = 3  # the least of these, as another program's load only ever adds
CHANGED = 1.10  # the largest ratio of two figures of one machine at one speed


def benchmark() -> float:
    """The processor seconds of a fixed integer workload."""
    best = float("inf")
    for _ in range(TRIES):
        start = time.process_time()
        value = 1
        for _ in range(STEPS):
            value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        best = min(best, time.process_time() - start)
    return best


@dataclass
class Speed:
    """The benchmark's figures, by when they were made ("before", "alone", "after")."""

    figures: dict[str, float] = field(default_factory=dict)

    def measure(self, when: str) -> None:
        self.figures[when] = benchmark()

    def text(self) -> str:
        """ "processor benchmark: 21.3 ms before, 21.0 ms alone, 21.4 ms after" ("" before any)."""
        if not self.figures:
            return ""
        parts = ", ".join(f"{seconds * 1000:.1f} ms {when}" for when, seconds in self.figures.items())
        return f"processor benchmark ({STEPS} steps, lower is faster): {parts}"

    def changed(self) -> bool:
        values = list(self.figures.values())
        return len(values) > 1 and max(values) > CHANGED * min(values)

    def lines(self) -> list[str]:
        """The report's lines: the figures, and a warning where the speed changed."""
        if not self.figures:
            return []
        lines = [f"note: {self.text()}"]
        if self.changed():
            lines.append(
                "warning: the machine's speed changed while judging (the benchmark's figures differ by more "
                f"than {CHANGED - 1:.0%}): the times above may not be those of a quiet machine; judge again"
            )
        return lines
