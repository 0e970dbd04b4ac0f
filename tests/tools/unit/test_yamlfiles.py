"""The YAML files' reading, writing and editing: the values read, the one-line errors, the round trips."""

import math
from pathlib import Path

import pytest

from kit.common.yamlfiles import Value, YamlError, dump, edit_dump, edit_load, load, load_file

READ = [
    ("key: value\n", {"key": "value"}),
    ("a: 1\nb: -2\nc: 0x1F\nd: 0o17\n", {"a": 1, "b": -2, "c": 31, "d": 15}),
    ("a: 1.5\nb: .5\nc: 1e3\nd: 2.\n", {"a": 1.5, "b": 0.5, "c": 1000.0, "d": 2.0}),
    ("a: true\nb: False\nc: null\nd: ~\ne:\n", {"a": True, "b": False, "c": None, "d": None, "e": None}),
    ("v: yes\nw: 2025-09\nx: 1.2.3\n", {"v": "yes", "w": "2025-09", "x": "1.2.3"}),
    ("a: 'it''s # not a comment'\n", {"a": "it's # not a comment"}),
    ('a: "tab\\there \\u00e9 \\"q\\""\n', {"a": 'tab\there \u00e9 "q"'}),
    ("a: \"1\"\nb: 'true'\n", {"a": "1", "b": "true"}),
    ("a: it's plain\n", {"a": "it's plain"}),
    ("# heading\na: 1 # trailing\n\n  # indented comment\nb: x#y\n", {"a": 1, "b": "x#y"}),
    ("a:\n  b:\n    c: 1\n  d: 2\n", {"a": {"b": {"c": 1}, "d": 2}}),
    ("a:\n- 1\n- x\nb:\n  - y\n", {"a": [1, "x"], "b": ["y"]}),
    ("- name: One\n  email: e\n- Two\n- - 1\n  - 2\n", [{"name": "One", "email": "e"}, "Two", [1, 2]]),
    ("p: [AC, WA]\nq: []\nr: ['a, b', \"c\"]\n", {"p": ["AC", "WA"], "q": [], "r": ["a, b", "c"]}),
    ("m: {a: 1, b: [x, y], 'c d': {}}\n", {"m": {"a": 1, "b": ["x", "y"], "c d": {}}}),
    ("accepted/*.cpp:\n  permitted: [AC]\n", {"accepted/*.cpp": {"permitted": ["AC"]}}),
    ("'*.py': {required: [TLE]}\n", {"*.py": {"required": ["TLE"]}}),
    ("1: one\nfalse: yes\n", {"1": "one", "false": "yes"}),
    ("d: 2025-01-02\n", {"d": "2025-01-02"}),
    ("---\na: 1\n", {"a": 1}),
    ("a: 1\r\nb: 2\r\n", {"a": 1, "b": 2}),
    ("", None),
    ("# only a comment\n", None),
    ("just text\n", "just text"),
]


@pytest.mark.parametrize("text, value", READ)
def test_reads(text: str, value: Value) -> None:
    assert load(text, "f.yaml") == value


def test_reads_special_floats() -> None:
    data = load("a: .inf\nb: -.inf\nc: .nan\n", "f.yaml")
    assert isinstance(data, dict)
    assert data["a"] == math.inf and data["b"] == -math.inf
    assert isinstance(data["c"], float) and math.isnan(data["c"])


# A file the tools cannot read: the error names the file and the line.
REFUSED = [
    ("a: 1\na: 2\n", 2),
    ("a: [1, 2\n", 2),
    ("a: [1] x\n", 1),
    ("a: 1\n---\nb: 2\n", 2),
    ("\ta: 1\n", 1),
    ("a:\n  b: 1\n c: 2\n", 3),
    ("a: b: c\n", 1),
    ("b: 1\na: \x07\n", 2),
    ("a: !!python/name:os.system x\n", 1),
    ("a: *nothing\n", 1),
]


@pytest.mark.parametrize("text, line", REFUSED)
def test_refuses_with_file_and_line(text: str, line: int) -> None:
    with pytest.raises(YamlError) as raised:
        load(text, "sub/submissions.yaml")
    message = str(raised.value)
    assert message.startswith(f"sub/submissions.yaml:{line}: ") and "\n" not in message


def test_a_file_that_is_not_text_is_refused(tmp_path: Path) -> None:
    path = tmp_path / "problem.yaml"
    path.write_bytes(b"name: \xff\n")
    with pytest.raises(YamlError, match=f"^{path}:0: not UTF-8 text"):
        load_file(str(path))


ROUND_TRIP: list[Value] = [
    {"problem_format_version": "2025-09", "name": "Int set", "uuid": "5d0e-77"},
    {"limits": {"time_limit": 2.0, "memory": 256, "time_multipliers": {"ac_to_time_limit": 2.5}}},
    {"memory_limit_exceeded": {"permitted": ["AC", "RTE"], "required": ["RTE"]}},
    {"s": ["a, b", "[x]", "k: v", "#", "", " pad", "1", "true", "null", "-", "*x", "é", "tab\tin", "line\nfeed"]},
    {"keys": {"a b": 1, "c: d": 2, "": 3, "#x": 4, "{a,b}.py": 5, "-x": 6}},
    {"people": [{"name": "One", "email": "one@x"}, "Two", [1, [2]]], "flags": [True, False, None]},
    {"floats": [0.1, 1e-05, 1e100, -2.0, math.inf], "empty": {}, "none": []},
    ["top", {"level": "list"}],
]


@pytest.mark.parametrize("value", ROUND_TRIP)
def test_written_data_reads_back(value: Value) -> None:
    assert load(dump(value), "w.yaml") == value


def test_writes_mappings_in_blocks_and_lists_of_scalars_in_flow() -> None:
    assert dump({"accepted": {"permitted": ["AC"]}}) == "accepted:\n  permitted: [AC]\n"
    assert dump({"limits": {"time_limit": 1.5}, "v": ["yes"]}) == "limits:\n  time_limit: 1.5\nv: ['yes']\n"


def test_an_edit_keeps_comments_order_and_quotes() -> None:
    text = '# the problem\nname: "Set"  # shown\nlimits:\n  # seconds\n  time_limit: 2.0\n  memory: 256\nlicense: cc0\n'
    document = edit_load(text, "problem.yaml")
    document["limits"]["time_limit"] = 1.5
    assert edit_dump(document) == text.replace("2.0", "1.5")
