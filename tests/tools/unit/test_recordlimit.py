"""--write-time-limit writes only a stable limit (or, with --force, an unstable one with a warning)."""

from fractions import Fraction
from pathlib import Path

import pytest

from kit.judging.alone import Stability
from kit.judging.runsolutions import record_limit
from kit.judging.schedule import Judged
from kit.judging.speed import Speed
from kit.judging.timelimit import Decision

YAML = "name: x\nlimits:\n  memory: 256\n"
PAIR = ("accepted/a.py", "01")


@pytest.mark.parametrize(
    "stable, force, status, written",
    [(True, False, 0, True), (False, False, 1, False), (False, True, 0, True)],
)
def test_only_a_stable_limit_is_written(
    tmp_path: Path, capsys: pytest.CaptureFixture[str], stable: bool, force: bool, status: int, written: bool
) -> None:
    problem = tmp_path / "problem.yaml"
    problem.write_text(YAML)
    made = Judged({}, {}, Speed(), Stability(stable, (PAIR,), () if stable else (PAIR,)))
    decision = Decision(Fraction(2), True, "time limit 2 s: ...")
    assert record_limit(str(problem), decision, 0, made, force) == status
    assert ("time_limit: 2.0" in problem.read_text()) is written
    err = capsys.readouterr().err
    assert ("--force writes it all the same" in err) is (not stable and not force)
    assert ("warning: the limit is not stable" in err) is (not stable and force)
    # the same limit again leaves the file byte for byte as it is
    problem.write_text(YAML.replace("256\n", "256\n  time_limit: 2 # chosen before\n"))
    before = problem.read_bytes()
    record_limit(str(problem), decision, 0, made, True)
    assert problem.read_bytes() == before
