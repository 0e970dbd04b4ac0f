"""One-file sources of the kit's programs, made from the project's own sources.

A program's main .cpp is followed through its `#include "folder/file.h"` lines: each project
header comes once, without its include guard, after the headers it includes; then the .cpp
file beside each header reached (streamWriter.h -> streamWriter.cpp); then main. "testlib.h",
the one include found by name alone, stays an include, and so do the standard library's <...>
includes, so that the file builds with a genuine testlib.h.

Each inlined .cpp file's anonymous namespace becomes a namespace named after the file, opened
by a using-directive inside each of the file's own functions: in one translation unit two .cpp
files may each keep a helper of the same name. The anonymous namespace is found by its lines:
it opens with a line "namespace {" and closes with a line "}  // namespace", as clang-format
writes them; a file that closes it otherwise is refused.
"""
import os
import re

from kit import PROJECT_ROOT

# The one-file sources and the main file each is made from.
PROGRAMS = {
    "generator-single.cpp": "generator/main.cpp",
    "solver-single.cpp": "solver/main.cpp",
    "validator-single.cpp": "validator/main.cpp",
    "visualizer-single.cpp": "visualizer/main.cpp",
    "shapes-single.cpp": "shapes/main.cpp",
}

LIBRARY_HEADER = "testlib.h"

_include = re.compile(r'^\s*#\s*include\s*([<"])([^>"]*)[>"]')
_guard_open = re.compile(r"^\s*#\s*ifndef\s+(\w+)\s*$")
_guard_define = re.compile(r"^\s*#\s*define\s+(\w+)\s*$")
_guard_close = re.compile(r"^\s*#\s*endif\b")
_anonymous_namespace = re.compile(r"^namespace\s*\{\s*$")
_namespace_close = re.compile(r"^\}\s*//\s*namespace\s*$")


class SourceError(Exception):
    pass


def _read(root: str, relative: str) -> list[str]:
    try:
        with open(os.path.join(root, relative), encoding="utf-8") as source:
            return source.read().splitlines()
    except OSError as problem:
        raise SourceError(f"cannot read {relative}: {problem.strerror}")


def _without_guard(lines: list[str]) -> list[str]:
    """A header's lines without its #ifndef/#define guard and the #endif that closes it."""
    code = [i for i, line in enumerate(lines) if line.strip() and not line.lstrip().startswith("//")]
    if len(code) >= 3:
        opened, defined = _guard_open.match(lines[code[0]]), _guard_define.match(lines[code[1]])
        if opened and defined and opened.group(1) == defined.group(1) and _guard_close.match(lines[code[-1]]):
            drop = {code[0], code[1], code[-1]}
            return [line for i, line in enumerate(lines) if i not in drop]
    return [line for line in lines if line.strip() != "#pragma once"]


def _named_internals(lines: list[str], relative: str) -> list[str]:
    """The .cpp file's anonymous namespace as a namespace named after the file, opened by a
    using-directive inside each function the file defines at namespace scope: the directive
    reaches that function only, so helpers of the same name in two files never meet."""
    name = re.sub(r"\W", "", os.path.splitext(os.path.basename(relative))[0]) + "Internals"
    out: list[str] = []
    inside = named = False
    for line in lines:
        if not inside and _anonymous_namespace.match(line):
            out.append(f"namespace {name} {{")
            inside = named = True
        elif inside and _namespace_close.match(line):
            out.append(f"}}  // namespace {name}")
            inside = False
        else:
            out.append(line)
    if inside:
        raise SourceError(f'{relative}: the anonymous namespace is not closed by a line "}}  // namespace"')
    return _open_in_function_bodies(out, name) if named else out


_function_head = re.compile(r"\)\s*(const\s*)?(noexcept\s*)?$")


def _open_in_function_bodies(lines: list[str], name: str) -> list[str]:
    """Adds `using namespace name;` at the start of every function body at namespace scope. The
    scan skips comments, string and character literals; a body is a `{` at depth 0 whose
    statement so far ends with `)`."""
    directive = f"using namespace {name};"
    out: list[str] = []
    depth, statement, block_comment = 0, "", False
    for line in lines:
        i = 0
        opened_at: int | None = None
        while i < len(line):
            two = line[i : i + 2]
            if block_comment:
                if two == "*/":
                    block_comment, i = False, i + 2
                else:
                    i += 1
                continue
            if two == "//":
                break
            if two == "/*":
                block_comment, i = True, i + 2
                continue
            ch = line[i]
            if ch in "\"'":
                end = i + 1
                while end < len(line) and line[end] != ch:
                    end += 2 if line[end] == "\\" else 1
                statement += line[i : end + 1]
                i = end + 1
                continue
            if ch == "{":
                if depth == 0 and opened_at is None and _function_head.search(statement.rstrip()):
                    opened_at = i
                depth += 1
                statement = ""
            elif ch == "}":
                depth -= 1
                statement = ""
            elif ch == ";" and depth == 0:
                statement = ""
            else:
                statement += ch
            i += 1
        if depth == 0 and not block_comment:
            statement += " "
        if opened_at is None:
            out.append(line)
        elif line[opened_at + 1 :].strip():
            out.append(f"{line[:opened_at + 1]} {directive}{line[opened_at + 1:]}")
        else:
            out.extend([line, " " * 4 + directive])
    return out


class _Joiner:
    """Collects each file's block after the blocks of the project files it includes."""

    def __init__(self, root: str) -> None:
        self.root = root
        self.seen: set[str] = set()
        self.library_included = False
        self.blocks: list[str] = []
        self.pending_sources: list[str] = []  # .cpp files beside the headers reached, in the order reached

    def own_lines(self, relative: str, lines: list[str]) -> list[str]:
        """The file's lines with its project includes turned into blocks of their own."""
        out: list[str] = []
        for number, line in enumerate(lines, 1):
            match = _include.match(line)
            if not match:
                out.append(line)
                continue
            bracket, name = match.groups()
            if bracket == "<":
                out.append(line)
            elif name == LIBRARY_HEADER:
                if not self.library_included:
                    out.append(f'#include "{LIBRARY_HEADER}"')
                    self.library_included = True
            elif "/" in name and os.path.isfile(os.path.join(self.root, name)):
                self.header(name)
            else:
                raise SourceError(
                    f'{relative}:{number}: "{name}" is neither "{LIBRARY_HEADER}" nor a file named '
                    f"from the project root"
                )
        return out

    def add_block(self, relative: str, lines: list[str]) -> None:
        self.blocks.append("\n".join([f"// ---- {relative}", *_trimmed(self.own_lines(relative, lines))]))

    def header(self, relative: str) -> None:
        if relative in self.seen:
            return
        self.seen.add(relative)
        self.add_block(relative, _without_guard(_read(self.root, relative)))
        beside = os.path.splitext(relative)[0] + ".cpp"
        if os.path.isfile(os.path.join(self.root, beside)) and beside not in self.pending_sources:
            self.pending_sources.append(beside)


def _trimmed(lines: list[str]) -> list[str]:
    while lines and not lines[0].strip():
        lines = lines[1:]
    while lines and not lines[-1].strip():
        lines = lines[:-1]
    return [*lines, ""]


def one_file(root: str, main: str, output_name: str) -> str:
    """The text of the one-file source of the program whose main file is `main`: the headers it
    reaches, each after those it includes, then their .cpp files, then main itself."""
    joiner = _Joiner(root)
    main_lines = joiner.own_lines(main, _read(root, main))
    # A .cpp file may reach further headers, and those their own .cpp files.
    done = 0
    while done < len(joiner.pending_sources):
        source = joiner.pending_sources[done]
        joiner.seen.add(source)
        joiner.add_block(source, _named_internals(_read(root, source), source))
        done += 1
    joiner.blocks.append("\n".join([f"// ---- {main}", *_trimmed(main_lines)]))
    # What the file includes, said from what the joining kept, so that the comment stays true: the
    # kit takes the standard library's headers in their C++ names (<cstring>), so a name in .h is
    # a platform's own header, included behind an #if for that platform.
    includes = f'the standard library and "{LIBRARY_HEADER}"' if joiner.library_included else "the standard library"
    system = sorted(set(re.findall(r"(?m)^\s*#\s*include\s*<([\w./]+\.h)>", "\n".join(joiner.blocks))))
    banner = [
        f"// {output_name}: made by the kit's tools (tools/kit/onefile/inlined.py) from {main}",
        "// and the project files it includes, each once; do not edit it, edit those files.",
        f"// It includes only {includes}"
        + (f", and where a platform has them {', '.join(f'<{name}>' for name in system)}." if system else "."),
        "",
    ]
    text = "\n".join([*banner, *joiner.blocks])
    return re.sub(r"\n{3,}", "\n\n", text).rstrip("\n") + "\n"


def one_file_sources() -> dict[str, str]:
    """The text of every one-file source, by file name."""
    return {name: one_file(PROJECT_ROOT, main, name) for name, main in PROGRAMS.items()}
