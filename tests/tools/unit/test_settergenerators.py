"""A `gen PROGRAM ARGS...` line's pure parts: its {seed}, where its program may lie, its
refusals by the script reader."""

import os

import pytest

from kit.testset.script import ScriptError, parse_script
from kit.testset.settergenerators import SEED_RANGE, program_problem, seed_for, with_seeds
from kit.testset.testline import TestLine


def seeds(script: str) -> list[list[str]]:
    return [list(line.words) for line in parse_script(script.encode())]


def test_a_seed_is_the_same_on_every_run_and_fits_an_int() -> None:
    first = seed_for("gen fill.py 5 {seed}", 0)
    assert first == seed_for("gen fill.py 5 {seed}", 0)
    assert 0 <= first < SEED_RANGE
    assert len({seed_for("gen fill.py 5 {seed}", n) for n in range(50)}) == 50


def test_equal_lines_differ_and_other_lines_move_no_seed() -> None:
    alone = seeds("gen fill.py 5 {seed}\ngen fill.py 5 {seed}\n")
    assert alone[0] != alone[1]
    # Lines added above and between, comments and other kinds of lines change no seed.
    busy = seeds("# x\n6 2\ngen fill.py 5 {seed}\ngen other.py {seed}\nfile a\ngen fill.py 5 {seed}\n")
    assert [busy[1], busy[4]] == alone
    # The seed is of the line's text: another argument, another seed; words without {seed} stay.
    assert seeds("gen fill.py 6 {seed}")[0][3] != alone[0][3]
    assert seeds("gen fill.py x{seed}y{seed} 7")[0][2].startswith("x")
    assert seeds("gen fill.py 5 7\n6 2 {seed}\n") == [["gen", "fill.py", "5", "7"], ["6", "2", "{seed}"]]


def test_the_program_word_keeps_its_seed_place() -> None:
    assert with_seeds([TestLine(1, ("gen", "{seed}.py", "{seed}"))])[0].words[1] == "{seed}.py"


def test_a_gen_line_without_a_program_is_refused() -> None:
    with pytest.raises(ScriptError, match='line 2 .*a "gen" line names the program'):
        parse_script(b"6 2\ngen\n")


@pytest.fixture
def folder(tmp_path: str) -> str:
    base = os.path.join(tmp_path, "generators")
    os.makedirs(os.path.join(base, "sub"))
    for name, mode in (
        ("fill.py", 0o644),
        ("asc.cpp", 0o644),
        ("Gen.java", 0o644),
        ("sub/run", 0o755),
        ("notes.txt", 0o644),
    ):
        with open(os.path.join(base, name), "w") as file:
            file.write("x")
        os.chmod(os.path.join(base, name), mode)
    with open(os.path.join(tmp_path, "outside.py"), "w") as file:
        file.write("x")
    os.symlink("../outside.py", os.path.join(base, "link.py"))
    os.symlink("fill.py", os.path.join(base, "inside.py"))
    return base


@pytest.mark.parametrize(
    "path, problem",
    [
        ("fill.py", None),
        ("asc.cpp", None),
        ("sub/run", None),
        ("inside.py", None),
        ("/bin/true", "is an absolute path"),
        ("../outside.py", 'holds ".."'),
        ("sub/../fill.py", 'holds ".."'),
        ("link.py", "leads out of generators/ (a symbolic link)"),
        ("missing.py", "is not a program of generators/"),
        ("sub", "sub is not a program"),
        ("notes.txt", "neither a source of a language the kit knows (C .c, C++ .cpp"),
        ("Gen.java", None),
    ],
)
def test_a_program_lies_inside_the_generators_folder(folder: str, path: str, problem: str | None) -> None:
    found = program_problem(folder, path)
    assert found is None if problem is None else problem in (found or "")
