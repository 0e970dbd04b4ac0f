"""The owned output folder: staged beside, swapped in whole, the earlier one gone, or all as it was."""

import os
from pathlib import Path

import pytest

from kit.common.ownedfolder import stage_beside, swap_in


@pytest.mark.parametrize("earlier", [None, [], ["old", ".marker"]])
def test_the_staged_folder_takes_the_place_of_the_earlier_one(tmp_path: Path, earlier: list[str] | None) -> None:
    folder = tmp_path / "out"
    if earlier is not None:
        folder.mkdir()
        for name in earlier:
            (folder / name).write_text("earlier")
    staging = stage_beside(str(folder), "tool")
    assert os.path.dirname(staging) == str(tmp_path) and os.path.basename(staging).startswith(".out.tool.")
    Path(staging, "new").write_text("new")
    part = tmp_path / "out.zip.part"
    part.write_text("zip")
    placed: list[bool] = []
    swap_in(staging, str(folder), [(str(part), str(tmp_path / "out.zip"))], then=lambda: placed.append(folder.is_dir()))
    assert placed == [True]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out", "out.zip"]
    assert [p.name for p in folder.iterdir()] == ["new"]


def test_a_failed_swap_leaves_the_earlier_folder(tmp_path: Path) -> None:
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "old").write_text("earlier")
    staging = stage_beside(str(folder), "tool")
    with pytest.raises(OSError):
        swap_in(staging, str(folder), [(str(tmp_path / "missing.part"), str(tmp_path / "out.zip"))])
    assert [p.name for p in folder.iterdir()] == ["old"]
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["out", os.path.basename(staging)])
