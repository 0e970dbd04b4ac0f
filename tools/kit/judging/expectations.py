"""What each example submission must get, by the package format's folders and submissions.yaml.

A submission is named by its path under submissions/ ("wrong_answer/x.cpp") and a test by its
path under data/ without ".in" ("secret/05"). Every rule that applies to a submission must hold:
the folder's default (whose keys submissions.yaml may replace by naming the folder) and each other
matching glob of submissions.yaml, each on the tests its test-group key selects.
"""

from __future__ import annotations

import dataclasses
import re
from dataclasses import dataclass
from typing import Mapping, Optional, Sequence, Union

from kit.common.packageformat import VERDICT_FOLDERS
from kit.common.verdicts import Verdict
from kit.judging.bounds import Bound, Side, Time
from kit.judging.judging import Run
from kit.common.yamlfiles import Value

FORMAT_VERDICTS = (Verdict.AC, Verdict.WA, Verdict.TLE, Verdict.RTE)
ALL = frozenset(FORMAT_VERDICTS)

# The kit's own folder is no default of the format, so a package states it in submissions.yaml
# (make-package writes this entry); the kit's tree, which has no such file, is read as if it did.
KIT_ENTRIES: dict[str, Value] = {"memory_limit_exceeded": {"permitted": ["AC", "RTE"], "required": ["RTE"]}}

RULE_KEYS = ("permitted", "required", "use_for_time_limit", "message")
# Keys that say nothing about verdicts or the time limit here: the kit picks a source's language
# by its extension, and scores exist only for scoring problems, which this one is not.
IGNORED_KEYS = ("language", "entrypoint", "authors", "model_solution", "score")

UseForTimeLimit = Union[bool, str, None]


class ExpectationError(ValueError):
    """A submissions.yaml the tools refuse; str() is one line naming the file and key."""


@dataclass(frozen=True)
class Rule:
    """One requirement on a submission, on the tests that `tests` selects (None: every test)."""

    origin: str  # where it comes from, for messages: "default for wrong_answer" or a glob
    tests: Optional[str] = None
    permitted: Optional[frozenset[Verdict]] = None
    required: Optional[frozenset[Verdict]] = None
    use_for_time_limit: UseForTimeLimit = None
    message: Optional[str] = None

    def applies_to(self, test: str) -> bool:
        return self.tests is None or glob_matches(self.tests, test)

    @property
    def bound(self) -> Optional[Side]:
        """The side the rule bounds the time limit from, by the format's inference; None if neither."""
        if self.use_for_time_limit is False:
            return None
        named = Side.named(self.use_for_time_limit)
        if named is Side.LOWER or (self.permitted is not None and Verdict.TLE not in self.permitted):
            return Side.LOWER
        if named is Side.UPPER or self.required == frozenset({Verdict.TLE}):
            return Side.UPPER
        return None


def verdict_names(verdicts: frozenset[Verdict]) -> str:
    return ", ".join(str(verdict) for verdict in FORMAT_VERDICTS if verdict in verdicts)


def expand_braces(pattern: str) -> list[str]:
    """{a,b} alternatives, which the format supports in globs, as a list of plain globs."""
    opening = pattern.find("{")
    if opening < 0:
        if "}" in pattern:
            raise ExpectationError(f"glob {pattern!r} has an unmatched '}}'")
        return [pattern]
    depth, closing = 0, -1
    for index in range(opening, len(pattern)):
        depth += {"{": 1, "}": -1}.get(pattern[index], 0)
        if depth == 0:
            closing = index
            break
    if closing < 0:
        raise ExpectationError(f"glob {pattern!r} has an unmatched '{{'")
    inner, parts, depth, start = pattern[opening + 1 : closing], [], 0, 0
    for index, char in enumerate(inner):
        depth += {"{": 1, "}": -1}.get(char, 0)
        if char == "," and depth == 0:
            parts.append(inner[start:index])
            start = index + 1
    parts.append(inner[start:])
    return [full for part in parts for full in expand_braces(pattern[:opening] + part + pattern[closing + 1 :])]


def check_glob(pattern: str, where: str) -> None:
    if "**" in pattern or "[" in pattern or "]" in pattern:
        raise ExpectationError(f"{where}: glob {pattern!r}: the format supports neither ** nor [...]")
    try:
        expand_braces(pattern)
    except ExpectationError as problem:
        raise ExpectationError(f"{where}: {problem}") from None


def _component(glob: str) -> re.Pattern[str]:
    # Only * is a wildcard, and it stays within one name.
    return re.compile("[^/]*".join(re.escape(piece) for piece in glob.split("*")))


def glob_matches(pattern: str, path: str) -> bool:
    """Whether the glob matches path or one of its parent folders, as the format matches both
    submissions and tests."""
    names = path.strip("/").split("/")
    for alternative in expand_braces(pattern):
        globs = alternative.strip("/").split("/")
        if len(globs) <= len(names) and all(_component(g).fullmatch(n) for g, n in zip(globs, names)):
            return True
    return False


def _verdict_set(value: Value, where: str) -> frozenset[Verdict]:
    if not isinstance(value, list) or not value:
        raise ExpectationError(f"{where}: expected a non-empty list of AC, WA, TLE, RTE")
    found = set()
    for item in value:
        if item not in ("AC", "WA", "TLE", "RTE"):
            raise ExpectationError(f"{where}: {item!r} is not one of AC, WA, TLE, RTE")
        found.add(Verdict(item))
    return frozenset(found)


def _rule_fields(entry: Mapping[str, Value], where: str) -> dict[str, object]:
    fields: dict[str, object] = {}
    if "permitted" in entry:
        fields["permitted"] = _verdict_set(entry["permitted"], f"{where}: permitted")
    if "required" in entry:
        fields["required"] = _verdict_set(entry["required"], f"{where}: required")
    if "use_for_time_limit" in entry:
        use = entry["use_for_time_limit"]
        if use not in (True, False) and Side.named(use) is None:
            raise ExpectationError(f"{where}: use_for_time_limit is true, false, lower or upper, not {use!r}")
        fields["use_for_time_limit"] = use
    if "message" in entry:
        if not isinstance(entry["message"], str):
            raise ExpectationError(f"{where}: message must be a string")
        fields["message"] = entry["message"]
    return fields


def _implied(rule: Rule) -> list[Rule]:
    """The rule and the constraint its use_for_time_limit lower/upper stands for."""
    if Side.named(rule.use_for_time_limit) is Side.LOWER:
        origin = f"{rule.origin}, use_for_time_limit: lower"
        # the original rule already bounds the limit on these tests: the implied one does not again
        implied = Rule(
            origin, rule.tests, permitted=frozenset({Verdict.AC, Verdict.WA, Verdict.RTE}), use_for_time_limit=False
        )
        return [rule, implied]
    if Side.named(rule.use_for_time_limit) is Side.UPPER:
        origin = f"{rule.origin}, use_for_time_limit: upper"
        return [rule, Rule(origin, rule.tests, required=frozenset({Verdict.TLE}), use_for_time_limit=False)]
    return [rule]


@dataclass(frozen=True)
class Entry:
    """One top-level key of submissions.yaml and the rules it states."""

    glob: str
    rules: tuple[Rule, ...]
    base: Optional[Rule] = None  # the rule it states for every test, if any


def _entry(glob: str, value: Value, source: str) -> tuple[dict[str, object], list[Rule]]:
    """The fields for all tests, and the rules of the entry's test-group keys."""
    where = f"{source}: {glob}"
    if not isinstance(value, dict):
        raise ExpectationError(f"{where}: expected a mapping of keys such as permitted and required")
    fields = _rule_fields(value, where)
    groups: list[Rule] = []
    for key, item in value.items():
        if key in RULE_KEYS or key in IGNORED_KEYS:
            continue
        # Any other key names a test group (a glob relative to data/).
        check_glob(key, where)
        inner = f"{where}: {key}"
        if not isinstance(item, dict):
            raise ExpectationError(f"{inner}: unknown key (a test group maps to permitted, required, ...)")
        unknown = [name for name in item if name not in RULE_KEYS and name != "score"]
        if unknown:
            raise ExpectationError(f"{inner}: unknown key {unknown[0]!r}")
        groups.extend(_implied(Rule(f"{glob}: {key}", key, **_rule_fields(item, inner))))  # type: ignore[arg-type]
    return fields, groups


class Expectations:
    """The rules of a submissions tree: the format's defaults, KIT_ENTRIES where the file does not
    state them, and submissions.yaml's entries (its parsed value, or None without the file)."""

    def __init__(self, data: Value = None, source: str = "submissions.yaml") -> None:
        if data is None:
            data = {}
        if not isinstance(data, dict):
            raise ExpectationError(f"{source}: expected a mapping of submission globs")
        entries = {**KIT_ENTRIES, **data}
        self.defaults: dict[str, list[Rule]] = {}
        self.entries: list[Entry] = []
        for folder, (permitted, required) in VERDICT_FOLDERS.items():
            base = Rule(f"default for {folder}", permitted=permitted, required=required)
            if folder in entries:
                fields, groups = _entry(folder, entries[folder], source if folder in data else "kit")
                # Naming a default folder replaces the keys it states and keeps the others.
                base = Rule(f"{folder} in {source}", **{**_rule_fields_of(base), **fields})  # type: ignore[arg-type]
                self.defaults[folder] = _implied(base) + groups
            else:
                self.defaults[folder] = [base]
        for glob, value in entries.items():
            if glob in VERDICT_FOLDERS:
                continue
            check_glob(glob, source)
            fields, groups = _entry(glob, value, source if glob in data else "kit")
            origin = glob if glob in data else f"default for {glob}"
            rules = _implied(Rule(origin, **fields)) if fields else []  # type: ignore[arg-type]
            self.entries.append(Entry(glob, tuple(rules + groups), rules[0] if rules and glob in data else None))

    def rules_for(self, submission: str) -> list[Rule]:
        """Every rule on the submission at this path under submissions/; none when no folder or
        glob states one (a solution outside the format's folders)."""
        rules = list(self.defaults.get(submission.strip("/").split("/")[0], []))
        for entry in self.entries:
            if glob_matches(entry.glob, submission):
                rules.extend(entry.rules)
        return rules

    def lifted_in_vain(self, submission: str) -> list[str]:
        """What an entry of submissions.yaml lifts for the submission that its folder's rule still
        holds it to: every matching entry adds a rule to the folder's and replaces none, so an entry
        cannot permit a verdict, or take the submission out of the time limit, where the folder's
        rule says otherwise (naming the folder in submissions.yaml replaces the folder's rule)."""
        folder = submission.strip("/").split("/")[0]
        if folder not in self.defaults:
            return []
        held = self.defaults[folder][0]
        notes = []
        for entry in self.entries:
            rule = entry.base
            if rule is None or not glob_matches(entry.glob, submission):
                continue
            where = f"{submission}: submissions.yaml's {entry.glob!r}"
            if rule.permitted is not None and held.permitted is not None and not rule.permitted <= held.permitted:
                extra = verdict_names(rule.permitted - held.permitted)
                notes.append(
                    f"{where} permits {extra}, but the rule of {folder}/ permits only {verdict_names(held.permitted)} "
                    f"and still holds (an entry adds a rule, it lifts none): move the submission to a folder that "
                    f"permits {extra}, such as rejected/, or name {folder} in submissions.yaml to replace its rule"
                )
            if rule.use_for_time_limit is False and held.bound is not None:
                notes.append(
                    f"{where} has use_for_time_limit: false, but the rule of {folder}/ still bounds the time limit "
                    f"from {held.bound.from_where} with it: move the submission to rejected/, or give {folder} "
                    "use_for_time_limit: false in submissions.yaml"
                )
        return notes


def _rule_fields_of(rule: Rule) -> dict[str, object]:
    return {"permitted": rule.permitted, "required": rule.required}


def _rule_text(rule: Rule, key: str) -> str:
    """One key of the rule as messages quote it, with where it comes from unless a folder's default."""
    if key == "message":
        text = f"message {rule.message!r}"
    else:
        verdicts = rule.permitted if key == "permitted" else rule.required
        text = f"{key} {verdict_names(verdicts or ALL)}"
    return text if rule.origin.startswith("default for ") else f"{text}, from {rule.origin}"


def broken_rules(
    submission: str,
    rules: Sequence[Rule],
    results: Mapping[str, Run],
    whole_set: bool = True,
) -> list[str]:
    """Each rule the submission's results break, with the test that breaks it. results maps every
    test that ran to its result, in the order of the tests; finer verdicts count as the format's.
    On a part of the set
    (whole_set False) only the permitted verdicts are judged: a required verdict or message may
    come from a test left out."""
    broken = []
    for rule in rules:
        if not whole_set:
            rule = dataclasses.replace(rule, required=None, message=None)
        tests = [test for test in results if rule.applies_to(test)]
        scope = "" if rule.tests is None else f" of {rule.tests}"
        if rule.permitted is not None:
            outside = [test for test in tests if results[test].verdict.in_format not in rule.permitted]
            if outside:
                first = outside[0]
                more = f" (and {len(outside) - 1} more)" if len(outside) > 1 else ""
                what = results[first].verdict
                broken.append(f'{submission} breaks "{_rule_text(rule, "permitted")}": test {first} is {what}{more}')
        if rule.required is not None and not any(results[test].verdict.in_format in rule.required for test in tests):
            wanted = " or ".join(str(verdict) for verdict in FORMAT_VERDICTS if verdict in rule.required)
            broken.append(f'{submission} breaks "{_rule_text(rule, "required")}": no test{scope} is {wanted}')
        if rule.message is not None and not any(rule.message in results[test].detail for test in tests):
            broken.append(f'{submission} breaks "{_rule_text(rule, "message")}": no test{scope} has that judge message')
    return broken


def time_bounds(submission: str, rules: Sequence[Rule], times: Mapping[str, Time]) -> list[Bound]:
    """The bounds the submission puts on the time limit, one per rule that bounds it, from each
    run's time by the test's name."""
    bounds = []
    for rule in rules:
        side = rule.bound
        tests = [test for test in times if rule.applies_to(test)]
        if side is not None and tests:
            slowest = max(tests, key=lambda test: (times[test].seconds, times[test].at_least))
            bounds.append(Bound(submission, side, times[slowest], slowest))
    return bounds
