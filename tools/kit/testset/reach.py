"""Which of the statement's bounds a test set reaches, in the input and in the answer, from each
test's reach (kit.testset.reachline). The set's table lists each bound with the tests that reach
it; every bound no test reaches has a warning that names the nearest test, and for a bound of the
answer where a test comes to it only earlier (in the input, at the report).
"""

import dataclasses
from typing import Any, Callable, Optional, Sequence

from kit.common.problembounds import COMMAND_BOUND, POOL_BOUND
from kit.common.streamformat import stream_limits
from kit.testset.reachline import ANSWER_KEYS, Reach

RUN_AS_RANGE = 3  # consecutive tests of one folder, at least this many, are written as a range


@dataclasses.dataclass(frozen=True)
class Reachable:
    """One bound of the statement a test may reach, and how near a test comes to it."""

    what: str  # "500000 commands (commandBound)", as the table and the warning name it
    figure: Callable[[Reach], Optional[int]]  # the test's figure; None where the test has none
    target: int
    most: bool  # whether the bound is an upper one: the nearest figure is then the largest
    nearest: str  # "the most is", "the smallest is", ...
    absent: str  # why no test has a figure: 'no test has an "in"'
    beyond: Optional[str] = None  # why no test within the other bounds can reach it
    # For a bound of the answer: where a test that misses it comes to it earlier, latest first
    # ("at the report only, which takes it"), each test named at the first that holds for it.
    earlier: tuple[tuple[str, Callable[[Reach], bool]], ...] = ()
    of_answer: bool = False  # a bound of the report's set or the answer, read from the answer's figures


@dataclasses.dataclass(frozen=True)
class Row:
    what: str
    reached_by: list[str]  # the tests that reach it, in the set's order
    warning: Optional[str]  # for a bound no test reaches


def _end(key: str, index: int) -> Callable[[Reach], Optional[int]]:
    def figure(reach: Reach) -> Optional[int]:
        span = reach[key]
        return None if span is None else int(span[index])

    return figure


def _numbered(name: str) -> tuple[str, str]:
    """A test's name as its folder ("secret/", "" for none) and its number's digits ("" for none)."""
    folder, _, base = name.rpartition("/")
    return (folder + "/" if folder else ""), (base if base.isascii() and base.isdigit() else "")


def names_text(names: Sequence[str]) -> str:
    """Every test by name, in order, a run of consecutive numbers of one folder as a range:
    "secret/01 secret/03..08 secret/11"."""
    words: list[str] = []
    run: list[str] = []

    def close() -> None:
        if len(run) >= RUN_AS_RANGE:
            words.append(f"{run[0]}..{_numbered(run[-1])[1]}")
        else:
            words.extend(run)
        run.clear()

    for name in names:
        if run:
            (folder, number), (last_folder, last) = _numbered(name), _numbered(run[-1])
            if not (number and last and folder == last_folder and int(number) == int(last) + 1):
                close()
        run.append(name)
    close()
    return " ".join(words)


def _holds(key: str, index: int, target: int) -> Callable[[Reach], bool]:
    return lambda reach: reach[key] is not None and bool(reach[key][index] == target)


def _plural(count: int, word: str) -> str:
    return f"{count} {word}" + ("" if count == 1 else "s")


def bounds_of_set(command_bound: int, pool_bound: int) -> list[Reachable]:
    """The statement's bounds for tests of command_bound commands and pool_bound values at once;
    a bound that coincides with another (one command, a pool of one) is listed once."""
    limits = stream_limits()
    per_change = limits.max_values_per_change
    most_k = max(1, min(per_change, pool_bound))
    top = limits.max_value
    fullest = (command_bound - 1) * per_change  # every command but the report an "in"
    beyond_pool = None
    if fullest < pool_bound:
        beyond_pool = (
            f"no test of at most {_plural(command_bound, 'command')} can: {command_bound - 1} \"in\" of "
            f"{_plural(per_change, 'value')} hold {fullest}"
        )
    found: list[Reachable] = [
        Reachable("1 command", lambda r: int(r["commands"]), 1, False, "the fewest is", "no test"),
        Reachable(
            f"{_plural(command_bound, 'command')} ({COMMAND_BOUND})",
            lambda r: int(r["commands"]),
            command_bound,
            True,
            "the most is",
            "no test",
        ),
    ]
    for word in ("in", "out"):
        for k, most in ((1, False), (most_k, True)):
            found.append(
                Reachable(
                    f'an "{word}" of {_plural(k, "value")}',
                    _end(word, 1 if most else 0),
                    k,
                    most,
                    "the most is" if most else "the fewest is",
                    f'no test has an "{word}"',
                )
            )
    found += [
        Reachable("a report of 0 values", lambda r: int(r["report"][0]), 0, False, "the fewest is", "no test"),
        Reachable("the value 1", _end("values", 0), 1, False, "the smallest is", "no test has a value"),
        Reachable(f"the value {top}", _end("values", 1), top, True, "the largest is", "no test has a value"),
        Reachable(
            f"a set of {_plural(pool_bound, 'value')} ({POOL_BOUND})",
            lambda r: int(r["largest_set"]),
            pool_bound,
            True,
            "the most is",
            "no test",
            beyond_pool,
        ),
    ]
    unique: dict[tuple[str, int], Reachable] = {}
    for bound in found + _answer_bounds(pool_bound, top, beyond_pool):
        key = (bound.what.split(" (")[0], bound.target)
        if key in unique and "(" in bound.what:
            unique[key] = dataclasses.replace(unique[key], what=bound.what)  # the name the statement gives it
        unique.setdefault(key, bound)
    return list(unique.values())


def _answer_bounds(pool_bound: int, top: int, beyond_pool: Optional[str]) -> list[Reachable]:
    """The bounds of what the report sees and of the answer, the set the report leaves: a value or a
    count the input reaches is no test of a solution's answer unless it stays there."""
    pool = f"{_plural(pool_bound, 'value')} ({POOL_BOUND})"
    input_only = "in the input only"
    full_before = ("in a set full before the report only", lambda r: int(r["largest_set"]) == pool_bound)
    found: list[Reachable] = []
    for value, index, most, nearest in ((1, 0, False, "the smallest is"), (top, 1, True, "the largest is")):
        found.append(
            Reachable(
                f"the value {value} in the set at the report",
                _end("set_at_report", index),
                value,
                most,
                nearest,
                "no test has a value in the set at its report",
                earlier=((input_only, _holds("values", index, value)),),
            )
        )
    if pool_bound > 0:
        found.append(
            Reachable(
                f"a report of the whole set of {pool}",
                lambda r: int(r["report"][0]) if r["report"][0] == r["report"][1] else None,
                pool_bound,
                True,
                "the largest whole report takes",
                "no test reports its whole set",
                beyond_pool,
                (("in a full set at the report, which takes part of it", lambda r: bool(r["report"][1] == pool_bound)),)
                + (full_before,),
            )
        )
    found.append(Reachable("an answer of 0 values", lambda r: int(r["answer"]), 0, False, "the fewest is", "no test"))
    found.append(
        Reachable(
            f"an answer of {pool}",
            lambda r: int(r["answer"]),
            pool_bound,
            True,
            "the most is",
            "no test",
            beyond_pool,
            (
                ("in a full set at the report, which takes some", lambda r: bool(r["report"][1] == pool_bound)),
                full_before,
            ),
        )
    )
    for value, index, most, nearest in ((1, 0, False, "the smallest is"), (top, 1, True, "the largest is")):
        found.append(
            Reachable(
                f"the value {value} in an answer",
                _end("answer_values", index),
                value,
                most,
                nearest,
                "no answer holds a value",
                earlier=(
                    ("at the report only, which takes it", _holds("set_at_report", index, value)),
                    (input_only, _holds("values", index, value)),
                ),
            )
        )
    return [dataclasses.replace(bound, of_answer=True) for bound in found]


def _earlier(bound: Reachable, tests: Sequence[tuple[str, Reach]]) -> list[str]:
    """Where the tests come to a bound of the answer before the answer: "in the input only: 03 05"."""
    stages: dict[str, list[str]] = {}
    for name, reach in tests:
        stage = next((text for text, holds in bound.earlier if holds(reach)), None)
        if stage is not None:
            stages.setdefault(stage, []).append(name)
    return [f"{text}: {names_text(names)}" for text, names in stages.items()]


def _whole_report_row(tests: Sequence[tuple[str, Reach]]) -> Row:
    """The report of the whole set: its count equals the set's, and the set is not empty."""
    what = "a report of the whole set"
    reached = [name for name, reach in tests if reach["report"][1] > 0 and reach["report"][0] == reach["report"][1]]
    if reached:
        return Row(what, reached, None)
    candidates = [(name, int(reach["report"][0]), int(reach["report"][1])) for name, reach in tests]
    candidates = [entry for entry in candidates if entry[2] > 0]
    if not candidates:
        return Row(what, [], f"no test has {what}; no test has values in the set at its report")
    name, k, present = max(candidates, key=lambda entry: entry[1] / entry[2])
    return Row(what, [], f"no test has {what}; the most it takes is {k} of {present} ({name})")


def rows_of_set(tests: Sequence[tuple[str, Reach]], command_bound: int, pool_bound: int) -> list[Row]:
    """The table of a set's bounds: each with the tests that reach it (by name, in order) and, for
    one that none reaches, its warning naming the nearest test."""
    rows = []
    # An older kit's reach has no answer: its bounds are left out rather than shown unreached.
    answered = all(key in reach for _, reach in tests for key in ANSWER_KEYS)
    for bound in bounds_of_set(command_bound, pool_bound):
        if bound.of_answer and not answered:
            continue
        figures = [(name, bound.figure(reach)) for name, reach in tests]
        reached = [name for name, figure in figures if figure == bound.target]
        warning = None
        if not reached:
            known = [(name, figure) for name, figure in figures if figure is not None]
            if not known:
                warning = f"no test has {bound.what}; {bound.absent} at all" if tests else f"no test has {bound.what}"
            else:
                pick = max if bound.most else min
                name, figure = pick(known, key=lambda entry: entry[1])
                warning = f"no test has {bound.what}; {bound.nearest} {figure} ({name})"
            if bound.beyond is not None:
                warning = f"{warning}; {bound.beyond}"
            warning = "; ".join([warning, *_earlier(bound, tests)])
        rows.append(Row(bound.what, reached, warning))
        if bound.what == "a report of 0 values":
            rows.append(_whole_report_row(tests))
    return rows


def table_lines(rows: Sequence[Row]) -> list[str]:
    """The table as lines of text (a heading, a row each), then a warning line for each bound no
    test reaches."""
    width = max(len("bound"), *(len(row.what) for row in rows))
    lines = [f"{'bound'.ljust(width)}  reached by"]
    lines += [f"{row.what.ljust(width)}  {names_text(row.reached_by) or 'none'}" for row in rows]
    lines += [f"warning: {row.warning}" for row in rows if row.warning is not None]
    return lines


def set_table(records: Sequence[Any], command_bound: int, pool_bound: int, prefix: str = "") -> list[str]:
    """The table of make-tests' records (each test by its name, after prefix: "secret/"), as lines."""
    tests = [(prefix + str(record["name"]), record["reach"]) for record in records if "reach" in record]
    return table_lines(rows_of_set(tests, command_bound, pool_bound))
