"""The packaged programs at work before anything is written: the validator built and run through
its own scripts on every test and invalid input, the visualizer drawing each test; each check or
picture is kept from the earlier package when its inputs are the same."""
from __future__ import annotations

import json
import os
import shutil
import subprocess
from typing import IO, Callable, Sequence, TypeVar

from kit.common import runner
from kit.common.files import file_digest, link_or_copy
from kit.common.output import FAILED, first_line, status_text
from kit.common.packageformat import CURRENT_LAYOUT as LAYOUT
from kit.common.failure import Failure
from kit.common.parallel import parallel
from kit.package.plan import PackagePlan
from kit.package.record import Digest, Earlier

Item = TypeVar("Item")


def run_or_fail(
    command: Sequence[str],
    failed: Callable[[str, str], str],
    expected: int = 0,
    stdin: IO[bytes] | None = None,
    stdout: int | None = None,
) -> None:
    """Runs a packaged program; a status other than expected raises Failure with the line
    failed(that status, ": " and the program's first line on standard error, or nothing)."""
    ended = runner.run_program(command, stdin=stdin, stdout=stdout)
    if ended.returncode != expected:
        message = first_line(ended.err)
        raise Failure(failed(status_text(ended.returncode or 0), f": {message}" if message else ""), FAILED)


def digest_of(digests: dict[str, Digest], files: Sequence[str]) -> str:
    return "/".join(digests[file][1] for file in files)


def validator_args(plan: PackagePlan) -> dict[tuple[str, ...], tuple[str, ...]]:
    """The arguments a judge runs the packaged validator with, by each test's folders."""
    return {group.folders: group.validator_args for group in plan.groups}


def check_validator(
    package: str, plan: PackagePlan, digests: dict[str, Digest], jobs: int, work: str, old: Earlier
) -> list[str]:
    """Builds the packaged validator with its own build script and runs it with its run script on
    every test (status 42) and invalid input (43); a check whose validator, input and arguments an
    earlier run checked alike is not repeated. Returns the checks' keys."""
    own = digest_of(digests, [f"{LAYOUT.validator}/{file}" for file in ("validator.cpp", "build", "run")])
    by_group = validator_args(plan)
    checks = [(f"{test.base}.in", list(test.validator_args or by_group[test.folders]), 42) for test in plan.tests] + [
        (f"{LAYOUT.invalid_input}/{invalid.name}.in", list(invalid.validator_args), 43) for invalid in plan.invalid
    ]
    keys = [json.dumps([own, digests[path][1], args, status]) for path, args, status in checks]
    earlier = old.validated
    to_run = [check for check, key in zip(checks, keys) if key not in earlier]
    if to_run:
        copy = os.path.join(work, "validator-check")
        shutil.copytree(os.path.join(package, LAYOUT.validator), copy)
        run_or_fail(
            ["sh", "-c", 'cd "$1" && exec ./build', "build", copy],
            lambda status, why: f"the packaged validator does not build: ./build {status}{why}",
        )

        def run(check: tuple[str, list[str], int]) -> None:
            path, args, status = check
            what = "rejects" if status == 42 else "does not reject"
            head = f"the packaged validator {what} {path} (run {' '.join(args)}: "
            with open(os.path.join(package, path), "rb") as stream:
                run_or_fail(
                    [os.path.join(copy, "run"), *args],
                    lambda ended_with, why: f"{head}{ended_with}{why})",
                    status,
                    stdin=stream,
                )

        parallel(to_run, jobs, run)
    return sorted(keys)


def draw_tests(
    package: str, plan: PackagePlan, digests: dict[str, Digest], visualizer: str, jobs: int, out: str, old: Earlier
) -> dict[str, str]:
    """NN.svg beside each test, drawn by the built visualizer with the arguments NN.yaml gives it;
    a picture the earlier package holds for the same stream, answer, arguments and visualizer is
    taken from it. Returns each picture's key by its path; the plan records each picture."""
    program = file_digest(visualizer)[1]
    earlier = old.pictures
    keys = {}
    to_draw = []
    for test in plan.tests:
        base = test.base
        args = list(test.visualizer_args)
        key = json.dumps([program, digests[base + ".in"][1], digests[base + ".ans"][1], args])
        keys[base + ".svg"] = key
        kept = os.path.join(out, base + ".svg")
        if earlier.get(base + ".svg") == key and os.path.isfile(kept) and not os.path.islink(kept):
            link_or_copy(kept, os.path.join(package, base + ".svg"))
        else:
            to_draw.append((base, args))
        plan.pictures[base] = os.path.join(package, base + ".svg")

    def draw(item: tuple[str, list[str]]) -> None:
        base, args = item
        where = os.path.join(package, base)
        command = [visualizer, *args, "--out", where + ".svg", where + ".in", where + ".ans"]
        run_or_fail(
            command, lambda status, why: f"the visualizer {status} on {base}.in{why}", stdout=subprocess.DEVNULL
        )
        os.chmod(where + ".svg", 0o644)

    parallel(to_draw, jobs, draw)
    return keys
