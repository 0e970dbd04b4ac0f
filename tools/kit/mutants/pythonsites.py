"""The mutation sites of a Python 3 source, from its `ast` tree; an operator's own range from the
tokens the tree places between its operands (the language's tokenizer, never a pattern)."""

from __future__ import annotations

import ast
import io
import tokenize

from kit.mutants.mutation import (
    ARITHMETIC,
    DELETION,
    LOGICAL,
    LOOP_BOUND,
    MIN_MAX,
    NEGATION,
    RELATIONAL,
    SWAPPED,
    SWAPPED_CALLS,
    Mutation,
    literal_steps,
    numbered,
    plus_minus_one,
    wrapped,
)

COMPARISONS = {ast.Lt: "<", ast.LtE: "<=", ast.Gt: ">", ast.GtE: ">=", ast.Eq: "==", ast.NotEq: "!="}
ARITHMETIC_OPS = {ast.Add: ("+", "-"), ast.Sub: ("-", "+")}
LOGICAL_OPS = {ast.And: ("and", "or"), ast.Or: ("or", "and")}
DELETABLE = (ast.Expr, ast.Assign, ast.AugAssign, ast.AnnAssign, ast.Break, ast.Continue, ast.If, ast.For, ast.While)
ATOMIC = (ast.Name, ast.Constant, ast.Call, ast.Attribute, ast.Subscript)
BODIES = ("body", "orelse", "finalbody")


class SourceError(ValueError):
    """The source does not parse: the accepted solution is not Python 3 this parser reads."""


class _Source:
    """Offsets in bytes of the source's lines and tokens."""

    def __init__(self, source: bytes) -> None:
        self.source = source
        self.lines = source.split(b"\n")
        self.starts = [0]
        for line in self.lines:
            self.starts.append(self.starts[-1] + len(line) + 1)
        self.tokens = [
            (self.at_char(*token.start), self.at_char(*token.end), token.string)
            for token in tokenize.tokenize(io.BytesIO(source).readline)
            if token.type in (tokenize.OP, tokenize.NAME)
        ]

    def at(self, line: int, byte_column: int) -> int:
        return self.starts[line - 1] + byte_column

    def at_char(self, line: int, column: int) -> int:
        text = self.lines[line - 1].decode() if line <= len(self.lines) else ""
        return self.at(line, len(text[:column].encode()))

    def span(self, node: ast.AST) -> tuple[int, int]:
        end_line, end_column = getattr(node, "end_lineno"), getattr(node, "end_col_offset")
        return self.at(getattr(node, "lineno"), getattr(node, "col_offset")), self.at(end_line, end_column)

    def between(self, left: ast.AST, right: ast.AST, spelled: str) -> tuple[int, int] | None:
        """The range of the first token spelled so that lies between two operands."""
        low, high = self.span(left)[1], self.span(right)[0]
        return next(((s, e) for s, e, text in self.tokens if low <= s and e <= high and text == spelled), None)


def _operator(source: _Source, left: ast.AST, right: ast.AST, old: str, new: str, family: str) -> list[Mutation]:
    found = source.between(left, right, old)
    if found is None:
        return []
    return [Mutation(found[0], found[1], new.encode(), family)]


def _plus_minus(source: _Source, node: ast.expr, family: str) -> list[Mutation]:
    start, end = source.span(node)
    return plus_minus_one(family, start, end, source.source[start:end], isinstance(node, ATOMIC))


def _expression_sites(source: _Source, node: ast.AST) -> list[Mutation]:
    if isinstance(node, ast.Compare):
        found = []
        for index, op in enumerate(node.ops):
            spelled = COMPARISONS.get(type(op))
            if spelled is not None:
                left = node.left if index == 0 else node.comparators[index - 1]
                found += _operator(source, left, node.comparators[index], spelled, SWAPPED[spelled], RELATIONAL)
        return found
    if isinstance(node, ast.BinOp) and type(node.op) in ARITHMETIC_OPS:
        return _operator(source, node.left, node.right, *ARITHMETIC_OPS[type(node.op)], ARITHMETIC)
    if isinstance(node, ast.AugAssign) and type(node.op) in ARITHMETIC_OPS:
        old, new = ARITHMETIC_OPS[type(node.op)]
        return _operator(source, node.target, node.value, old + "=", new + "=", ARITHMETIC)
    if isinstance(node, ast.BoolOp) and type(node.op) in LOGICAL_OPS:
        old, new = LOGICAL_OPS[type(node.op)]
        return [m for a, b in zip(node.values, node.values[1:]) for m in _operator(source, a, b, old, new, LOGICAL)]
    if isinstance(node, ast.Constant) and type(node.value) is int:
        start, end = source.span(node)
        text = source.source[start:end].decode()
        return literal_steps(start, end, text, "") if text.isdigit() else []
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id in SWAPPED_CALLS:
        start, end = source.span(node.func)
        return [Mutation(start, end, SWAPPED_CALLS[node.func.id].encode(), MIN_MAX)]
    return []


def _loop_sites(source: _Source, node: ast.AST) -> list[Mutation]:
    """A loop's bound one more and one less, and its condition negated."""
    found: list[Mutation] = []
    if isinstance(node, ast.For) and isinstance(node.iter, ast.Call):
        call = node.iter
        ranged = isinstance(call.func, ast.Name) and call.func.id == "range" and not call.keywords
        if ranged and 1 <= len(call.args) <= 2:
            found += _plus_minus(source, call.args[-1], LOOP_BOUND)
    if isinstance(node, ast.While) and isinstance(node.test, ast.Compare):
        found += _plus_minus(source, node.test.comparators[-1], LOOP_BOUND)
    if isinstance(node, (ast.If, ast.While, ast.IfExp)):
        start, end = source.span(node.test)
        negated = b"not " + wrapped(source.source[start:end], isinstance(node.test, ATOMIC))
        found.append(Mutation(start, end, negated, NEGATION))
    return found


def _deletions(source: _Source, node: ast.AST) -> list[Mutation]:
    """Each statement of a body deleted (pass in its place); a return only where it is early."""
    found = []
    for field in BODIES:
        body = getattr(node, field, None)
        if not isinstance(body, list):
            continue
        for index, statement in enumerate(body):
            early = isinstance(statement, ast.Return) and not (
                isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and index == len(body) - 1
            )
            if isinstance(statement, DELETABLE) or early:
                start, end = source.span(statement)
                found.append(Mutation(start, end, b"pass", DELETION))
    return found


def mutations(source: bytes) -> list[Mutation]:
    """Every mutation of a Python 3 source, numbered. Raises SourceError when it does not parse."""
    try:
        tree = ast.parse(source)
        tokens = _Source(source)
    except (SyntaxError, ValueError, tokenize.TokenError) as problem:
        raise SourceError(str(problem))
    found: list[Mutation] = []
    for node in ast.walk(tree):
        found += _expression_sites(tokens, node) + _loop_sites(tokens, node) + _deletions(tokens, node)
    return numbered(found, source)
