"""The report's lines on how the times were measured: at once or alone, which runs were measured
again alone, the cap that fitted the problem, the machine's speed, and whether the limit is stable."""

from __future__ import annotations

from typing import Optional

from kit.common.output import shown
from kit.judging.batch import Measures, Solution, display_names
from kit.judging.matrix import labels
from kit.judging.running import Pair
from kit.judging.schedule import Judged
from kit.testset.testfolder import Test

ALONE_LISTED = 40  # tests named on a solution's line of runs measured alone


def plural(count: int, word: str) -> str:
    return f"{count} {word}" + ("" if count == 1 else "s")


def alone_notes(jobs: int, made: Judged, judged: list[Solution], tests: list[Test], times: int) -> list[str]:
    """What was measured at once, and which runs again alone: a line per solution, by its label."""
    deciding = f"the runs the limit rests on {plural(times, 'time')} each"
    if jobs == 1:
        lines = [f"note: every run measured alone (--jobs 1); {deciding}"]
    else:
        count = plural(len(made.alone), "run")
        lines = [
            f"note: {jobs} runs at once, each on a core of its own; measured again alone: {count} "
            f"({deciding}, the runs near the limit once)"
        ]
    order = [test.name for test in tests]
    shown_as = {test.name: test.rule_name for test in tests}  # as the matrix names them
    for label, solution in zip(labels([solution.name for solution in judged]), judged):
        names = [shown_as[name] for name in sorted((n for p, n in made.alone if p == solution.path), key=order.index)]
        if names:
            listed = ", ".join(shown(name) for name in names[:ALONE_LISTED])
            more = f" and {len(names) - ALONE_LISTED} more" if len(names) > ALONE_LISTED else ""
            lines.append(f"  {label} on {listed}{more}")
    return lines + ([made.cap_line] if made.cap_line else []) + made.speed.lines()


def stability_lines(made: Judged, judged: list[Solution], tests: list[Test], times: int) -> list[str]:
    """Each run the limit rests on with its times alone, and whether the limit is stable."""
    if made.stability is None:
        return []
    display = display_names(judged)
    shown_as = {test.name: test.rule_name for test in tests}

    def label(pair: Pair) -> str:
        return f"{display[pair[0]]} on {shown_as[pair[1]]}"

    runs = {(path, name): run for path, of in made.measures.items() for name, run in of.items()}
    return made.stability.lines(runs, label, times)


def unstable(made: Judged) -> Optional[str]:
    """Why the limit may not be recorded as it stands: it sits at a step."""
    if made.stability is not None and not made.stability.stable:
        return "the limit is not stable (see above)"
    return None


def measured_alone(measures: Measures) -> int:
    """The runs measured alone at least once."""
    return sum(1 for of in measures.values() for run in of.values() if run.alone)
