"""The package's submissions judged on its tests (run-solutions' recorded runs reused where they
are the package's), and its time limit: the one problem.yaml gives, checked by the rule, or one
chosen by the rule from the submissions' times. What a judge would fail stops the package unless
--allow-broken; a quick package first leaves out the kit's submissions whose rule does not hold
on its tests."""
from __future__ import annotations

import dataclasses
import hashlib
import json
import os
from typing import Any

from kit.common import problemyaml
from kit.common.failure import Failure, warning
from kit.common.files import file_digest
from kit.common.output import FAILED, end_progress, error, progress
from kit.common.packageformat import CURRENT_LAYOUT as LAYOUT
from kit.common.packageformat import SAMPLE_FOLDER, SECRET_FOLDER
from kit.common.standardoutput import emit
from kit.judging.timelimitfile import with_time_limit
from kit.package import current
from kit.package.chosenlimit import Recorded, choose_package_limit
from kit.package.contents import package_files
from kit.package.plan import File, PackagePlan
from kit.package.record import Earlier, LimitChoice
from kit.package.source import Source
from kit.package.submissionfiles import plan_submissions
from kit.problem.layout import with_agreeing_comments

QUICK_SOLVER = "accepted/solver-single.cpp"  # a quick package's one-file solver, under submissions/


def limit_key(source: Source, package: str) -> str:
    """What the judgement depends on: problem.yaml, the tests and the submissions."""
    data, submissions = f"{LAYOUT.data}/", f"{LAYOUT.submissions}/"
    files = [
        file
        for file in package_files(package)
        if file.startswith((data + SAMPLE_FOLDER + "/", data + SECRET_FOLDER + "/", submissions))
        and not file.endswith(".yaml")
    ]
    return json.dumps(
        [
            hashlib.sha256(source.problem_yaml).hexdigest(),
            *[[file, file_digest(os.path.join(package, file))[1]] for file in files],
        ]
    )


CHOSEN_NOTE = "from the submissions' times by the time rule (make-package prints the figures)"


def leaving_out(plan: PackagePlan, source: Source, package: str, left_out: list[str]) -> PackagePlan:
    """The plan without the submissions left out (paths under submissions/), its package's
    submissions/ rewritten to match."""
    if not left_out:
        return plan
    warning(left_out_warning(left_out))
    files, expectations = plan_submissions(source, plan.submissions.get(QUICK_SOLVER, File()).data, frozenset(left_out))
    plan = dataclasses.replace(plan, submissions=files, submissions_yaml=expectations)
    current.write_submissions(plan, package)
    return plan


def recorded_of(source: Source, plan: PackagePlan, records: dict[tuple[str, str], Any]) -> Recorded | None:
    """Where a problem folder's recorded runs are and what makes a package's run the same as one
    (kit.package.chosenlimit.Recorded); None for a quick package, whose tests are made anew."""
    if source.folder is None:
        return None
    made = {test.name: records[(test.folder, test.built)] for test in plan.tests}
    sources = {}
    for path, file in plan.submissions.items():
        original = os.path.join(source.submissions, path)
        with open(original, "rb") as data:
            if data.read() == file.data:  # shipped as it is: its runs are the package's
                sources[path] = original
    return Recorded(
        source.folder,
        sources,
        {name: (record["test"]["sha256"], record["answer"]["sha256"]) for name, record in made.items()},
        tuple(record["answer"]["size"] for record in made.values()),
    )


def with_limit(
    plan: PackagePlan,
    source: Source,
    package: str,
    old: Earlier,
    recorded: Recorded | None,
    legacy: bool = False,
    allow_broken: bool = False,
) -> tuple[PackagePlan, LimitChoice]:
    """The plan with a time limit (the one problem.yaml gives, else the one the package's
    submissions choose), its submissions judged under it (a quick package leaving out the kit's
    submissions whose rule does not hold here), the judgement kept from the earlier package when
    the problem.yaml, tests and submissions are the same. A broken expectation, or a given limit
    that breaks the rule, stops the run (status 1) unless allow_broken, which ships it with a
    warning; for the legacy package (legacy), its folders alone give the rules, as legacy readers
    read no submissions.yaml. Also what the marker keeps of the judgement."""
    key = limit_key(source, package)
    earlier = old.time_limit
    if earlier is not None and earlier.key == key:
        if earlier.line and earlier.line not in earlier.broken:
            emit(earlier.line)
        judged = earlier
    else:
        text = source.problem_yaml.decode("utf-8")
        progress("judging the submissions")
        given = source.time_limit
        chosen = choose_package_limit(package, source.problem, source.folder is None, given, recorded)
        # The figures go to the output (chosen.line): a package's bytes hold nothing measured.
        written = text if given is not None else with_time_limit(text, chosen.limit, CHOSEN_NOTE, by="make-package")
        broken = chosen.legacy_broken if legacy else chosen.broken  # as the package's judges read its rules
        judged = LimitChoice(key, chosen.line, chosen.left_out, written, broken)
    refuse_broken(judged.broken, allow_broken)
    return _limited(leaving_out(plan, source, package, judged.left_out), judged.problem_yaml), judged


def refuse_broken(broken: list[str], allow_broken: bool) -> None:
    """Each broken rule named; the run stopped unless allow_broken."""
    if not broken:
        return
    if allow_broken:
        for line in broken:
            warning(line)
        warning("shipped with the expectations above broken (--allow-broken): a judge's check of the package fails")
        return
    end_progress()
    for line in broken:
        error(line)
    raise Failure(
        "the package is not written: a judge would find the expectations above broken; change the submissions, "
        "the tests or the limit, or give --allow-broken to ship it anyway",
        FAILED,
    )


def _limited(plan: PackagePlan, problem_yaml: str) -> PackagePlan:
    problem_yaml = with_agreeing_comments(problem_yaml)
    limit = problemyaml.parse(problem_yaml).timing.time_limit
    return dataclasses.replace(plan, problem_yaml=problem_yaml, time_limit=limit)


def left_out_warning(left_out: list[str]) -> str:
    names = ", ".join(f"submissions/{name}" for name in left_out)
    return f"left out of the package, as their folder's rule does not hold on these tests: {names}"
