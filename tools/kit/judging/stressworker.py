"""The processes of stress's search: each makes and judges the lines it is sent, one at a time,
and sends back each run. stress starts one per core, so that lines are judged side by side
without sharing one interpreter (a thread that starts a program holds the interpreter's lock
until the program runs, which would keep the other cores waiting).

A worker runs `python3 -c STARTER TOOLS_FOLDER FD`, FD its end of a socket pair: it receives its
Setup, then (index, words) for each line, and sends back (index, run, why the line makes no
test, what failed in the worker); it ends at the end of its input. It runs in a group of its own in runner's registry,
so a stop signal to the tool reaches it as SIGTERM, which ends the programs it runs, then the worker,
quietly.
"""

from __future__ import annotations

import dataclasses
import os
import socket
import subprocess
import sys
from multiprocessing.connection import Connection
from typing import Sequence

from kit import PROJECT_ROOT
from kit import sandbox
from kit.common import runner, signals
from kit.judging import judging
from kit.judging.judging import Run
from kit.common.problembounds import Bounds
from kit.testset.settergenerators import Programs, with_seeds
from kit.testset.kinds import RAW, kind_of
from kit.testset.testline import TestLine
from kit.testset.testset import Context, StepFailed

STARTER = (
    "import sys; sys.path.insert(0, sys.argv[1]); "
    "from kit.common import signals; from kit.judging import stressworker; "
    "sys.exit(signals.run_tool(stressworker.serve))"
)


def stress_line(words: Sequence[str]) -> TestLine:
    """A template's line: of a kind stress takes as it stands (a setter's generator's, a shape's),
    or else the generator's arguments as they are (its own reading of every word)."""
    return TestLine(0, tuple(words) if words and kind_of(words).in_stress else (RAW, *words))


class LineJudge:
    """Makes a test from a generator line and judges each solution on it against the solver."""

    def __init__(
        self,
        programs: dict[str, str],
        commands: Sequence[sandbox.Program],
        limits: judging.Limits,
        scratch: str,
        setter: Programs | None = None,
        held_to: Bounds | None = None,
    ) -> None:
        self.commands, self.limits, self.scratch = list(commands), limits, scratch
        self.test = os.path.join(scratch, "test")
        # Every test is held to the problem's bounds where there is a problem folder; elsewhere a
        # line is held to its own, and one that names none (a `gen` line's) to the validator's defaults.
        self.held_to = held_to
        self.context = Context(programs, self.test, self.test + ".a", setter=setter)

    def make(self, words: list[str]) -> tuple[bytes | None, str | None]:
        """The solver's answer for the line, or why the line gives no test."""
        line = stress_line(words)
        refused = line.refusal()
        if refused is not None:
            return None, refused
        line = with_seeds([line])[0]
        bounds = tuple(line.checked_bounds(self.held_to).validator_args())
        try:
            line.stream.make(dataclasses.replace(self.context, bounds=bounds))
        except StepFailed as problem:
            return None, f"the {problem}" if problem.of_kit else str(problem)
        with open(self.context.answer_path, "rb") as answer:
            expected = answer.read()
        os.remove(self.context.answer_path)  # not left where the solution could read it
        return expected, None

    def run(
        self, words: list[str], which: Sequence[int] | None = None, keep: str | None = None
    ) -> tuple[list[Run] | None, bytes, str]:
        """(runs, answer, "") for a line that makes a test, one run for each solution of which
        (None: all), or (None, b"", why not); a run's output goes to keep (the last judged's),
        or to the candidate file when it fails."""
        answer, problem = self.make(words)
        if answer is None:
            return None, b"", problem or ""
        self.limits.output_bytes = judging.output_limit([len(answer)])
        chosen = range(len(self.commands)) if which is None else which
        runs = [
            judging.judge(self.commands[index], self.test, answer, self.limits, self.scratch, keep) for index in chosen
        ]
        return runs, answer, ""


@dataclasses.dataclass(frozen=True)
class Setup:
    """What a worker's LineJudge is made of."""

    programs: dict[str, str]
    commands: list[sandbox.Program]
    limits: judging.Limits
    folder: str  # the worker's own, for its tests and runs
    without_sandbox: bool
    generators: str | None = None  # a gen template's folder of the setter's programs
    held_to: Bounds | None = None  # the bounds of a line that names none (a gen line's)


@dataclasses.dataclass
class Worker:
    process: subprocess.Popen[bytes]
    channel: Connection


def start_worker(setup: Setup) -> Worker:
    """A worker process, sent its setup, in a group of its own in runner's registry: a stop
    signal to the tool sends it SIGTERM, on which it ends its runs, then itself. Raises OSError
    when it cannot be started."""
    mine, theirs = socket.socketpair()
    try:
        process = runner.start_registered(
            [sys.executable, "-c", STARTER, os.path.join(PROJECT_ROOT, "tools"), str(theirs.fileno())],
            pass_fds=(theirs.fileno(),),
        )
    except BaseException:
        mine.close()
        raise
    finally:
        theirs.close()
    channel = Connection(mine.detach())
    channel.send(setup)
    return Worker(process, channel)


def serve() -> None:
    """A worker's work: lines in, runs out, until the end of its input or a stop signal."""
    channel = Connection(int(sys.argv[2]))
    signals.on_signals(runner.stop_running_programs)
    try:
        setup: Setup = channel.recv()
        if setup.without_sandbox:
            sandbox.judge_without_sandbox()
        setter = Programs(setup.generators) if setup.generators is not None else None
        judge = LineJudge(setup.programs, setup.commands, setup.limits, setup.folder, setter, setup.held_to)
        try:
            _judge_lines(channel, judge)
        finally:
            if setter is not None:
                setter.close()
    except (signals.Interrupted, runner.Stopped, OSError, EOFError):
        return  # stopped, or the tool has gone: nothing to tell


def _judge_lines(channel: Connection, judge: LineJudge) -> None:
    while True:
        try:
            index, words = channel.recv()
        except EOFError:
            return
        try:
            runs, _, problem = judge.run(words)
        except (signals.Interrupted, runner.Stopped):
            raise
        except Exception as failure:  # told to the tool, which says it in its one error line
            channel.send((index, None, "", str(failure) or type(failure).__name__))
            return
        channel.send((index, runs, problem, ""))
