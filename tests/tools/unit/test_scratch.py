"""A killed tool's scratch folders are swept by the next tool; a live tool's, and another user's
tool's, are left."""

import fcntl
import os

from kit.common import scratch

DEAD, LIVE, GONE = "0123456789ab", "ba9876543210", "aaaaaaaaaaaa"


def test_only_the_folders_of_ended_tools_are_swept(tmp_path, monkeypatch) -> None:
    monkeypatch.setattr(scratch, "LOCKS", str(tmp_path))
    for token in (DEAD, LIVE):
        (tmp_path / f"kit-live.{token}").write_text("")
    held = os.open(tmp_path / f"kit-live.{LIVE}", os.O_RDONLY)
    fcntl.flock(held, fcntl.LOCK_EX)  # a live tool's lock
    try:
        for token in (DEAD, LIVE, GONE):
            (tmp_path / f"run-solutions.{token}.x1" / "kit-run.y").mkdir(parents=True)
        (tmp_path / "run-solutions.unnamed").mkdir()  # not one of ours: no token
        swept = scratch.sweep((str(tmp_path),))
        assert sorted(os.path.basename(path) for path in swept) == [f"run-solutions.{t}.x1" for t in (DEAD, GONE)]
        assert sorted(os.listdir(tmp_path)) == [f"kit-live.{LIVE}", f"run-solutions.{LIVE}.x1", "run-solutions.unnamed"]
    finally:
        os.close(held)
    scratch.sweep((str(tmp_path),))  # its tool ended: its lock goes, and its folder
    assert sorted(os.listdir(tmp_path)) == ["run-solutions.unnamed"]
