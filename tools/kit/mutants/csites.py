"""The mutation sites of a C or C++ source, from libclang's parse tree (Debian's python3-clang);
an operator's own range is the token the tree places between its operands."""

from __future__ import annotations

import bisect
import glob
import os
import re
from typing import Any, Iterator

from kit.mutants.mutation import (
    ARITHMETIC,
    DELETION,
    LOGICAL,
    LOOP_BOUND,
    MIN_MAX,
    NARROWING,
    NEGATION,
    RELATIONAL,
    SWAPPED,
    SWAPPED_ARITHMETIC,
    SWAPPED_CALLS,
    Mutation,
    literal_steps,
    numbered,
    plus_minus_one,
)

# Where Debian puts libclang: the binding looks for an unversioned libclang.so, which only the -dev
# package has, so it is pointed at the library itself.
LIBRARIES = ("/usr/lib/llvm-*/lib/libclang.so.1", "/usr/lib/*-linux-gnu/libclang-*.so.1")
ARGUMENTS = {"c": ["-x", "c", "-std=gnu17"], "cpp": ["-x", "c++", "-std=c++17"]}
LOGICAL_SWAPS = {"&&": "||", "||": "&&"}
BINARY_SWAPS = {**SWAPPED, "+": "-", "-": "+", **LOGICAL_SWAPS}
# Overloaded operators worth swapping (a string's ==); never a stream's << and >>.
OVERLOADED = {f"operator{op}": op for op in (*SWAPPED, "+", "-")}
WIDE_KINDS = ("LONG", "LONGLONG", "ULONG", "ULONGLONG")
# The words of a 64-bit type as a declaration spells it; another spelling (an alias) is left to its
# own declaration.
WIDE_NAMES = {"long", "int64_t", "uint64_t", "size_t", "ssize_t"}
WIDE_WORDS = WIDE_NAMES | {"unsigned", "signed", "int", "std", "::"}
QUALIFIERS = {"const", "static", "constexpr", "volatile", "inline", "extern", "register", "mutable", "thread_local"}
DECIMAL = re.compile(r"([0-9]+)([uUlL]*)")  # an integer literal's token, read by what the lexer gave it


class SourceError(ValueError):
    """The source does not parse as its language (or libclang is missing)."""


_index: list[Any] = []  # the one libclang index, made at first use


def _clang() -> Any:
    if not _index:
        try:
            from clang import cindex
        except ImportError:
            raise SourceError("libclang's Python binding is missing: install python3-clang (tools/setup)")
        found = sorted((path for pattern in LIBRARIES for path in glob.glob(pattern)), key=_version)
        if not found:
            raise SourceError("libclang is missing: install libclang1-14 (tools/setup)")
        cindex.Config.set_library_file(found[-1])
        _index.append(cindex)
        _index.append(cindex.Index.create())
    return _index


def _version(path: str) -> list[int]:
    return [int(number) for number in re.findall(r"[0-9]+", path)]


class _Tree:
    """The parsed file: its cursors in the file itself (not its headers) and its tokens by offset."""

    def __init__(self, path: str, source: bytes, language: str) -> None:
        cindex, index = _clang()
        self.kinds = cindex.CursorKind
        self.path, self.source = path, source
        unit = index.parse(path, args=ARGUMENTS[language], unsaved_files=[(path, source.decode(errors="replace"))])
        errors = [d for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
        if errors:
            raise SourceError(f"libclang cannot parse it: {errors[0].spelling} (line {errors[0].location.line})")
        self.unit = unit
        self.tokens = [
            (token.extent.start.offset, token.extent.end.offset, token.spelling)
            for token in unit.get_tokens(extent=unit.cursor.extent)
            if token.location.file is not None and token.location.file.name == path
        ]
        self.starts = [start for start, _, _ in self.tokens]
        functions = (self.kinds.FUNCTION_DECL, self.kinds.CXX_METHOD, self.kinds.LAMBDA_EXPR)
        self.function_bodies = {
            self.span(child)
            for cursor, _ in self.walk(unit.cursor)
            if cursor.kind in functions
            for child in cursor.get_children()
            if child.kind == self.kinds.COMPOUND_STMT
        }

    def mine(self, cursor: Any) -> bool:
        where = cursor.location.file
        return where is not None and where.name == self.path

    def walk(self, cursor: Any) -> Iterator[tuple[Any, Any]]:
        for child in cursor.get_children():
            if self.mine(child):
                yield child, cursor
                yield from self.walk(child)

    def span(self, cursor: Any) -> tuple[int, int]:
        return cursor.extent.start.offset, cursor.extent.end.offset

    def tokens_in(self, low: int, high: int) -> list[tuple[int, int, str]]:
        at = bisect.bisect_left(self.starts, low)
        found = []
        while at < len(self.tokens) and self.tokens[at][1] <= high:
            found.append(self.tokens[at])
            at += 1
        return found

    def token_after(self, offset: int) -> str:
        at = bisect.bisect_left(self.starts, offset)
        return str(self.tokens[at][2]) if at < len(self.tokens) else ""

    def text(self, cursor: Any) -> bytes:
        start, end = self.span(cursor)
        return self.source[start:end]


def _operands(tree: _Tree, cursor: Any) -> list[Any]:
    return [child for child in cursor.get_children() if not child.spelling.startswith("operator")]


def _operator_token(tree: _Tree, cursor: Any) -> tuple[int, int, str] | None:
    """The token of a binary operator: between its two operands."""
    operands = _operands(tree, cursor)
    if len(operands) != 2:
        return None
    between = tree.tokens_in(tree.span(operands[0])[1], tree.span(operands[1])[0])
    return between[0] if len(between) == 1 else None


def _swap(start: int, end: int, new: str, family: str) -> Mutation:
    return Mutation(start, end, new.encode(), family)


def _operator_sites(tree: _Tree, cursor: Any) -> list[Mutation]:
    kind = cursor.kind
    if kind in (tree.kinds.BINARY_OPERATOR, tree.kinds.COMPOUND_ASSIGNMENT_OPERATOR) or (
        kind == tree.kinds.CALL_EXPR and cursor.spelling in OVERLOADED
    ):
        token = _operator_token(tree, cursor)
        if token is None:
            return []
        start, end, spelled = token
        if spelled in SWAPPED:
            return [_swap(start, end, SWAPPED[spelled], RELATIONAL)]
        if spelled in LOGICAL_SWAPS:
            return [_swap(start, end, LOGICAL_SWAPS[spelled], LOGICAL)]
        if spelled in SWAPPED_ARITHMETIC:
            return [_swap(start, end, SWAPPED_ARITHMETIC[spelled], ARITHMETIC)]
        return []
    if kind == tree.kinds.UNARY_OPERATOR:
        found = []
        for start, end, spelled in tree.tokens_in(*tree.span(cursor)):
            if spelled in ("++", "--") and start in (tree.span(cursor)[0], tree.span(cursor)[1] - 2):
                found.append(_swap(start, end, SWAPPED_ARITHMETIC[spelled], ARITHMETIC))
        return found[:1]
    return []


def _literal_sites(tree: _Tree, cursor: Any) -> list[Mutation]:
    if cursor.kind != tree.kinds.INTEGER_LITERAL:
        return []
    start, end = tree.span(cursor)
    token = tree.tokens_in(start, end)
    matched = DECIMAL.fullmatch(token[0][2]) if len(token) == 1 else None
    if matched is None or (matched.group(1).startswith("0") and matched.group(1) != "0"):
        return []  # an octal, hexadecimal or binary literal, or one a macro spells
    digits, suffix = matched.groups()
    found = literal_steps(start, end, digits, suffix)
    if "l" in suffix.lower():
        found.append(Mutation(start, end, (digits + suffix.replace("l", "").replace("L", "")).encode(), NARROWING))
    return found


def _min_max_sites(tree: _Tree, cursor: Any) -> list[Mutation]:
    if cursor.kind != tree.kinds.CALL_EXPR or cursor.spelling not in SWAPPED_CALLS:
        return []
    callee = next(iter(cursor.get_children()), None)
    if callee is None:
        return []
    names = [t for t in tree.tokens_in(*tree.span(callee)) if t[2] == cursor.spelling]
    return [_swap(names[-1][0], names[-1][1], SWAPPED_CALLS[cursor.spelling], MIN_MAX)] if names else []


def _condition(tree: _Tree, cursor: Any) -> Any:
    """The condition of an if, loop or ?: (None where it is a declaration or absent)."""
    children = list(cursor.get_children())
    kinds = tree.kinds
    if cursor.kind == kinds.FOR_STMT:
        header = [t for t in tree.tokens_in(*tree.span(cursor)) if t[2] == ";"][:2]
        if len(header) < 2:
            return None
        inside = [c for c in children if header[0][1] <= tree.span(c)[0] and tree.span(c)[1] <= header[1][0]]
        return inside[0] if inside else None
    if cursor.kind == kinds.DO_STMT:
        return children[-1] if children else None
    if cursor.kind in (kinds.IF_STMT, kinds.WHILE_STMT, kinds.CONDITIONAL_OPERATOR) and children:
        first = children[0]
        return None if first.kind in (kinds.DECL_STMT, kinds.VAR_DECL) else first
    return None


def _condition_sites(tree: _Tree, cursor: Any) -> list[Mutation]:
    condition = _condition(tree, cursor)
    if condition is None:
        return []
    start, end = tree.span(condition)
    found = [Mutation(start, end, b"!(" + tree.text(condition) + b")", NEGATION)]
    loops = (tree.kinds.FOR_STMT, tree.kinds.WHILE_STMT, tree.kinds.DO_STMT)
    if cursor.kind in loops and condition.kind == tree.kinds.BINARY_OPERATOR:
        token = _operator_token(tree, condition)
        if token is not None and token[2] in SWAPPED and token[2] not in ("==", "!="):
            bound = _operands(tree, condition)[1]
            atomic = len(tree.tokens_in(*tree.span(bound))) == 1
            found += plus_minus_one(LOOP_BOUND, *tree.span(bound), tree.text(bound), atomic)
    return found


def _is_body(tree: _Tree, cursor: Any, parent: Any) -> bool:
    """Whether cursor is the lone statement an if or a loop runs (not a block: its statements are
    deleted one by one)."""
    kinds = tree.kinds
    if cursor.kind == kinds.COMPOUND_STMT:
        return False
    children = list(parent.get_children())
    if parent.kind in (kinds.FOR_STMT, kinds.WHILE_STMT, kinds.CXX_FOR_RANGE_STMT):
        return bool(children[-1] == cursor)
    if parent.kind == kinds.DO_STMT:
        return bool(children[0] == cursor)
    if parent.kind == kinds.IF_STMT:
        condition = _condition(tree, parent)
        return any(child == cursor for child in children[1:]) and (condition is None or condition != cursor)
    return False


def _deletion_sites(tree: _Tree, cursor: Any, parent: Any) -> list[Mutation]:
    """A statement of a block, or the lone body of an if or loop, deleted; a return only where it
    is early (not the last statement of its function)."""
    kinds = tree.kinds
    if cursor.kind in (kinds.DECL_STMT, kinds.NULL_STMT, kinds.CASE_STMT, kinds.DEFAULT_STMT, kinds.LABEL_STMT):
        return []
    if parent.kind != kinds.COMPOUND_STMT and not _is_body(tree, cursor, parent):
        return []
    if cursor.kind == kinds.RETURN_STMT and tree.span(parent) in tree.function_bodies:
        if list(parent.get_children())[-1] == cursor:
            return []
    start, end = tree.span(cursor)
    return [Mutation(start, end, b"" if tree.token_after(end) == ";" else b";", DELETION)]


def _wide(cursor_type: Any) -> bool:
    if cursor_type.kind.name in ("LVALUEREFERENCE", "RVALUEREFERENCE"):
        cursor_type = cursor_type.get_pointee()
    return bool(cursor_type.get_canonical().kind.name in WIDE_KINDS)


def _narrowed(words: list[tuple[int, int, str]], unsigned: bool) -> list[Mutation]:
    """The type's words as 32 bits, where they are all a 64-bit type's words."""
    words = [t for t in words if t[2] not in QUALIFIERS and t[2] not in ("*", "&", "&&")]
    if not words or any(t[2] not in WIDE_WORDS for t in words) or not any(t[2] in WIDE_NAMES for t in words):
        return []
    unsigned = unsigned or any(t[2] in ("unsigned", "uint64_t", "size_t") for t in words)
    return [Mutation(words[0][0], words[-1][1], b"unsigned" if unsigned else b"int", NARROWING)]


def _template_sites(tree: _Tree, cursor: Any, words: list[tuple[int, int, str]]) -> list[Mutation]:
    """Each 64-bit type among a declaration's template arguments (std::vector<long long>)."""
    declared = cursor.type
    if declared.get_num_template_arguments() <= 0:
        return []
    if not any(_wide(declared.get_template_argument_type(i)) for i in range(declared.get_num_template_arguments())):
        return []
    found, run = [], []
    for token in words + [(0, 0, "")]:
        if token[2] in WIDE_WORDS:
            run.append(token)
            continue
        found += _narrowed(run, False)
        run = []
    return found


def _narrowing_sites(tree: _Tree, cursor: Any) -> list[Mutation]:
    """A 64-bit declaration, alias, cast or template argument as a 32-bit one, where its type is
    spelled in words (an alias's users are narrowed by its own declaration)."""
    kinds = tree.kinds
    start, end = tree.span(cursor)
    if cursor.kind in (kinds.VAR_DECL, kinds.PARM_DECL, kinds.FIELD_DECL):
        words = tree.tokens_in(start, cursor.location.offset)
        if not _wide(cursor.type):
            return _template_sites(tree, cursor, words)
    elif cursor.kind == kinds.FUNCTION_DECL and _wide(cursor.result_type):
        words = tree.tokens_in(start, cursor.location.offset)
    elif cursor.kind == kinds.TYPEDEF_DECL and _wide(cursor.underlying_typedef_type):
        words = tree.tokens_in(start, cursor.location.offset)[1:]  # after "typedef"
    elif cursor.kind == kinds.TYPE_ALIAS_DECL and _wide(cursor.underlying_typedef_type):
        words = [t for t in tree.tokens_in(start, end) if t[0] > cursor.location.offset][1:]  # after "="
    elif cursor.kind == kinds.CSTYLE_CAST_EXPR and _wide(cursor.type):
        inside = tree.tokens_in(start, end)
        closing = next((i for i, t in enumerate(inside) if t[2] == ")"), 0)
        words = inside[1:closing]
    else:
        return []
    return _narrowed(words, cursor.type.get_canonical().kind.name.startswith("U"))


def mutations(path: str, source: bytes, language: str) -> list[Mutation]:
    """Every mutation of a C ("c") or C++ ("cpp") source, numbered. Raises SourceError."""
    tree = _Tree(os.path.abspath(path), source, language)
    found: list[Mutation] = []
    for cursor, parent in tree.walk(tree.unit.cursor):
        found += _operator_sites(tree, cursor) + _literal_sites(tree, cursor) + _min_max_sites(tree, cursor)
        found += _condition_sites(tree, cursor) + _deletion_sites(tree, cursor, parent)
        found += _narrowing_sites(tree, cursor)
    return numbered(found, source)
