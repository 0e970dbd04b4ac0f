"""The HTML report as a real browser renders it: headless Chromium's DOM and a screenshot."""

import os
import pathlib
import shutil
import subprocess
import tempfile
from typing import Optional

import pytest
from test_report import TESTS, Page, sample_report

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


@pytest.fixture(scope="module")
def page(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    path = tmp_path_factory.mktemp("report") / "report.html"
    picture = path.parent / "01.svg"
    picture.write_text(
        '<svg xmlns="http://www.w3.org/2000/svg" width="80" height="40"><rect width="80" height="40" fill="#90caf9"/>'
        '<circle cx="20" cy="20" r="12" fill="#1565c0"/></svg>'
    )
    path.write_text(render(sample_report(str(picture))), encoding="utf-8")
    return path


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


def test_screenshot(page: pathlib.Path) -> None:
    shot = pathlib.Path(os.environ.get("REPORT_SCREENSHOT", str(page.parent / "report.png")))
    run_browser(page, f"--screenshot={shot}", "--window-size=1100,1800", "--hide-scrollbars")
    assert shot.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
