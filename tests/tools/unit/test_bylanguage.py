from kit.common.verdicts import Verdict
from kit.judging.bylanguage import language_names, slowest_accepted
from kit.judging.expectations import Rule
from kit.judging.bounds import Time
from kit.judging.judging import Run

ACCEPTED = (Rule("default for accepted", permitted=frozenset({Verdict.AC})),)
TOO_SLOW = (Rule("default for time_limit_exceeded", required=frozenset({Verdict.TLE})),)


def passed(*seconds: float) -> dict[str, Run]:
    return {f"secret/{index:02}": Run(Verdict.AC, Time(time)) for index, time in enumerate(seconds, 1)}


def test_a_solution_only_stands_for_its_language_where_it_bounds_the_limit_from_below() -> None:
    # The slow solution passed every test here, yet its folder bounds the limit from above.
    results = {"a.cpp": passed(0.011, 0.004), "slow.cpp": passed(0.014), "p.py": passed(0.111, 0.102)}
    rules = {"a.cpp": ACCEPTED, "slow.cpp": TOO_SLOW, "p.py": ACCEPTED}
    named = language_names(list(results))
    names = {path: f"folder/{path}" for path in results}
    line = slowest_accepted(names, named, results, rules)
    # Each time rounded up, as the matrix and the time-limit rule read a lower bound.
    assert (
        line == "slowest accepted by language: C++: 0.02 s (folder/a.cpp); " + named["p.py"] + ": 0.12 s (folder/p.py)"
    )
    assert slowest_accepted(names, named, {"slow.cpp": results["slow.cpp"]}, rules) is None


def test_a_solution_no_rule_holds_is_counted_at_its_nearest_time() -> None:
    line = slowest_accepted({"x.cpp": "x.cpp"}, {"x.cpp": "C++"}, {"x.cpp": passed(0.011)}, {"x.cpp": ()})
    assert line == "slowest accepted by language: C++: 0.01 s (x.cpp)"


def test_a_time_measured_side_by_side_says_so() -> None:
    runs = {"secret/01": Run(Verdict.AC, Time(0.96), alone=False)}
    line = slowest_accepted({"x.cpp": "x.cpp"}, {"x.cpp": "C++"}, {"x.cpp": runs}, {"x.cpp": ()})
    assert line == "slowest accepted by language: C++: 0.96 s (x.cpp, measured side by side)"
