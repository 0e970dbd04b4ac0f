"""Mutants made on the parse tree: per language, small sources and the mutants each gives."""

from __future__ import annotations

import pytest

from kit.mutants import adapter, csites, javasites, pythonsites
from kit.mutants.coverage import covered_tests, smallest_set
from kit.mutants.mutation import Mutation, applied, changed_line


def made(language: str, source: str) -> list[tuple[str, str]]:
    """(family, the changed line after the change) of every mutant, in index order."""
    data = source.encode()
    if language == "python3":
        found = pythonsites.mutations(data)
    else:
        found = csites.mutations(f"/tmp/solution.{'c' if language == 'c' else 'cpp'}", data, language)
    return [(mutation.family, changed_line(data, mutation)[1].strip()) for mutation in found]


CASES = [
    (
        "python3",
        "for i in range(n):\n    if a < b and c:\n        break\n",
        [
            ("deleted statement", "pass"),
            ("loop bound", "for i in range(n + 1):"),
            ("loop bound", "for i in range(n - 1):"),
            ("deleted statement", "pass"),
            ("negated condition", "if not (a < b and c):"),
            ("relational", "if a <= b and c:"),
            ("logical", "if a < b or c:"),
            ("deleted statement", "pass"),
        ],
    ),
    (
        "python3",
        "def f(x):\n    if x:\n        return 1\n    x -= 2\n    return max(x, 0)\n",
        [
            ("deleted statement", "pass"),
            ("negated condition", "if not x:"),
            ("deleted statement", "pass"),  # the early return; the last one stays
            ("constant", "return 0"),
            ("constant", "return 2"),
            ("deleted statement", "pass"),
            ("arithmetic", "x += 2"),
            ("constant", "x -= 1"),
            ("constant", "x -= 3"),
            ("min/max", "return min(x, 0)"),
            ("constant", "return max(x, 1)"),
        ],
    ),
    (
        "python3",
        "while at >= 0 != b:\n    at = at + len(s)\n",
        [
            ("deleted statement", "pass"),
            ("negated condition", "while not (at >= 0 != b):"),
            ("relational", "while at > 0 != b:"),
            ("constant", "while at >= 1 != b:"),
            ("relational", "while at >= 0 == b:"),
            ("loop bound", "while at >= 0 != b + 1:"),
            ("loop bound", "while at >= 0 != b - 1:"),
            ("deleted statement", "pass"),
            ("arithmetic", "at = at - len(s)"),
        ],
    ),
    (
        "cpp",
        "#include <algorithm>\nint f(int n) {\n  long long s = 0;\n  for (int i = 0; i < n; ++i) {"
        " if (i == 2 || s) continue; s += std::min(i, 3); }\n  if (n > 9) return 1;\n  return s;\n}\n",
        [
            ("narrowed integer", "int s = 0;"),
            ("constant", "long long s = 1;"),
            ("deleted statement", ";"),  # the whole loop
            ("constant", "for (int i = 1; i < n; ++i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("negated condition", "for (int i = 0; !(i < n); ++i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("relational", "for (int i = 0; i <= n; ++i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("loop bound", "for (int i = 0; i < n + 1; ++i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("loop bound", "for (int i = 0; i < n - 1; ++i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("arithmetic", "for (int i = 0; i < n; --i) { if (i == 2 || s) continue; s += std::min(i, 3); }"),
            ("deleted statement", "for (int i = 0; i < n; ++i) { ; s += std::min(i, 3); }"),
            ("negated condition", "for (int i = 0; i < n; ++i) { if (!(i == 2 || s)) continue; s += std::min(i, 3); }"),
            ("relational", "for (int i = 0; i < n; ++i) { if (i != 2 || s) continue; s += std::min(i, 3); }"),
            ("constant", "for (int i = 0; i < n; ++i) { if (i == 1 || s) continue; s += std::min(i, 3); }"),
            ("constant", "for (int i = 0; i < n; ++i) { if (i == 3 || s) continue; s += std::min(i, 3); }"),
            ("logical", "for (int i = 0; i < n; ++i) { if (i == 2 && s) continue; s += std::min(i, 3); }"),
            ("deleted statement", "for (int i = 0; i < n; ++i) { if (i == 2 || s) ; s += std::min(i, 3); }"),
            ("deleted statement", "for (int i = 0; i < n; ++i) { if (i == 2 || s) continue; ; }"),
            ("arithmetic", "for (int i = 0; i < n; ++i) { if (i == 2 || s) continue; s -= std::min(i, 3); }"),
            ("min/max", "for (int i = 0; i < n; ++i) { if (i == 2 || s) continue; s += std::max(i, 3); }"),
            ("constant", "for (int i = 0; i < n; ++i) { if (i == 2 || s) continue; s += std::min(i, 2); }"),
            ("constant", "for (int i = 0; i < n; ++i) { if (i == 2 || s) continue; s += std::min(i, 4); }"),
            ("deleted statement", ";"),  # the early return, with its if
            ("negated condition", "if (!(n > 9)) return 1;"),
            ("relational", "if (n >= 9) return 1;"),
            ("constant", "if (n > 10) return 1;"),
            ("constant", "if (n > 8) return 1;"),
            ("deleted statement", "if (n > 9) ;"),
            ("constant", "if (n > 9) return 0;"),
            ("constant", "if (n > 9) return 2;"),
        ],
    ),
    (
        "c",
        "typedef unsigned long long u;\nint g(u x) { while (x != 0) x--; return x == 1; }\n",
        [
            ("narrowed integer", "typedef unsigned u;"),
            ("deleted statement", "int g(u x) { ; return x == 1; }"),
            ("negated condition", "int g(u x) { while (!(x != 0)) x--; return x == 1; }"),
            ("relational", "int g(u x) { while (x == 0) x--; return x == 1; }"),
            ("constant", "int g(u x) { while (x != 1) x--; return x == 1; }"),
            ("deleted statement", "int g(u x) { while (x != 0) ; return x == 1; }"),
            ("arithmetic", "int g(u x) { while (x != 0) x++; return x == 1; }"),
            ("relational", "int g(u x) { while (x != 0) x--; return x != 1; }"),
            ("constant", "int g(u x) { while (x != 0) x--; return x == 0; }"),
            ("constant", "int g(u x) { while (x != 0) x--; return x == 2; }"),
        ],
    ),
]


NARROWED = [
    ("std::vector<long long> a;", "std::vector<int> a;"),
    ("std::map<int, std::uint64_t> m;", "std::map<int, unsigned> m;"),
    ("long long x = 0; long long& r = x;", "long long x = 0; int& r = x;"),
    ("using w = unsigned long long;", "using w = unsigned;"),
    ("auto v = (long long)3;", "auto v = (int)3;"),
    ("auto v = 2LL;", "auto v = 2;"),
]


@pytest.mark.parametrize("declaration, narrowed", NARROWED)
def test_a_64_bit_type_is_narrowed_where_the_source_spells_it(declaration: str, narrowed: str) -> None:
    source = f"#include <cstdint>\n#include <map>\n#include <vector>\nvoid f() {{ {declaration} }}\n"
    assert ("narrowed integer", f"void f() {{ {narrowed} }}") in made("cpp", source)


@pytest.mark.parametrize("language, source, expected", CASES)
def test_each_family_is_made_where_the_tree_has_its_site(language: str, source: str, expected: list) -> None:
    assert made(language, source) == expected


def test_a_mutant_is_the_same_for_the_same_source_and_index() -> None:
    source = CASES[3][1].encode()
    first, second = csites.mutations("/tmp/a.cpp", source, "cpp"), csites.mutations("/tmp/b.cpp", source, "cpp")
    assert [applied(source, m) for m in first] == [applied(source, m) for m in second]
    assert len({applied(source, m) for m in first}) == len(first)  # no two alike, none the source


def test_text_in_strings_and_comments_is_never_mutated() -> None:
    python = b'x = "a < b + 1"  # if y: break\n'
    assert made("python3", python.decode()) == [("deleted statement", "pass  # if y: break")]
    cpp = 'int main() { const char* s = "a < 1"; /* i < 2 */ return 0; }\n'
    assert made("cpp", cpp) == [("constant", 'int main() { const char* s = "a < 1"; /* i < 2 */ return 1; }')]


@pytest.mark.parametrize("language, source", [("python3", "def f(:\n"), ("cpp", "int main() { return ; ")])
def test_a_source_that_does_not_parse_is_refused(language: str, source: str) -> None:
    with pytest.raises(ValueError):
        made(language, source)


def test_the_description_names_what_changed() -> None:
    source = b"x = a < b\n"
    mutation = Mutation(6, 7, b"<=", "relational")
    assert mutation.describe(source) == "relational: < to <="
    assert mutation.line(source) == 1


KILLS = {
    "01": frozenset({"a", "b"}),
    "02": frozenset({"b", "c"}),
    "03": frozenset({"c"}),
    "04": frozenset(),
    "05": frozenset({"a", "d"}),
}


def test_the_tests_the_others_cover_and_a_smallest_set_that_kills_as_much() -> None:
    order = sorted(KILLS)
    assert covered_tests(KILLS, order) == ["01", "02", "03", "04"]  # only 05 kills d
    assert smallest_set(KILLS, order) == (["02", "05"], True)  # greedy takes 01 first and needs three


def test_a_set_that_kills_nothing_needs_no_test() -> None:
    assert smallest_set({"01": frozenset()}, ["01"]) == ([], True)


def test_a_java_source_is_mutated_on_javacs_tree() -> None:
    source = b"class Main { static long f(int n) { long s = 0; for (int i = 0; i < n; i++) {"
    source += b" if (i == 2) break; s += Math.max(i, 1); } return s; } }\n"
    found = {(m.family, applied(source, m).decode()) for m in javasites.mutations(source)}
    for family, change in [
        ("narrowed integer", "static int f("),
        ("loop bound", "i < n + 1;"),
        ("relational", "i <= n;"),
        ("arithmetic", "i--)"),
        ("deleted statement", "if (i == 2) ;"),
        ("min/max", "Math.min(i, 1)"),
        ("arithmetic", "s -= Math"),
        ("negated condition", "if (!(i == 2))"),
    ]:
        assert any(f == family and change in text for f, text in found), (family, change)
    assert all("return s;" in text for family, text in found if family == "deleted statement")  # the last return stays


@pytest.mark.parametrize(
    "script, markers",
    [
        ("# sample\n6 2\n# secret\n10 3\n", []),
        ("# secret\n10 3\n# sample\n6 2\n", ["# secret"]),  # else the lines would be samples
        ("# sample\n6 2\n# group large\n10 3\n", []),
        ("# sample\n6 2\n# group small commandBound=10\n10 3\n", ["# group mutants"]),  # its bounds may not hold them
        ("# group mutants poolBound=5\n10 3\n", ["# group mutants-2"]),
    ],
)
def test_added_lines_are_secret_tests_held_to_the_problems_bounds(tmp_path, script: str, markers: list) -> None:
    path = tmp_path / "tests.txt"
    path.write_text(script)
    assert adapter.markers_before_added(str(path)) == markers
