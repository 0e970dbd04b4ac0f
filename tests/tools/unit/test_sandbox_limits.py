"""The one table of rlimits: what prlimit and run-init are given, what the caller's own limits
lower, and the README's table, which must be the table's."""

import os
import resource

import pytest

from kit.sandbox import limits
from kitmodules import TOOLS

RUN = limits.SandboxLimits(cpu_seconds=2.5, wall_seconds=10.0, memory_bytes=256 << 20, output_bytes=8 << 20)


def test_the_readme_shows_the_table() -> None:
    with open(os.path.join(TOOLS, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    assert "\n".join(limits.readme_table()) + "\n" in text


def test_a_run_and_a_compile_are_set_from_the_table() -> None:
    settings = limits.run_settings(RUN)
    words = limits.init_words(settings).split(",")
    assert f"{resource.RLIMIT_CPU}:3:3" in words and f"{resource.RLIMIT_AS}:{256 << 20}:{256 << 20}" in words
    assert len(words) == len(limits.TABLE)
    reserved = limits.run_settings(RUN, limits.RUNTIME_RESERVE)
    assert reserved[limits.AS] == ((256 << 20) + (8 << 30),) * 2
    compile_words = limits.prlimit_command(limits.compile_settings(9.2, None, 1 << 20), "/usr/bin/prlimit")
    assert compile_words == ["/usr/bin/prlimit", "--cpu=10:11", f"--fsize={1 << 20}:{1 << 20}", "--core=0:0"]


@pytest.mark.parametrize(
    "own_hard, asked, given, lowered",
    [
        (resource.RLIM_INFINITY, 1 << 30, 1 << 30, False),
        (1 << 20, 1 << 30, 1 << 20, True),
        (1 << 20, resource.RLIM_INFINITY, 1 << 20, True),  # unlimited asked, a bound given
        (1 << 30, 1 << 20, 1 << 20, False),
    ],
)
def test_the_callers_hard_limits_clamp_a_setting(monkeypatch, own_hard, asked, given, lowered) -> None:
    monkeypatch.setattr(limits.resource, "getrlimit", lambda kind: (own_hard, own_hard))
    within, notes = limits.clamp({limits.AS: (asked, asked)})
    assert within[limits.AS] == (given, given)
    assert bool(notes) is lowered
    if lowered:
        assert notes[0].startswith("the caller's hard limit on address space is lower")
