"""The 2025-09 package written from the plan (kit.package.plan) by its PackageLayout: problem.yaml,
statement/, data/ (NN.in, NN.ans and NN.yaml per test, test_group.yaml per group, invalid_input/),
the programs and submissions/ with submissions.yaml. The pictures are drawn into it afterwards."""
from __future__ import annotations

import os
import shutil

from kit.common import yamlfiles
from kit.common.packageformat import CURRENT_LAYOUT as LAYOUT
from kit.package.plan import File, PackagedTest, PackagePlan, program_files, write_files


def test_settings(test: PackagedTest) -> bytes:
    """NN.yaml: the validator's arguments where no group gives them, the description and the
    visualizer's arguments."""
    config: dict[str, yamlfiles.Value] = {}
    if test.validator_args is not None:
        config[LAYOUT.validator_args_key] = list[yamlfiles.Value](test.validator_args)
    config["description"] = test.description
    config["input_visualizer_args"] = list[yamlfiles.Value](test.visualizer_args)
    return yamlfiles.dump(config).encode()


def data_files(plan: PackagePlan) -> dict[str, File]:
    settings, invalid_folder = LAYOUT.test_file, LAYOUT.invalid_input
    assert settings is not None and invalid_folder is not None
    files: dict[str, File] = {}
    for test in plan.tests:
        files[f"{test.base}.in"] = test.stream
        files[f"{test.base}.ans"] = test.answer
        files[test.base + settings] = File(test_settings(test))
    for group in plan.groups:
        config: dict[str, yamlfiles.Value] = {LAYOUT.validator_args_key: list(group.validator_args)}
        files[group.settings_path(LAYOUT)] = File(yamlfiles.dump(config).encode())
    for invalid in plan.invalid:
        base = f"{invalid_folder}/{invalid.name}"
        config = {
            LAYOUT.validator_args_key: list(invalid.validator_args),
            "description": f"{invalid.case.rule}; the validator answers: {invalid.case.fault}",
        }
        files[base + ".in"] = File(invalid.case.stream)
        files[base + settings] = File(yamlfiles.dump(config).encode())
    return files


def shipped_submissions(plan: PackagePlan) -> dict[str, File]:
    files = {f"{LAYOUT.submissions}/{path}": file for path, file in plan.submissions.items()}
    if plan.submissions_yaml is not None:
        assert LAYOUT.submissions_yaml is not None
        files[LAYOUT.submissions_yaml] = File(plan.submissions_yaml)
    return files


def write_submissions(plan: PackagePlan, package: str) -> None:
    """submissions/ anew, as the plan holds it now."""
    shutil.rmtree(os.path.join(package, LAYOUT.submissions), ignore_errors=True)
    write_files(package, shipped_submissions(plan))


def write_problem_yaml(plan: PackagePlan, package: str) -> None:
    File(plan.problem_yaml.encode("utf-8")).write(os.path.join(package, LAYOUT.problem_yaml))


def write(plan: PackagePlan, package: str) -> None:
    """The package in package (a new folder), but its pictures."""
    write_problem_yaml(plan, package)
    write_files(package, {f"{LAYOUT.statement}/{path}": File(data) for path, data in plan.statement.items()})
    write_files(package, data_files(plan))
    write_files(package, program_files(LAYOUT, plan.programs))
    write_submissions(plan, package)
