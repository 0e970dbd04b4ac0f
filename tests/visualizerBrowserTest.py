"""A picture the visualizer draws, rendered in headless Chromium: the PNG it takes must hold the
size curve's colour and more than a blank page. Exits 77 (reported as skipped) without chromium.

usage: visualizerBrowserTest.py BUILD_DIR
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
CURVE = (0x1F, 0x5F, 0xBF)  # the size curve's colour
WIDTH, HEIGHT = 640, 400


def chromium_path():
    named = os.environ.get("CHROMIUM")
    if named:
        return named
    for name in ("chromium", "chromium-browser"):
        found = shutil.which(name)
        if found:
            return found
    return None


def png_pixels(data):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG without interlacing."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"unexpected PNG form {header}"
    channels = 3 if colour == 2 else 4
    raw, stride, rows, previous = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def main():
    build = sys.argv[1]
    browser = chromium_path()
    if browser is None:
        print("skipped: no chromium on PATH and CHROMIUM not set")
        return SKIPPED
    with tempfile.TemporaryDirectory() as folder:
        stream = subprocess.run([os.path.join(build, "generator"), "300", "40", "seed"], check=True,
                                capture_output=True).stdout
        picture = os.path.join(folder, "picture.svg")
        subprocess.run([os.path.join(build, "visualizer"), "--title", "generator 300 40 seed", "--pool-bound", "40",
                        "--out", picture], input=stream, check=True)
        shot = os.path.join(folder, "shot.png")
        command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   f"--user-data-dir={os.path.join(folder, 'profile')}", f"--window-size={WIDTH},{HEIGHT}",
                   f"--screenshot={shot}", "file://" + picture]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium refuses to run as root inside its sandbox
        subprocess.run(command, check=True, capture_output=True, timeout=120)
        with open(shot, "rb") as taken:
            width, height, rows = png_pixels(taken.read())
    assert (width, height) == (WIDTH, HEIGHT), f"a {width}x{height} screenshot"
    near = lambda pixel, colour: all(abs(a - b) <= 24 for a, b in zip(pixel, colour))
    curve = sum(near(pixel, CURVE) for row in rows for pixel in row)
    colours = {pixel for row in rows for pixel in row}
    assert curve >= 200, f"only {curve} pixels of the curve's colour"
    assert len(colours) >= 8, f"only {len(colours)} colours: a blank page"
    # The curve lies in the size panel (y 60..262 of the picture's 400), not elsewhere.
    curve_rows = [y for y, row in enumerate(rows) if any(near(pixel, CURVE) for pixel in row)]
    assert 50 <= min(curve_rows) and max(curve_rows) <= 270, f"the curve spans rows {min(curve_rows)}..{max(curve_rows)}"
    print(f"rendered: {curve} pixels of the curve, {len(colours)} colours")
    return 0


if __name__ == "__main__":
    sys.exit(main())
