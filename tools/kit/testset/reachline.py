"""A test's reach: the line `validator --reach` prints of it (validator/README.md), read into the
form the manifest keeps as a record's "reach":

    {"commands": 3, "in": [2, 2], "out": [1, 1], "report": [1, 1], "values": [284243954, 666389831],
     "largest_set": 2, "values_written": 4, "set_at_report": [284243954, 284243954], "answer": 0,
     "answer_values": null}

"in" and "out" the fewest and most values of one such command, "report" the report's value count
and the values in the set when it comes, "values" the smallest and largest value, "values_written"
the values of all commands together, "set_at_report" the smallest and largest value in the set when
the report comes, "answer" and "answer_values" the answer's value count and its smallest and largest
value (the set the report leaves); a range that nothing has is null. An older kit's reach lacks
the last four.
"""

import re
from typing import Any

REACH_OPTION = "--reach"  # the validator's option that prints the line

Reach = dict[str, Any]  # one test's reach, as the manifest holds it

# The figures of the validator's line, each read by its kind into the manifest's key: a count, a
# range "LO..HI" or "none", or the report's "K/PRESENT".
_FIGURES = {
    "commands": ("commands", "count"),
    "in": ("in", "range"),
    "out": ("out", "range"),
    "report": ("report", "report"),
    "values": ("values", "range"),
    "largest-set": ("largest_set", "count"),
    "values-written": ("values_written", "count"),
    "set-at-report": ("set_at_report", "range"),
    "answer": ("answer", "count"),
    "answer-values": ("answer_values", "range"),
}
_FORMS = {
    "count": re.compile(r"\d+"),
    "range": re.compile(r"none|\d+\.\.\d+"),
    "report": re.compile(r"\d+/\d+"),
}
ANSWER_KEYS = ("values_written", "set_at_report", "answer", "answer_values")  # not kept by older kits


def parse_reach(text: str) -> Reach:
    """The reach of the validator's line; ValueError for anything else."""
    refused = ValueError(f"the validator's reach line is not understood: {text.strip()[:80]!r}")
    words = [word.partition("=") for word in text.split()]
    if [name for name, _, _ in words] != list(_FIGURES) or any(not equals for _, equals, _ in words):
        raise refused
    found: Reach = {}
    for name, _, figure in words:
        key, form = _FIGURES[name]
        if not _FORMS[form].fullmatch(figure):
            raise refused
        if form == "count":
            found[key] = int(figure)
        elif form == "report":
            found[key] = [int(part) for part in figure.split("/")]
        else:
            found[key] = None if figure == "none" else [int(part) for part in figure.split("..")]
    return found


def record_counts(reach: Reach) -> dict[str, int]:
    """A manifest record's counts of its test (kit.testset.manifest), from its reach."""
    return {
        "commands": int(reach["commands"]),
        "largest_set": int(reach["largest_set"]),
        "largest_count": max((int(reach[word][1]) for word in ("in", "out") if reach[word] is not None), default=0),
        "values": int(reach["values_written"]),
    }


def is_reach(value: object) -> bool:
    """Whether value has the form of a manifest's reach (one of an older kit's, without the
    answer's figures, too)."""

    def count(x: object) -> bool:
        return isinstance(x, int) and not isinstance(x, bool) and x >= 0

    def pair(x: object, may_be_none: bool = True) -> bool:
        return (x is None and may_be_none) or (isinstance(x, list) and len(x) == 2 and all(count(v) for v in x))

    if not isinstance(value, dict):
        return False
    kinds = {key: form for key, form in _FIGURES.values()}
    given = [key for key in kinds if key in value]
    return given in (list(kinds), [key for key in kinds if key not in ANSWER_KEYS]) and all(
        count(value[key]) if kinds[key] == "count" else pair(value[key], kinds[key] == "range") for key in given
    )
