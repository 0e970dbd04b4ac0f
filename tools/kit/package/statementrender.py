"""The statement rendered as a judge shows it: the Markdown (constants already substituted) under the
problem's name, the samples appended as a judge appends them to a Markdown statement, converted by
pandoc to one self-contained HTML page and printed by headless Chromium to PDF.

pandoc and chromium are Debian's; Chromium is found on PATH or named by the setting CHROMIUM.
"""

from __future__ import annotations

import html
import os
import re
import shutil
import tempfile
from typing import Any, Sequence

from kit.common import runner
from kit.common.files import file_digest
from kit.common.output import FAILED, first_line, status_text
from kit.common.failure import Failure
from kit.common.packageformat import CURRENT_LAYOUT
from kit.package.contents import write_file

MARKDOWN, LATEX = "md", "tex"  # the statement files make-package can ship, by their ending
CHROMIUM_SETTING = "CHROMIUM"  # an environment variable naming the browser, where PATH has none
RENDER_SECONDS = 120.0  # a browser that prints one short page for longer than this is stuck

# pandoc's own template refers to a script elsewhere (for old browsers); this one refers to nothing.
PAGE_TEMPLATE = """\
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>$title$</title>
<style>
body { font-family: serif; max-width: 44em; margin: 2em auto; padding: 0 1em; line-height: 1.4; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; } h2 { font-size: 1.2em; margin-top: 1.4em; }
.limits { margin-top: 0; font-style: italic; }
table { border-collapse: collapse; } th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; }
pre { background: #f4f4f4; border: 1px solid #ccc; padding: 0.5em; overflow-x: auto; }
.sample, pre { break-inside: avoid; page-break-inside: avoid; } h2 { break-after: avoid; page-break-after: avoid; }
</style>
</head>
<body>
<h1>$title$</h1>
<p class="limits">$limits$</p>
$body$
</body>
</html>
"""


def with_samples(statement: str, samples: Sequence[tuple[bytes, bytes]]) -> str:
    """The Markdown statement with each sample's input and answer appended under its own heading,
    the two in one block (a fenced div of class "sample") that the printed page keeps whole."""
    parts = [statement.rstrip("\n") + "\n"]
    for number, (stream, answer) in enumerate(samples, 1):
        parts.append("\n::: sample\n")
        for what, data in (("Sample Input", stream), ("Sample Output", answer)):
            text = data.decode("utf-8", "replace")
            parts.append(f"\n## {what} {number}\n\n```\n{text.rstrip(chr(10))}\n```\n")
        parts.append("\n:::\n")
    return "".join(parts)


def chromium_or_none() -> str | None:
    return os.environ.get(CHROMIUM_SETTING) or shutil.which("chromium") or shutil.which("chromium-browser")


def find_chromium() -> str:
    found = chromium_or_none()
    if not found:
        raise Failure(
            f"no chromium to print the statement with: install Debian's chromium or set {CHROMIUM_SETTING}", FAILED
        )
    return found


def _run(command: list[str], what: str) -> None:
    try:
        ended = runner.run_program(command, timeout=RENDER_SECONDS)
    except OSError as problem:
        raise Failure(f"cannot run {command[0]} to render the statement: {problem.strerror}", FAILED)
    if ended.returncode != 0:
        why = first_line(ended.err)
        raise Failure(f"{what} {status_text(ended.returncode or 0)}" + (f": {why}" if why else ""), FAILED)


# A Markdown statement's "## Input" is a section of the problem (the judge sets the name above it):
# an unnumbered \section*, as the judges' own LaTeX statements write it; math stays in $...$,
# the form every judge's renderer reads, where pandoc would write \(...\).
LATEX_FILTER = """\
function Header(h)
  h.level = math.max(1, h.level - 1)
  h.classes:insert('unnumbered')
  return h
end
function Math(m)
  local fence = m.mathtype == 'DisplayMath' and '$$' or '$'
  return pandoc.RawInline('latex', fence .. m.text .. fence)
end
"""


def latex_of(markdown: str, work: str) -> bytes:
    """pandoc's LaTeX of a Markdown statement: the body only, as LaTeX statements are."""
    if shutil.which("pandoc") is None:
        raise Failure("no pandoc to convert the statement with: install Debian's pandoc", FAILED)
    folder = tempfile.mkdtemp(prefix="latex.", dir=work)
    source, latex = os.path.join(folder, "problem.md"), os.path.join(folder, "problem.tex")
    lua = os.path.join(folder, "sections.lua")
    with open(source, "w", encoding="utf-8") as out:
        out.write(markdown)
    with open(lua, "w", encoding="utf-8") as out:
        out.write(LATEX_FILTER)
    _run(["pandoc", "--from=markdown", "--to=latex", f"--lua-filter={lua}", "--output", latex, source], "pandoc")
    with open(latex, "rb") as data:
        return data.read()


def latex_escaped(text: str) -> str:
    special = {"\\": r"\textbackslash{}", "{": r"\{", "}": r"\}", "#": r"\#", "$": r"\$", "%": r"\%"}
    special.update({"&": r"\&", "_": r"\_", "^": r"\^{}", "~": r"\~{}"})
    return "".join(special.get(ch, ch) for ch in text)


def latex_statement(markdown: str, name: str, work: str) -> bytes:
    """A LaTeX statement: \\problemname and pandoc's LaTeX of the Markdown."""
    return ("\\problemname{" + latex_escaped(name) + "}\n\n").encode() + latex_of(markdown, work)


def english(value: Any) -> Any:
    """A value the format gives as a string or by language: the English one."""
    return value.get("en", next(iter(value.values()), None)) if isinstance(value, dict) and value else value


def latex_statements(package: str, names: Any, work: str, digests: dict[str, tuple[int, str]]) -> None:
    """Each Markdown statement of the package replaced by its LaTeX (problem.LANG.md by
    problem.LANG.tex, named in LANG as names, problem.yaml's name, names it), digests updated: the
    format allows one statement file per language."""
    folder = os.path.join(package, CURRENT_LAYOUT.statement)
    for file in sorted(os.listdir(folder)):
        found = re.fullmatch(r"problem\.([A-Za-z-]+)\.md", file)
        if not found:
            continue
        language = found.group(1)
        name = names.get(language, english(names)) if isinstance(names, dict) else names
        with open(os.path.join(folder, file), encoding="utf-8") as text:
            latex = latex_statement(text.read(), str(name or ""), work)
        tex = f"problem.{language}.{LATEX}"
        write_file(os.path.join(folder, tex), latex)
        os.remove(os.path.join(folder, file))
        del digests[f"{CURRENT_LAYOUT.statement}/{file}"]
        digests[f"{CURRENT_LAYOUT.statement}/{tex}"] = file_digest(os.path.join(folder, tex))


def render(markdown: str, title: str, limits: str, work: str) -> tuple[bytes, bytes]:
    """The HTML page and the PDF of a Markdown statement under its title and the line of its limits,
    made in work (a folder of the caller's). Math is MathML, which the browser sets itself."""
    if shutil.which("pandoc") is None:
        raise Failure("no pandoc to render the statement with: install Debian's pandoc", FAILED)
    browser = find_chromium()
    folder = tempfile.mkdtemp(prefix="statement.", dir=work)
    source, template = os.path.join(folder, "problem.md"), os.path.join(folder, "page.html")
    page, pdf = os.path.join(folder, "problem.html"), os.path.join(folder, "problem.pdf")
    with open(source, "w", encoding="utf-8") as out:
        out.write(markdown)
    with open(template, "w", encoding="utf-8") as out:
        out.write(PAGE_TEMPLATE)
    # Raw HTML in the statement stays as it is; nothing is fetched.
    _run(
        ["pandoc", "--from=markdown", "--to=html5", "--standalone", "--mathml", f"--template={template}"]
        + [f"--metadata=title:{title}", f"--variable=limits:{html.escape(limits)}", "--output", page, source],
        "pandoc",
    )
    profile = tempfile.mkdtemp(prefix="browser.", dir=folder)
    command = [browser, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking"]
    command += ["--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
    command += ["--no-pdf-header-footer", f"--print-to-pdf={pdf}", "file://" + page]
    _run(command, "chromium printing the statement")
    with open(page, "rb") as data:
        page_bytes = data.read()
    if not os.path.isfile(pdf):
        raise Failure("chromium printed no statement PDF", FAILED)
    with open(pdf, "rb") as data:
        return page_bytes, data.read()
