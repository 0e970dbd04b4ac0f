"""A solution's legend note: its first failure and, where the set has groups, each group's verdicts."""

from kit.common.verdicts import Verdict
from kit.judging.batch import by_group
from kit.judging.bounds import Time
from kit.judging.judging import Run
from kit.testset.testfolder import Test as TestOf

AC, TLE, WA = Verdict.AC, Verdict.TLE, Verdict.WA


def test_each_group_gets_its_verdicts() -> None:
    keys = ["sample/01", "secret/small/01", "secret/small/02", "secret/large/01", "secret/large/02", "secret/large/03"]
    tests = [TestOf(key, key, key + ".ans", key=key) for key in keys]
    verdicts = [AC, AC, AC, TLE, WA, TLE]
    results = {test.name: Run(verdict, Time(0.1)) for test, verdict in zip(tests, verdicts)}
    assert by_group(tests, results) == " (by group: small AC, large TLE 2/3)"
    assert by_group(tests[:1], results) == ""  # a set of no groups
