"""The stream's facts as the built programs report them: the kit's build read, and a folder whose
programs are missing, fail or print something else refused with one clear line."""

import os
from pathlib import Path

import pytest

from kit.common.failure import Failure
from kit.common.streamformat import shape_names, stream_limits

BUILD = os.environ.get("KIT_BUILD", "")


@pytest.mark.skipif(not os.access(os.path.join(BUILD, "validator"), os.X_OK), reason="no built validator in KIT_BUILD")
def test_the_builds_programs_give_the_limits_and_the_shapes() -> None:
    limits = stream_limits(BUILD)
    assert (limits.max_value, limits.max_values_per_change, limits.largest_bound) == (1000000000, 100, 2147483647)
    assert shape_names(BUILD)[0] == "fill-drain" and "extremes" in shape_names(BUILD)


def _program(folder: Path, name: str, script: str) -> None:
    path = folder / name
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)


@pytest.mark.parametrize(
    "validator, shapes, fault",
    [
        (None, None, "no validator in .*, the folder the tools ask for the stream's facts"),
        ("exit 2\n", "exit 2\n", r"validator --limits failed \(exit status 2"),
        ("echo maxValue=9\n", "printf 'a b\\n'\n", "validator --limits printed no maxValuesPerChange"),
    ],
)
def test_a_folder_whose_programs_do_not_tell_is_refused(
    tmp_path: Path, validator: str | None, shapes: str | None, fault: str
) -> None:
    for name, script in (("validator", validator), ("shapes", shapes)):
        if script is not None:
            _program(tmp_path, name, script)
    with pytest.raises(Failure, match=fault):
        stream_limits(str(tmp_path))
    with pytest.raises(Failure, match="shapes"):
        shape_names(str(tmp_path))
