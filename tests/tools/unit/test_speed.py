"""The machine's speed: a change of more than a tenth between the benchmark's figures is reported."""

import pytest

from kit.judging.speed import Speed


@pytest.mark.parametrize("after, warned", [(0.0109, False), (0.0111, True)])
def test_a_change_of_speed_is_reported(after: float, warned: bool) -> None:
    lines = Speed({"before": 0.010, "alone": 0.0101, "after": after}).lines()
    assert lines[0] == "note: processor benchmark (300000 steps, lower is faster): 10.0 ms before, 10.1 ms alone, " + (
        f"{after * 1000:.1f} ms after"
    )
    assert any(line.startswith("warning: the machine's speed changed while judging") for line in lines) is warned
