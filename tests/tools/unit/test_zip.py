"""A package's zip: the same files give the same bytes, also when a rerun takes the compressed
entries of unchanged files from the earlier zip instead of compressing them again."""

import os
import zipfile

from kit.package.outfolder import write_zip


def package(folder: str, files: dict[str, bytes]) -> str:
    for name, data in files.items():
        os.makedirs(os.path.dirname(os.path.join(folder, name)), exist_ok=True)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    return folder


def read(path: str) -> bytes:
    with open(path, "rb") as data:
        return data.read()


FILES = {"data/secret/01.in": b"12345 " * 50000, "problem.yaml": b"name: x\n", "data/secret/01.ans": b"0\n"}


def test_a_rerun_that_reuses_entries_writes_a_fresh_runs_bytes(tmp_path: str) -> None:
    before = package(os.path.join(tmp_path, "before"), FILES)
    write_zip(before, os.path.join(tmp_path, "before.zip"))
    after = package(os.path.join(tmp_path, "after"), {**FILES, "problem.yaml": b"name: y\n"})
    write_zip(after, os.path.join(tmp_path, "fresh.zip"))
    unchanged = {"data/secret/01.in", "data/secret/01.ans"}
    write_zip(after, os.path.join(tmp_path, "rerun.zip"), os.path.join(tmp_path, "before.zip"), unchanged)
    assert read(os.path.join(tmp_path, "rerun.zip")) == read(os.path.join(tmp_path, "fresh.zip"))
    with zipfile.ZipFile(os.path.join(tmp_path, "rerun.zip")) as archive:
        assert archive.testzip() is None
        assert {name: archive.read(name) for name in archive.namelist()} == {**FILES, "problem.yaml": b"name: y\n"}


def test_unchanged_entries_are_taken_as_the_earlier_zip_holds_them(tmp_path: str) -> None:
    # An earlier zip compressed at another level: its bytes show in the rerun, so they were not
    # compressed again; the rerun is still a valid zip of the same files.
    folder = package(os.path.join(tmp_path, "package"), FILES)
    earlier = os.path.join(tmp_path, "earlier.zip")
    with zipfile.ZipFile(earlier, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as out:
        for name, data in FILES.items():
            out.writestr(name, data)
    write_zip(folder, os.path.join(tmp_path, "fresh.zip"))
    write_zip(folder, os.path.join(tmp_path, "rerun.zip"), earlier, set(FILES))
    with zipfile.ZipFile(os.path.join(tmp_path, "rerun.zip")) as rerun, zipfile.ZipFile(earlier) as old:
        assert rerun.testzip() is None
        assert {name: rerun.read(name) for name in rerun.namelist()} == FILES
        big = "data/secret/01.in"
        assert rerun.getinfo(big).compress_size == old.getinfo(big).compress_size
    assert read(os.path.join(tmp_path, "rerun.zip")) != read(os.path.join(tmp_path, "fresh.zip"))
