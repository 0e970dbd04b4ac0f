"""The runs kept in a problem folder: given back whole while source and test are as they were."""

from pathlib import Path

from kit.common.verdicts import Verdict
from kit.judging.bounds import Time
from kit.judging.judging import Limits, Run, decide
from kit.judging.records import record_runs, recorded_runs
from kit.sandbox import SolutionRun
from kit.sandbox.outcome import Stop
from kit.testset.testfolder import Test as TestOf

MIB = 1 << 20


def test_a_kept_run_comes_back_until_its_source_or_test_changes(tmp_path: Path) -> None:
    source = tmp_path / "a.cpp"
    source.write_text("int main() {}\n")
    tests = [TestOf("01", "01", "01.a", key="secret/01", digests=("in1", "ans1")), TestOf("02", "02", "02.a")]
    facts = SolutionRun(None, 9, Stop.CPU, 10.2, 5 * MIB, False, 10.3, "", b"\xff\x00 trace", ("x",), None)
    capped = decide(facts, 0, None, Limits(10.0, 256, 1000), 10.0)
    alone = Run(Verdict.AC, Time(0.5), alone=True, times=(0.5, 0.48, 0.49), cap=10.0)
    unsandboxed = Run(Verdict.AC, Time(0.1), facts=SolutionRun(0, None, None, 0.1, 0, True, 0.2, "o", b"", (), "why"))
    made = [("accepted/a.cpp", str(source), tests[0], capped), ("accepted/a.cpp", str(source), tests[1], alone)]
    record_runs(str(tmp_path), made + [("accepted/b.cpp", str(source), tests[0], unsandboxed)], 256 * MIB, 1000)
    submissions = {"accepted/a.cpp": str(source), "accepted/b.cpp": str(source)}
    found = recorded_runs(str(tmp_path), submissions, tests, 256 * MIB, 1000)
    assert found[("accepted/a.cpp", "secret/01")] == capped  # its facts whole: it is judged again as it was
    assert found[("accepted/a.cpp", "secret/01")].under(Limits(2.0, 256, 1000)).verdict is Verdict.TLE
    assert found[("accepted/a.cpp", "02")].times == (0.5, 0.48, 0.49)
    assert ("accepted/b.cpp", "secret/01") not in found  # made without the sandbox: never kept
    assert recorded_runs(str(tmp_path), submissions, tests, 512 * MIB, 1000) == {}  # other limits
    assert len(recorded_runs(str(tmp_path), submissions, tests, 256 * MIB, 1000, at_least_cap=20.0)) == 0
    source.write_text("int main() { return 0; }\n")
    assert recorded_runs(str(tmp_path), submissions, tests, 256 * MIB, 1000) == {}
