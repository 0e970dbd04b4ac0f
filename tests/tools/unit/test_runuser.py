"""A run's own user: the range checked against the machine's ids, one slot per holder, a stale
slot cleared."""

import os

import pytest

from kit.sandbox import runuser

FIRST, LAST = runuser.FIRST_ID, runuser.FIRST_ID + runuser.SLOTS - 1


@pytest.mark.parametrize(
    "path, line, overlaps",
    [
        ("/etc/passwd", f"judge:x:{FIRST}:{FIRST}::/:/bin/sh", True),
        ("/etc/passwd", f"judge:x:{LAST + 1}:100::/:/bin/sh", False),
        ("/etc/passwd", "nobody:x:65534:65534::/:/bin/sh", False),
        ("/etc/group", f"judges:x:{LAST}:", True),
        ("/etc/subuid", f"setter:{FIRST - 10}:11", True),
        ("/etc/subuid", f"setter:{FIRST - 10}:10", False),
        ("/etc/subgid", f"setter:{LAST}:65536", True),
        ("/etc/passwd", "# a comment", False),
    ],
)
def test_the_range_meets_the_machines_ids(path: str, line: str, overlaps: bool) -> None:
    assert runuser._overlaps(line, path) is overlaps


@pytest.fixture
def locks(tmp_path, monkeypatch):
    if os.geteuid() != 0:
        pytest.skip("only root takes a run user")
    folder = tmp_path / "locks"
    monkeypatch.setattr(runuser, "LOCKS", str(folder))
    # Slots of a folder of the test's own name ids that real runs may hold at once: leave theirs be.
    monkeypatch.setattr(runuser, "remove_leftovers", lambda uid: None)
    runuser._checked.cache_clear()
    yield folder
    runuser._checked.cache_clear()


def test_each_holder_has_its_own_slot_until_it_releases_it(locks) -> None:
    first, second = runuser.take(), runuser.take()
    assert first is not None and second is not None
    assert FIRST <= first.uid < second.uid <= LAST
    first.release()
    third = runuser.take()
    assert third is not None and third.uid == first.uid
    second.release()
    third.release()
    assert all(os.path.getsize(locks / name) == 0 for name in os.listdir(locks))


def test_a_slot_its_holder_never_released_is_cleared_first(locks, monkeypatch) -> None:
    cleared = []
    monkeypatch.setattr(runuser, "_end_all_of", cleared.append)
    held = runuser.take()
    assert held is not None
    os.close(held._fd)  # the lock gone, as when a tool is killed, the mark left
    held._fd = None
    again = runuser.take()
    assert again is not None and again.uid == held.uid
    assert cleared == [held.uid]
    again.release()


def test_a_lock_folder_others_may_write_is_refused(locks) -> None:
    locks.mkdir(mode=0o777)
    os.chmod(locks, 0o777)
    with pytest.raises(runuser.NoRunUser, match="only root"):
        runuser.take()
