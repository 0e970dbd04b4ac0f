"""A part of a test set, as run-solutions --tests names it: items separated by commas, each

    05, 03-07          secret tests by number (their last name is a number in the range), or
    sample/1-2         tests by number under another folder of data/
    sample, secret/*   a folder of data/ or a glob (`*` within one name), as submissions.yaml's
                       test groups name tests

A test of a make-tests folder is secret/NN there, and its own name NN matches too. The tests keep
the set's order; an item that names no test is refused, since a typo would leave a test out.
"""

from __future__ import annotations

import re
from typing import Sequence

from kit.judging.expectations import glob_matches
from kit.testset.testfolder import Test

_NUMBERS = re.compile(r"(?:(?P<folder>.+)/)?(?P<first>[0-9]+)(?:-(?P<last>[0-9]+))?")


class SelectionError(ValueError):
    """A selection that names no test, or is not one; str() says which item."""


def _matcher(item: str) -> tuple[str, int, int] | None:
    found = _NUMBERS.fullmatch(item)
    if found is None:
        return None
    first = int(found["first"])
    last = int(found["last"]) if found["last"] is not None else first
    if last < first:
        raise SelectionError(f"{item}: the range is empty")
    return found["folder"] or "secret", first, last


def _selects(item: str, test: Test) -> bool:
    numbers = _matcher(item)
    if numbers is None:
        return glob_matches(item, test.rule_name) or glob_matches(item, test.name)
    folder, first, last = numbers
    parent, _, number = test.rule_name.rpartition("/")
    return parent == folder and number.isdigit() and first <= int(number) <= last


def select(tests: Sequence[Test], selection: str) -> list[Test]:
    """The tests the selection names, in the set's order."""
    items = [item.strip() for item in selection.split(",")]
    if not all(items):
        raise SelectionError(f"{selection!r} holds an empty item; items are separated by single commas")
    for item in items:
        if not any(_selects(item, test) for test in tests):
            raise SelectionError(f"{item} names no test of the set")
    return [test for test in tests if any(_selects(item, test) for item in items)]
