"""A manifest is trusted with file names only when every record has the shape make-tests writes."""

import json
import os

import pytest

from kit.common.failure import Failure
from kit.testset.manifest import MANIFEST, manifest_text, read_manifest

FILE = {"size": 2, "sha256": "0" * 64}
RECORD = {
    "name": "01",
    "line": 1,
    "arguments": ["6", "2"],
    "test": FILE,
    "answer": FILE,
    "commands": 3,
    "largest_set": 2,
    "largest_count": 2,
    "values": 4,
}
PROGRAMS = {"generator": "a", "validator": "b", "solver": "c"}


def written(folder: str, text: str) -> str:
    with open(os.path.join(folder, MANIFEST), "w") as out:
        out.write(text)
    return str(folder)


def test_what_is_written_is_read_back(tmp_path: object) -> None:
    folder = written(str(tmp_path), manifest_text(PROGRAMS, [RECORD]))
    assert read_manifest(folder) == {"programs": PROGRAMS, "tests": [RECORD]}
    assert read_manifest(os.path.join(folder, "nowhere")) == {}


def test_pictures_and_their_visualizer_are_read_back(tmp_path: object) -> None:
    drawn = {**RECORD, "picture": FILE}
    folder = written(str(tmp_path), manifest_text(PROGRAMS, [drawn, {**RECORD, "name": "02"}], "d"))
    assert read_manifest(folder) == {
        "programs": PROGRAMS,
        "tests": [drawn, {**RECORD, "name": "02"}],
        "visualizer": "d",
    }


def test_a_newer_format_is_named_and_refused(tmp_path: object) -> None:
    with pytest.raises(Failure) as stopped:
        read_manifest(written(str(tmp_path), json.dumps({"format": 2, "programs": PROGRAMS, "tests": []})))
    assert stopped.value.status == 2
    assert "is of format 2, newer than this kit's 1" in stopped.value.message


@pytest.mark.parametrize(
    "text",
    [
        "not json",
        "[]",
        json.dumps({"format": 1, "programs": PROGRAMS}),
        json.dumps({"format": 1, "programs": [], "tests": [RECORD]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [RECORD, "01"]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [{**RECORD, "name": "../01"}]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [{**RECORD, "name": 1}]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [{**RECORD, "arguments": "6 2"}]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [{**RECORD, "answer": {"size": "2", "sha256": "0"}}]}),
        json.dumps(
            {"format": 1, "programs": PROGRAMS, "tests": [{k: v for k, v in RECORD.items() if k != "commands"}]}
        ),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [{**RECORD, "picture": "01.svg"}]}),
        json.dumps({"format": 1, "programs": PROGRAMS, "tests": [], "visualizer": 1}),
        json.dumps({"programs": PROGRAMS, "tests": []}),
        json.dumps({"format": "1", "programs": PROGRAMS, "tests": []}),
        json.dumps({"format": 0, "programs": PROGRAMS, "tests": []}),
    ],
)
def test_anything_else_is_one_line_and_status_2(tmp_path: object, text: str) -> None:
    with pytest.raises(Failure) as stopped:
        read_manifest(written(str(tmp_path), text))
    assert stopped.value.status == 2
    assert stopped.value.message.endswith(f"{MANIFEST} is not a manifest make-tests wrote; remove it to start afresh")
