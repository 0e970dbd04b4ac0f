"""The HTML report as a real browser renders it: headless Chromium's DOM and a screenshot."""

import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import zlib
from typing import Optional

import pytest
from test_report import MADE_BY, TESTS, Page, sample_report

from kit.judging.report import render


def chromium() -> Optional[str]:
    return os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


BROWSER = chromium()
pytestmark = pytest.mark.skipif(BROWSER is None, reason="test_report_browser: chromium not found (PATH or CHROMIUM)")


def run_browser(page: pathlib.Path, *action: str) -> str:
    assert BROWSER is not None
    with tempfile.TemporaryDirectory() as profile:
        command = [BROWSER, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run"]
        command += ["--disable-background-networking", "--disable-component-update", "--disable-sync"]
        command += [f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to start its sandbox as root
        done = subprocess.run(
            command + list(action) + [page.as_uri()], capture_output=True, text=True, timeout=120, check=False
        )
    assert done.returncode == 0, done.stderr[-2000:]
    return done.stdout


# Every test's picture: the visualizer's size, in one colour that nothing else on the page has.
PICTURE_W, PICTURE_H, PICTURE_RGB = 640, 400, (0x90, 0xCA, 0xF9)


@pytest.fixture(scope="module")
def page(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    path = tmp_path_factory.mktemp("report") / "report.html"
    picture = path.parent / "01.svg"
    picture.write_text(
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{PICTURE_W}" height="{PICTURE_H}">'
        f'<rect width="{PICTURE_W}" height="{PICTURE_H}" fill="#90caf9"/></svg>'
    )
    path.write_text(render(sample_report(str(picture), pictured=len(TESTS))), encoding="utf-8")
    return path


def pixels_of_colour(data: bytes, rgb: tuple[int, int, int]) -> int:
    """How many pixels of a non-interlaced 8-bit RGB or RGBA PNG (as Chromium writes its
    screenshots) have the colour rgb."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, header = 8, b"", b""
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind, body = data[at + 4 : at + 8], data[at + 8 : at + 8 + length]
        header, chunks = (body, chunks) if kind == b"IHDR" else (header, chunks + body if kind == b"IDAT" else chunks)
        at += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", header)
    assert depth == 8 and colour in (2, 6) and interlace == 0
    step = 3 if colour == 2 else 4
    raw, found, previous = zlib.decompress(chunks), 0, bytearray(width * step)
    for y in range(height):
        start = y * (width * step + 1)
        kind, row = raw[start], bytearray(raw[start + 1 : start + 1 + width * step])
        for i in range(len(row)):
            left = row[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + left) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + up) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - corner
                near = min((abs(guess - left), 0), (abs(guess - up), 1), (abs(guess - corner), 2))[1]
                row[i] = (row[i] + (left, up, corner)[near]) & 0xFF
        found += sum(tuple(row[i : i + 3]) == rgb for i in range(0, len(row), step))
        previous = row
    return found


def test_rendered_page_holds_every_solution_test_and_line(page: pathlib.Path) -> None:
    dom = Page()
    dom.feed(run_browser(page, "--dump-dom"))
    text = "\n".join(dom.text)
    for column in sample_report().solutions:
        assert column.name in text
    for test in TESTS:
        assert test in text
    solutions = len(sample_report().solutions)
    for line in ("limit", "ac-margin", "tle-margin"):
        assert dom.classes.count(line) == solutions
    assert "script" not in dom.tags  # the escaped names stayed text


def test_every_test_shows_its_line_and_a_picture_that_opens(page: pathlib.Path) -> None:
    dom = Page()
    dom.feed(run_browser(page, "--dump-dom"))
    for made_by in MADE_BY:
        assert made_by in dom.text
    assert dom.classes.count("picture-box") == dom.classes.count("picture") == len(TESTS)


def test_a_picture_opened_is_full_size(page: pathlib.Path) -> None:
    # The page as a click on the first picture leaves it: its details element open.
    opened = page.parent / "opened.html"
    text = page.read_text(encoding="utf-8")
    opened.write_text(text.replace('<details class="picture-box">', '<details class="picture-box" open>', 1))
    sizes = {}
    for name, shown in (("closed", page), ("opened", opened)):
        shot = page.parent / f"{name}.png"
        run_browser(shown, f"--screenshot={shot}", "--window-size=800,600", "--hide-scrollbars")
        sizes[name] = pixels_of_colour(shot.read_bytes(), PICTURE_RGB)
    assert sizes["opened"] >= PICTURE_W * PICTURE_H  # the whole picture, over the page
    assert sizes["closed"] <= len(TESTS) * 96 * 48  # thumbnails only


def test_screenshot(page: pathlib.Path) -> None:
    shot = pathlib.Path(os.environ.get("REPORT_SCREENSHOT", str(page.parent / "report.png")))
    run_browser(page, f"--screenshot={shot}", "--window-size=1100,1800", "--hide-scrollbars")
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
