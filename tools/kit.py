"""What the kit's tools share: one style of errors, output, progress and program runs.

Every tool reports an error as one line "TOOL: message" on standard error and exits with a
documented status; no traceback reaches the user. Programs run in process groups of their
own, so that a signal or a time-out ends them with everything they started.
"""
import os
import signal
import subprocess
import sys
import time

# Exit statuses shared by the tools.
FAILED = 1  # the work failed: a line, a test or an expectation
USAGE = 2  # a wrong command line or an unusable file or folder
OUTPUT = 4  # standard output refused what the tool wrote

tool = os.path.basename(sys.argv[0]) if sys.argv and sys.argv[0] else "tool"
project_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
default_bin = os.path.join(project_root, "build")


def error(message):
    """One "TOOL: message" line on standard error."""
    try:
        print(f"{tool}: {message}", file=sys.stderr, flush=True)
    except (OSError, ValueError):
        pass


def fail(message, status=USAGE):
    error(message)
    sys.exit(status)


def shown(text):
    """Text as it may be printed anywhere: bytes that are not printable UTF-8 as \\xNN."""
    out = []
    for ch in text:
        code = ord(ch)
        if 0xDC80 <= code <= 0xDCFF:  # a byte that was not UTF-8 (surrogateescape)
            out.append(f"\\x{code - 0xDC00:02X}")
        elif code < 0x20 or code == 0x7F:
            out.append(f"\\x{code:02X}")
        else:
            out.append(ch)
    return "".join(out)


def emit(text=""):
    """A line on standard output; a closed pipe or a full disk ends the tool with status 4."""
    try:
        sys.stdout.buffer.write((text + "\n").encode("utf-8", "backslashreplace"))
        sys.stdout.flush()
    except (OSError, ValueError, AttributeError):
        error("cannot write to standard output")
        try:
            sys.stdout = None  # nothing more to flush at exit
        finally:
            os._exit(OUTPUT)


def finish_output():
    """Flushes standard output before a normal exit, with the same status 4 on failure."""
    try:
        if sys.stdout is not None:
            sys.stdout.flush()
    except (OSError, ValueError):
        error("cannot write to standard output")
        os._exit(OUTPUT)


_progress_shown = False


def progress(text):
    """A progress line that rewrites itself, on a terminal only."""
    global _progress_shown
    if sys.stderr is not None and sys.stderr.isatty():
        print(f"\r{text}\033[K", end="", file=sys.stderr, flush=True)
        _progress_shown = True


def end_progress():
    global _progress_shown
    if _progress_shown:
        print("\r\033[K", end="", file=sys.stderr, flush=True)
        _progress_shown = False


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


def status_text(returncode):
    """How a program ended, in words: "exited with status 3", "killed by SIGXFSZ"."""
    if returncode < 0:
        return f"killed by {signal_name(-returncode)}"
    return f"exited with status {returncode}"


# Process groups of the programs running now, so that a signal to the tool ends them too.
running_groups = set()


def stop_running_programs():
    for group in list(running_groups):
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass


class Interrupted(BaseException):
    """SIGINT or SIGTERM arrived; raised in the main thread."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def on_signals(handler=None):
    """SIGINT and SIGTERM raise Interrupted in the main thread after the running programs are
    ended; `exit_for(signal)` gives the status to exit with (130, 143)."""

    def raise_interrupted(number, _frame):
        stop_running_programs()
        raise Interrupted(number)

    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, handler or raise_interrupted)


def exit_status_for(number):
    return 128 + number


def run_program(command, stdin=None, stdout=None, timeout=None, preexec=None):
    """Runs command in a process group of its own with the given file objects (None: the null
    device for stdin, a pipe for stdout) and standard error captured.
    Returns (returncode or None on time-out, stdout bytes or None, stderr bytes, seconds)."""
    null_in = open(os.devnull, "rb") if stdin is None else None

    def start():
        os.setpgrp()
        if preexec:
            preexec()

    started = time.monotonic()
    process = subprocess.Popen(command, stdin=stdin or null_in,
                               stdout=stdout if stdout is not None else subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=start)
    running_groups.add(process.pid)
    try:
        out, err = process.communicate(timeout=timeout)
        returncode = process.returncode
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except OSError:
            pass
        out, err = process.communicate()
        returncode = None
    finally:
        running_groups.discard(process.pid)
        try:
            os.killpg(process.pid, signal.SIGKILL)  # anything it left behind in its group
        except OSError:
            pass
        if null_in:
            null_in.close()
    return returncode, out, err, time.monotonic() - started


def first_line(data):
    lines = (data or b"").decode("utf-8", "replace").strip().splitlines()
    return shown(lines[0]) if lines else ""


INT_MAX = 2147483647


def read_script(path):
    """(line number, arguments) for every test line of a script of generator argument lines.
    Blank lines and lines starting with "#" are skipped; arguments are plain words split on
    spaces and tabs. A line holding a carriage return, a quote or another control character is
    refused naming the line, since a shell or a judge's script would read it otherwise."""
    try:
        with open(path, "rb") as script:
            data = script.read()
    except OSError as problem:
        fail(f"cannot read {path}: {problem.strerror}")
    lines = []
    for number, raw in enumerate(data.split(b"\n"), 1):
        text = raw.decode("utf-8", "surrogateescape")
        words = [word for word in text.replace("\t", " ").split(" ") if word]
        if not words or words[0].startswith("#"):
            continue
        bad = next((ch for ch in text if ch in "\"'`" or (ord(ch) < 0x20 and ch != "\t") or ord(ch) == 0x7F), None)
        if bad is not None:
            what = "a carriage return" if bad == "\r" else "a quote" if bad in "\"'`" else f"the control character {shown(bad)}"
            fail(f"{path}: line {number} holds {what}; arguments are plain words separated by spaces or tabs")
        lines.append((number, words))
    return lines


def validator_args(args):
    """The validator's arguments for a generator line: none (its defaults are the generator's)
    for a line without arguments, the bounds the generator reads where they are plain decimal
    numbers, otherwise the largest, so that every rule that does not depend on them is checked."""
    if not args:
        return []
    if len(args) >= 2 and all(a.isascii() and a.isdigit() and int(a) <= INT_MAX for a in args[:2]):
        return args[:2]
    return [str(INT_MAX), str(INT_MAX)]


def find_programs(bin_dir, names):
    """The full paths of the built programs, or a usage failure naming the missing one."""
    if not bin_dir:
        fail("--bin names no folder")
    paths = {}
    for name in names:
        path = os.path.join(os.path.abspath(bin_dir), name)
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            fail(f"no {name} in {bin_dir} (build first, or name the folder with --bin)")
        paths[name] = path
    return paths


def positive_int(text):
    """For argparse: an int of at least 1."""
    import argparse

    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}")
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1: {value}")
    return value


def positive_float(text):
    import argparse

    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}")
    if not value > 0 or value != value or value == float("inf"):
        raise argparse.ArgumentTypeError(f"must be above 0: {text}")
    return value


def parser(description):
    """An argparse parser whose errors are one "TOOL: ..." line and exit status 2."""
    import argparse

    class Parser(argparse.ArgumentParser):
        def error(self, message):
            self.print_usage(sys.stderr)
            fail(message, USAGE)

    return Parser(prog=tool, description=description)
