"""What the kill matrix says of the tests: each test's kills, the tests whose kills the others all
cover, and a smallest set of tests that kills as much as the whole set."""

from __future__ import annotations

from typing import Mapping, Sequence

SEARCH_STEPS = 200_000  # the exact search's bound; past it the greedy set stands (and is said to)


def covered_tests(kills: Mapping[str, frozenset[str]], order: Sequence[str]) -> list[str]:
    """The tests each of whose kills another test makes too (a test that kills nothing among them)."""
    found = []
    for test in order:
        others: set[str] = set()
        for other in order:
            if other != test:
                others |= kills[other]
        if kills[test] <= others:
            found.append(test)
    return found


def _greedy(kills: Mapping[str, frozenset[str]], order: Sequence[str], wanted: frozenset[str]) -> list[str]:
    chosen: list[str] = []
    left = set(wanted)
    while left:
        best = max(order, key=lambda test: (len(kills[test] & left), -order.index(test)))
        chosen.append(best)
        left -= kills[best]
    return chosen


def smallest_set(kills: Mapping[str, frozenset[str]], order: Sequence[str]) -> tuple[list[str], bool]:
    """A smallest set of tests that kills every mutant the whole set kills, in the set's order, and
    whether it is known to be smallest (the exact search ended within its bound)."""
    wanted = frozenset().union(*(kills[test] for test in order)) if order else frozenset()
    best = _greedy(kills, order, wanted)
    killers = {mutant: [test for test in order if mutant in kills[test]] for mutant in wanted}
    steps = 0

    def search(left: frozenset[str], chosen: list[str]) -> None:
        nonlocal best, steps
        steps += 1
        if steps > SEARCH_STEPS or len(chosen) >= len(best):
            return
        if not left:
            best = list(chosen)
            return
        most = max(len(kills[test] & left) for test in order)
        if len(chosen) + -(-len(left) // most) >= len(best):
            return  # even the best tests cannot cover what is left in fewer
        pivot = min(left, key=lambda mutant: (len(killers[mutant]), mutant))
        for test in sorted(killers[pivot], key=lambda t: -len(kills[t] & left)):
            search(left - kills[test], chosen + [test])

    search(wanted, [])
    return sorted(best, key=order.index), steps <= SEARCH_STEPS
