"""The statement PDF as headless Chromium prints it, read back page by page with pdftotext: a sample
is never split across a page break."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

from kitmodules import load

statementrender = load("package.statementrender")

NEEDED = [shutil.which(program) for program in ("pandoc", "pdftotext")] + [statementrender.chromium_or_none()]
pytestmark = pytest.mark.skipif(None in NEEDED, reason="test_statement_pdf: pandoc, pdftotext or chromium missing")


def pages(pdf: Path) -> list[str]:
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, check=True).stdout
    return text.decode().split("\f")


def test_every_sample_keeps_its_input_and_output_on_one_page(tmp_path: Path) -> None:
    # Stories of growing length push the first sample across the first page's end at some length.
    samples = [(b"".join(b"in 1\n%d\n" % value for value in range(8)) + b"report 0\n", b"0\n")] * 2
    page_counts = []
    for paragraphs in range(8, 20, 3):
        story = "\n\n".join(f"Paragraph {n} of the story, " + "long words " * 30 for n in range(paragraphs))
        _, pdf = statementrender.render(statementrender.with_samples(story, samples), "T", "Limits.", str(tmp_path))
        (tmp_path / "problem.pdf").write_bytes(pdf)
        found = pages(tmp_path / "problem.pdf")
        for number in (1, 2):
            holding = [page for page in found if f"Sample Input {number}" in page]
            assert len(holding) == 1 and f"Sample Output {number}" in holding[0], paragraphs
            block = holding[0][holding[0].index(f"Sample Input {number}") :]
            assert block.count("in 1") >= 8 and "report 0" in block, paragraphs
        page_counts.append(len(found))
    assert len(set(page_counts)) > 1  # the lengths tried did move a sample to the next page
