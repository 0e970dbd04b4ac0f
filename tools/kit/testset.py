"""One test made from a generator line, as every tool makes it, and the bounds it is checked with."""

import hashlib
import os
from typing import IO, Sequence

from kit import runner
from kit.output import first_line, status_text
from kit.streamformat import INT_MAX, default_bounds


class StepFailed(Exception):
    """Making a test failed; the message says why ("generator exited with status 3: ...")."""


def decimal_value(word: str) -> int:
    """A bound as the generator reads it: digit by digit, each byte a signed char, 32-bit wrap."""
    value = 0
    for byte in os.fsencode(word):
        value = (value * 10 + (byte - 256 if byte > 127 else byte) - 48) & 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


def bounds_asked(args: Sequence[str]) -> tuple[int, int]:
    """The command and pool bounds the generator takes from a line."""
    return default_bounds() if len(args) < 2 else (decimal_value(args[0]), decimal_value(args[1]))


def validator_args(args: Sequence[str]) -> list[str]:
    """The validator's arguments for a generator line: none (its defaults are the generator's)
    for a line without arguments, the bounds the generator reads where they are plain decimal
    numbers, otherwise the largest, so that every rule that does not depend on them is checked."""
    if not args:
        return []
    if len(args) >= 2 and all(a.isascii() and a.isdigit() and int(a) <= INT_MAX for a in args[:2]):
        return list(args[:2])
    return [str(INT_MAX), str(INT_MAX)]


def _run_step(what: str, command: list[str], stdin: IO[bytes] | None, stdout: IO[bytes], timeout: float | None) -> None:
    try:
        ended = runner.run_program(command, stdin=stdin, stdout=stdout, timeout=timeout)
    except OSError as problem:
        raise StepFailed(f"{what} cannot be started: {problem.strerror}")
    if ended.returncode is None:
        raise StepFailed(f"{what} ran longer than {timeout:g} s (--timeout)")
    if ended.returncode != 0:
        message = first_line(ended.err)
        raise StepFailed(f"{what} {status_text(ended.returncode)}" + (f": {message}" if message else ""))


def make_test(
    programs: dict[str, str], args: list[str], stream_path: str, answer_path: str, timeout: float | None = None
) -> None:
    """The generator's stream into stream_path, checked by the validator with the line's bounds,
    the solver's answer into answer_path. Raises StepFailed naming the program that failed."""
    with open(stream_path, "wb") as stream:
        _run_step("generator", [programs["generator"], *args], None, stream, timeout)
    with open(stream_path, "rb") as stream, open(os.devnull, "wb") as null:
        _run_step("validator", [programs["validator"], *validator_args(args)], stream, null, timeout)
    with open(stream_path, "rb") as stream, open(answer_path, "wb") as answer:
        _run_step("solver", [programs["solver"]], stream, answer, timeout)


def stream_facts(path: str) -> tuple[dict[str, object], dict[str, int]]:
    """Size and sha-256 of a validated stream, with its command count, largest set, largest
    command and value count, read in one pass."""
    digest, size = hashlib.sha256(), 0
    present = largest_set = largest_count = values = 0

    with open(path, "rb") as stream:

        def line() -> bytes:
            nonlocal size
            text = stream.readline()
            digest.update(text)
            size += len(text)
            return text

        commands = int(line())
        for _ in range(commands):
            word, count_text = line().split()
            count = int(count_text)
            if word == b"in":
                present += count
            elif word == b"out":
                present -= count
            if word != b"report":
                largest_count = max(largest_count, count)
            largest_set = max(largest_set, present)
            values += count
            if count:
                line()
        if stream.read(1):
            raise ValueError("text after the last command")
    return {"size": size, "sha256": digest.hexdigest()}, {
        "commands": commands,
        "largest_set": largest_set,
        "largest_count": largest_count,
        "values": values,
    }
