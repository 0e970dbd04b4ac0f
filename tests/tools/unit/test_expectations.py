from typing import Optional

import pytest

from kit.judging.bounds import Time
from kit.judging.expectations import ExpectationError, Expectations, broken_rules, glob_matches, time_bounds
from kit.judging.judging import Run
from kit.common.verdicts import Verdict
from kit.common.yamlfiles import Value, load

AC, WA, TLE, RTE, MLE, OLE = Verdict.AC, Verdict.WA, Verdict.TLE, Verdict.RTE, Verdict.MLE, Verdict.OLE


def results(*verdicts: Verdict, names: Optional[list[str]] = None) -> dict[str, Run]:
    names = names or [f"secret/{index:02}" for index in range(1, len(verdicts) + 1)]
    return {name: Run(verdict, Time(0.5)) for name, verdict in zip(names, verdicts)}


FOLDERS = [
    ("accepted/a.cpp", [AC, AC], []),
    ("accepted/a.cpp", [AC, WA, TLE], ['accepted/a.cpp breaks "permitted AC": test secret/02 is WA (and 1 more)']),
    ("accepted/a.cpp", [AC, MLE], ['accepted/a.cpp breaks "permitted AC": test secret/02 is MLE']),
    # the case: WA first, then TLE, is no wrong answer
    (
        "wrong_answer/x.cpp",
        [AC, AC, AC, AC, WA, AC, AC, AC, TLE, AC, TLE],
        ['wrong_answer/x.cpp breaks "permitted AC, WA": test secret/09 is TLE (and 1 more)'],
    ),
    ("wrong_answer/x.cpp", [AC, AC], ['wrong_answer/x.cpp breaks "required WA": no test is WA']),
    ("wrong_answer/x.cpp", [WA, WA], []),
    ("time_limit_exceeded/t.cpp", [AC, TLE], []),
    (
        "time_limit_exceeded/t.cpp",
        [WA, AC],
        [
            'time_limit_exceeded/t.cpp breaks "permitted AC, TLE": test secret/01 is WA',
            'time_limit_exceeded/t.cpp breaks "required TLE": no test is TLE',
        ],
    ),
    ("run_time_error/r.cpp", [AC, OLE], []),
    ("run_time_error/r.cpp", [MLE], []),
    ("brute_force/b.cpp", [AC, TLE, RTE], []),
    (
        "brute_force/b.cpp",
        [AC, WA, TLE],
        ['brute_force/b.cpp breaks "permitted AC, TLE, RTE": test secret/02 is WA'],
    ),
    ("rejected/j.cpp", [AC, WA], []),
    ("rejected/j.cpp", [AC, AC], ['rejected/j.cpp breaks "required WA, TLE, RTE": no test is WA or TLE or RTE']),
    ("memory_limit_exceeded/m.cpp", [AC, MLE], []),
    (
        "memory_limit_exceeded/m.cpp",
        [AC, TLE],
        [
            'memory_limit_exceeded/m.cpp breaks "permitted AC, RTE": test secret/02 is TLE',
            'memory_limit_exceeded/m.cpp breaks "required RTE": no test is RTE',
        ],
    ),
    ("elsewhere/s.cpp", [WA, TLE], []),
]


@pytest.mark.parametrize("submission, verdicts, broken", FOLDERS)
def test_folder_defaults(submission: str, verdicts: list[Verdict], broken: list[str]) -> None:
    expectations = Expectations()
    assert broken_rules(submission, expectations.rules_for(submission), results(*verdicts)) == broken


EASY_HARD = ["sample/1", "secret/1-easy", "secret/2-easy", "secret/3-hard"]
YAML_CASES = [
    # naming a default folder replaces the keys it gives and keeps required
    ("time_limit_exceeded:\n  permitted: [AC, WA, TLE]\n", "time_limit_exceeded/t.cpp", [WA, TLE], []),
    ("time_limit_exceeded:\n  permitted: [AC, WA, TLE]\n", "time_limit_exceeded/t.cpp", [WA, AC], ["no test is TLE"]),
    # a glob below the folder adds a rule instead of replacing the default
    (
        "time_limit_exceeded/*:\n  permitted: [AC, WA, TLE]\n",
        "time_limit_exceeded/t.cpp",
        [WA, TLE],
        ["sample/1 is WA"],
    ),
    ("'*/slow.py':\n  required: [TLE]\n", "accepted/slow.py", [AC], ['"required TLE, from */slow.py": no test is TLE']),
    ("accepted/{a,b}.cpp:\n  required: [WA]\n", "accepted/b.cpp", [AC], ["no test is WA"]),
    ("accepted/{a,b}.cpp:\n  required: [WA]\n", "accepted/c.cpp", [AC], []),
    ("accepted:\n  required: [WA]\n", "accepted/dir", [AC], ['"required WA, from accepted in submissions.yaml"']),
    # test groups: each rule holds on the tests its group key selects
    (
        "time_limit_exceeded/e.py:\n  secret/*-easy:\n    permitted: [AC]\n  secret/*-hard:\n    required: [TLE]\n",
        "time_limit_exceeded/e.py",
        [AC, AC, TLE, TLE],
        ['"permitted AC, from time_limit_exceeded/e.py: secret/*-easy": test secret/2-easy is TLE'],
    ),
    (
        "time_limit_exceeded/e.py:\n  secret/*-easy:\n    permitted: [AC]\n  secret/*-hard:\n    required: [TLE]\n",
        "time_limit_exceeded/e.py",
        [TLE, AC, AC, AC],
        ["no test of secret/*-hard is TLE"],
    ),
    ("wrong_answer/x.cpp:\n  sample:\n    permitted: [AC]\n", "wrong_answer/x.cpp", [WA, WA], ["test sample/1 is WA"]),
    ("memory_limit_exceeded:\n  permitted: [AC, TLE]\n", "memory_limit_exceeded/m.cpp", [AC, TLE], []),
    ("accepted/a.cpp:\n  message: overflow\n", "accepted/a.cpp", [AC, AC], ["no test has that judge message"]),
    ("brute_force/b.cpp:\n  use_for_time_limit: upper\n", "brute_force/b.cpp", [AC, RTE], ["no test is TLE"]),
    ("rejected/r.cpp:\n  use_for_time_limit: lower\n", "rejected/r.cpp", [AC, TLE], ["test secret/1-easy is TLE"]),
    (
        "accepted/a.cpp:\n  language: cpp\n  score: 5\n  authors: Me\n  model_solution: true\n",
        "accepted/a.cpp",
        [AC],
        [],
    ),
]


@pytest.mark.parametrize("text, submission, verdicts, pieces", YAML_CASES)
def test_submissions_yaml(text: str, submission: str, verdicts: list[Verdict], pieces: list[str]) -> None:
    expectations = Expectations(load(text, "submissions.yaml"))
    runs = results(*verdicts, names=EASY_HARD[: len(verdicts)])
    got = broken_rules(submission, expectations.rules_for(submission), runs)
    assert len(got) == len(pieces), got
    assert all(piece in line for piece, line in zip(pieces, got)), got


def test_judge_message_found_in_one_test() -> None:
    rules = Expectations(load("accepted/a.cpp:\n  message: overflow\n", "s.yaml")).rules_for("accepted/a.cpp")
    runs = {"secret/1": Run(AC, Time(0.1)), "secret/2": Run(AC, Time(0.1), "an overflow at 7")}
    assert broken_rules("accepted/a.cpp", rules, runs) == []


GLOBS = [
    ("accepted", "accepted/a.cpp", True),
    ("accepted/*", "accepted/a.cpp", True),
    ("accepted/*", "accepted", False),
    ("*", "wrong_answer/x.cpp", True),
    ("*.cpp", "accepted/a.cpp", False),
    ("*/*.cpp", "accepted/a.cpp", True),
    ("*/*.cpp", "accepted/a.py", False),
    ("acc*/a.cpp", "accepted/a.cpp", True),
    ("accepted/a", "accepted/a.cpp", False),
    ("accepted/a.cpp", "accepted/a.cpp/main.cpp", True),
    ("{accepted,brute_force}/*.py", "brute_force/b.py", True),
    ("author.{py,cpp}", "author.cpp", True),
    ("a{b,c{d,e}}", "ace", True),
    ("secret/*-easy", "secret/group/1-easy", False),
    ("secret", "secret/group/1-easy", True),
    ("a?c", "abc", False),
]


@pytest.mark.parametrize("pattern, path, matches", GLOBS)
def test_glob_matching(pattern: str, path: str, matches: bool) -> None:
    assert glob_matches(pattern, path) is matches


REFUSED = [
    ("'**/a.cpp':\n  permitted: [AC]\n", "neither ** nor"),
    ("'accepted/[ab].cpp':\n  permitted: [AC]\n", "neither ** nor"),
    ("accepted/a.cpp:\n  permitted: [AC, MLE]\n", "accepted/a.cpp: permitted: 'MLE' is not one of"),
    ("accepted/a.cpp:\n  required: []\n", "non-empty list"),
    ("accepted/a.cpp:\n  use_for_time_limit: maybe\n", "use_for_time_limit"),
    ("accepted/a.cpp: [AC]\n", "expected a mapping"),
    ("accepted/a.cpp:\n  permited: [AC]\n", "unknown key"),
    ("accepted/a.cpp:\n  sample:\n    authors: x\n", "unknown key 'authors'"),
    ("'{a,b.cpp':\n  permitted: [AC]\n", "unmatched"),
    ("- accepted\n", "expected a mapping of submission globs"),
]


@pytest.mark.parametrize("text, what", REFUSED)
def test_refused(text: str, what: str) -> None:
    with pytest.raises(ExpectationError, match="^submissions.yaml") as raised:
        Expectations(load(text, "submissions.yaml"), "submissions.yaml")
    assert what in str(raised.value)


BOUNDS: list[tuple[str, Value, list[tuple[str, float, str]]]] = [
    ("accepted/a.cpp", None, [("lower", 0.9, "secret/2")]),
    ("wrong_answer/w.cpp", None, [("lower", 0.9, "secret/2")]),
    ("run_time_error/r.cpp", None, [("lower", 0.9, "secret/2")]),
    ("memory_limit_exceeded/m.cpp", None, [("lower", 0.9, "secret/2")]),
    ("time_limit_exceeded/t.cpp", None, [("upper", 0.9, "secret/2")]),
    ("brute_force/b.cpp", None, []),
    ("rejected/j.cpp", None, []),
    ("accepted/a.cpp", {"accepted": {"use_for_time_limit": False}}, []),
    ("brute_force/b.cpp", {"brute_force/b.cpp": {"use_for_time_limit": "upper"}}, [("upper", 0.9, "secret/2")]),
    ("rejected/j.cpp", {"rejected": {"use_for_time_limit": "lower"}}, [("lower", 0.9, "secret/2")]),
    (
        "time_limit_exceeded/t.cpp",
        {"time_limit_exceeded": {"sample": {"permitted": ["AC"]}}},
        [("upper", 0.9, "secret/2"), ("lower", 0.2, "sample/1")],
    ),
    ("brute_force/b.cpp", {"brute_force": {"required": ["TLE"]}}, [("upper", 0.9, "secret/2")]),
]


@pytest.mark.parametrize("submission, data, expected", BOUNDS)
def test_time_bounds(submission: str, data: Value, expected: list[tuple[str, float, str]]) -> None:
    runs = {"sample/1": Run(AC, Time(0.2)), "secret/1": Run(AC, Time(0.4)), "secret/2": Run(TLE, Time(0.9))}
    rules = Expectations(data).rules_for(submission)
    got = [
        (bound.side.word, bound.seconds, bound.test)
        for bound in time_bounds(submission, rules, {name: run.time for name, run in runs.items()})
    ]
    assert got == expected


def test_tests_named_as_the_rules_name_them() -> None:
    # a make-tests folder's test 02 is secret/02 to the rules and in every message
    rules = Expectations().rules_for("wrong_answer/x.cpp")
    runs = {"secret/01": Run(AC, Time(0.1)), "secret/02": Run(TLE, Time(2.5))}
    assert broken_rules("wrong_answer/x.cpp", rules, runs)[0].endswith(": test secret/02 is TLE")
    assert [
        bound.test for bound in time_bounds("wrong_answer/x.cpp", rules, {name: run.time for name, run in runs.items()})
    ] == ["secret/02"]


LIFTED = [
    # the setter's case: the entry permits TLE and opts out, yet wrong_answer/'s rule holds on
    (
        "wrong_answer/lazySort.cpp: {permitted: [AC, WA, TLE], use_for_time_limit: false}",
        "wrong_answer/lazySort.cpp",
        ["permits TLE, but the rule of wrong_answer/ permits only AC, WA", "still bounds the time limit from below"],
    ),
    ("'time_limit_exceeded/*': {use_for_time_limit: false}", "time_limit_exceeded/t.cpp", ["from above"]),
    # naming the folder replaces its rule: nothing is lifted in vain
    ("wrong_answer: {permitted: [AC, WA, TLE], use_for_time_limit: false}", "wrong_answer/lazySort.cpp", []),
    ("'wrong_answer/*': {permitted: [WA]}", "wrong_answer/x.cpp", []),  # a stricter entry
    ("'brute_force/*': {use_for_time_limit: false}", "brute_force/b.cpp", []),  # bounds nothing anyway
    ("'rejected/*': {permitted: [AC, WA]}", "rejected/x.cpp", []),  # rejected/ permits every verdict
]


@pytest.mark.parametrize("text, submission, said", LIFTED)
def test_an_entry_cannot_lift_its_folders_rule(text: str, submission: str, said: list[str]) -> None:
    notes = Expectations(load(text, "submissions.yaml")).lifted_in_vain(submission)
    assert len(notes) == len(said)
    for note, part in zip(notes, said):
        assert note.startswith(f"{submission}: submissions.yaml's ") and part in note
