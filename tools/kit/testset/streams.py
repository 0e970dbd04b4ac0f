"""How a test line's stream is made, as its kind gives it (kit.testset.kinds): a kit program's
command, a hand-made file copied, or a setter's program built and run. Each stream also says what
its test is reused by (its input's digest), what its inputs are and which of them a package ships;
the tools ask it and never branch on the kind of line."""

from __future__ import annotations

import dataclasses
import os
import shutil
from typing import Protocol

from kit.common.files import file_digest, path_problem
from kit.testset.settergenerators import GeneratorFailed, generate, program_problem
from kit.testset.testset import Context, StepFailed, check_and_answer, make_test


class Stream(Protocol):
    """How one test's stream is made."""

    @property
    def setter_programs(self) -> tuple[str, ...]:
        """The setter's programs it runs (paths in the generators folder), which a package ships."""

    @property
    def kit_programs(self) -> tuple[str, ...]:
        """The kit's programs that write it, beside the validator and the solver every test needs."""

    def problem(self, context: Context) -> str | None:
        """Why its inputs cannot be read (checked before anything is made), or None."""

    def digest(self, context: Context) -> str | None:
        """The sha-256 of what it is made from beside the line's words, which a kept test must
        share; None where the words and the kit's programs (the manifest's hashes) decide it."""

    def recorded_digest(self, record: dict[str, object]) -> str | None:
        """That digest as a manifest record of its test keeps it."""

    def record_fields(self, context: Context) -> dict[str, str]:
        """What its test's manifest record keeps beside the test's own fields."""

    def make(self, context: Context) -> str:
        """The stream into the context's stream_path, checked, and its answer; the validator's
        reach line. Raises StepFailed."""


@dataclasses.dataclass(frozen=True)
class KitProgram:
    """The stream one of the kit's programs (the generator, the shapes program) writes with these
    arguments, read by the validator and the solver as it is written."""

    program: str
    arguments: tuple[str, ...]
    setter_programs: tuple[str, ...] = ()

    @property
    def kit_programs(self) -> tuple[str, ...]:
        return (self.program,)

    def problem(self, context: Context) -> str | None:
        return None

    def digest(self, context: Context) -> str | None:
        return None

    def recorded_digest(self, record: dict[str, object]) -> str | None:
        return None

    def record_fields(self, context: Context) -> dict[str, str]:
        return {}

    def make(self, context: Context) -> str:
        return make_test(context, self.program, self.arguments)


def _file_sha(record: dict[str, object]) -> str | None:
    test = record.get("test")
    sha = test.get("sha256") if isinstance(test, dict) else None
    return sha if isinstance(sha, str) else None


@dataclasses.dataclass(frozen=True)
class HandFile:
    """A hand-made test: a file of the script's folder (the context's hand_folder), as it is."""

    path: str
    setter_programs: tuple[str, ...] = ()
    kit_programs: tuple[str, ...] = ()

    def problem(self, context: Context) -> str | None:
        problem = path_problem(context.hand_folder, self.path)
        if problem is None:
            try:
                self.digest(context)
            except OSError as unreadable:
                problem = f"cannot read {self.path}: {unreadable.strerror}"
        return problem

    def digest(self, context: Context) -> str | None:
        return file_digest(os.path.join(context.hand_folder, self.path))[1]

    def recorded_digest(self, record: dict[str, object]) -> str | None:
        return _file_sha(record)  # the test is the file's copy

    def record_fields(self, context: Context) -> dict[str, str]:
        return {}

    def make(self, context: Context) -> str:
        source = os.path.join(context.hand_folder, self.path)
        try:
            shutil.copyfile(source, context.stream_path)
        except OSError as problem:
            raise StepFailed(f"cannot copy {problem.filename or source}: {problem.strerror}")
        return check_and_answer(context)


@dataclasses.dataclass(frozen=True)
class SetterRun:
    """The standard output of a setter's program (kit.testset.settergenerators) run with these
    arguments, the same on two runs."""

    program: str
    arguments: tuple[str, ...]
    kit_programs: tuple[str, ...] = ()

    @property
    def setter_programs(self) -> tuple[str, ...]:
        return (self.program,)

    def problem(self, context: Context) -> str | None:
        assert context.setter is not None
        problem = program_problem(context.setter.folder, self.program)
        if problem is None:
            try:
                self.digest(context)
            except OSError as unreadable:
                problem = f"cannot read {self.program}: {unreadable.strerror}"
        return problem

    def digest(self, context: Context) -> str | None:
        assert context.setter is not None
        return context.setter.digest(self.program)

    def recorded_digest(self, record: dict[str, object]) -> str | None:
        digest = record.get("program")
        return digest if isinstance(digest, str) else None

    def record_fields(self, context: Context) -> dict[str, str]:
        digest = self.digest(context)
        return {"program": digest} if digest is not None else {}

    def make(self, context: Context) -> str:
        assert context.setter is not None
        watch = context.watch
        if watch:
            watch.running.append(self.program)
        try:
            generate(context.setter, self.program, self.arguments, context.stream_path, context.timeout)
        except GeneratorFailed as failed:
            raise StepFailed(f"{self.program} {failed}", of_kit=False)
        finally:
            if watch:
                watch.running.remove(self.program)
        return check_and_answer(context)
