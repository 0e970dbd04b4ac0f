"""What the kit's tools share: one style of errors, output, progress and program runs.

Every tool reports an error as one line "TOOL: message" on standard error and exits with a
documented status; no traceback reaches the user. Programs run in process groups of their
own, so that a signal or a time-out ends them with everything they started.

The pieces, for a tool that writes a folder (make-tests is the example):
- `on_signals()` first; SIGINT, SIGTERM and SIGHUP then end the programs started through
  `run_program` and raise `Interrupted` in the main thread; exit with `exit_status_for`.
- `parallel(items, jobs, work)` runs work on threads; the first failure ends the others.
- `lock_folder(path)` so that a second run on the folder stops at once;
- build into a staging folder on the same file system, then `commit_files` moves the files in
  with the signals held (`held_signals`), so a signal never leaves half a change;
- `file_digest` for the sizes and sha-256 a manifest records.
"""
import contextlib
import fcntl
import hashlib
import os
import queue
import signal
import subprocess
import sys
import threading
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


# Process groups of the programs running now, so that a signal to the tool ends them too. Once
# `stopping` is set no program starts; the lock makes "started" and "stopping" one decision.
running_groups = set()
stopping = threading.Event()
_groups_lock = threading.RLock()  # re-entrant: the signal handler may run inside run_program
_signal_number = None  # the signal that is stopping the tool, once one came


class Stopped(Exception):
    """A program was not started, or was ended, because the tool is stopping."""


def _kill_group(group):
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass  # gone already


def stop_running_programs():
    stopping.set()
    with _groups_lock:
        for group in list(running_groups):
            _kill_group(group)


class Interrupted(BaseException):
    """SIGINT, SIGTERM or SIGHUP arrived; raised in the main thread."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


_held = 0


STOP_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def _interrupt(number, _frame):
    global _signal_number
    if _signal_number is not None:
        return  # already stopping: the clean-up must not be cut short
    _signal_number = number
    stop_running_programs()
    if not _held:
        raise Interrupted(number)


def on_signals(handler=None):
    """SIGINT, SIGTERM and SIGHUP end the running programs and raise Interrupted in the main
    thread (once: later signals are ignored while the tool cleans up); inside `held_signals()`
    the raise waits for its end. `exit_status_for(signal)` gives the status to exit with."""
    for number in STOP_SIGNALS:
        signal.signal(number, _interrupt if handler is None else handler)


def run_tool(main):
    """Runs a tool's main. Once it has returned or exited, a signal only ends the process, as it
    would any program's: the tool's work is over, and a handler raising while the interpreter
    shuts down would print a traceback instead."""
    late = None
    try:
        main()
    except Interrupted as stopped:  # after main's own handling, so its work was done
        late = stopped.number
    finally:
        for number in STOP_SIGNALS:
            signal.signal(number, signal.SIG_DFL)
    if late is not None:
        os.kill(os.getpid(), late)


@contextlib.contextmanager
def held_signals():
    """A step that must be whole (a commit, a clean-up): a signal inside it is acted on at its end."""
    global _held
    _held += 1
    try:
        yield
    finally:
        _held -= 1
        if not _held and _signal_number is not None:
            raise Interrupted(_signal_number)


def exit_status_for(number):
    return 128 + number


def run_program(command, stdin=None, stdout=None, timeout=None, preexec=None):
    """Runs command in a process group of its own with the given file objects (None: the null
    device for stdin, a pipe for stdout) and standard error captured.
    Returns (returncode or None on time-out, stdout bytes or None, stderr bytes, seconds).
    Raises Stopped instead once the tool is stopping."""
    def start():
        os.setpgrp()
        if preexec:
            preexec()

    # A preexec function can deadlock the child while other threads run; Python 3.11 makes the
    # group without one.
    group = {"process_group": 0} if sys.version_info >= (3, 11) and not preexec else {"preexec_fn": start}
    if stopping.is_set():
        raise Stopped()
    null_in = open(os.devnull, "rb") if stdin is None else None
    started = time.monotonic()
    try:
        # Popen returns once the program runs, so its process group exists from here on.
        process = subprocess.Popen(command, stdin=stdin or null_in,
                                   stdout=stdout if stdout is not None else subprocess.PIPE,
                                   stderr=subprocess.PIPE, **group)
    finally:
        if null_in:
            null_in.close()
    try:
        with _groups_lock:
            running_groups.add(process.pid)
            if stopping.is_set():
                _kill_group(process.pid)
        try:
            out, err = process.communicate(timeout=timeout)
            returncode = process.returncode
        except subprocess.TimeoutExpired:
            _kill_group(process.pid)
            out, err = process.communicate()
            returncode = None
    finally:
        with _groups_lock:
            running_groups.discard(process.pid)
        _kill_group(process.pid)  # anything it left behind in its group
        process.wait()
    if stopping.is_set() and (returncode is None or returncode < 0):
        raise Stopped()
    return returncode, out, err, time.monotonic() - started


def parallel(items, jobs, work, done=None):
    """work(item) for every item on up to `jobs` threads; returns the results in the items'
    order. done(count) is called in the main thread as items finish (for progress).
    The first exception of a work call stops the run: the programs running are ended, no item
    starts after it, and it is raised here as ItemFailed(item, exception). Interrupted in the
    main thread does the same and propagates once the threads have ended."""
    results = [None] * len(items)
    order = iter(range(len(items)))
    lock = threading.Lock()
    finished = queue.Queue()
    failure = []

    def worker():
        while True:
            with lock:
                index = None if failure else next(order, None)
            if index is None:
                return
            try:
                results[index] = work(items[index])
            except Stopped:
                return
            except BaseException as problem:  # SystemExit too: the main thread must hear of it
                with lock:
                    failure.append(ItemFailed(items[index], problem))
                stop_running_programs()
                finished.put(index)
                return
            finished.put(index)

    threads = [threading.Thread(target=worker, daemon=True) for _ in range(min(jobs, len(items)))]
    for thread in threads:
        thread.start()
    try:
        count = 0
        while count < len(items) and not failure:
            finished.get()
            count += 1
            if done and not failure:
                done(count)
    finally:
        with lock:
            failure.append(None)  # nothing new starts
        for thread in threads:
            thread.join()
    if failure[0] is not None:
        if _signal_number is None:
            stopping.clear()  # the failure ended this run's programs; later runs may start
        if not isinstance(failure[0].problem, Exception):
            raise failure[0].problem
        raise failure[0]
    return results


class ItemFailed(Exception):
    def __init__(self, item, problem):
        super().__init__(item, problem)
        self.item, self.problem = item, problem


def lock_folder(path, shared=False):
    """Locks the folder for this process (flock, released at exit), so that a second run on it
    stops at once; shared for a run that only reads it. Returns the descriptor."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as problem:
        fail(f"cannot open the folder {shown(path)}: {problem.strerror}")
    try:
        fcntl.flock(fd, (fcntl.LOCK_SH if shared else fcntl.LOCK_EX) | fcntl.LOCK_NB)
    except BlockingIOError:
        os.close(fd)
        fail(f"{shown(path)} is in use by another run; try again once it has ended")
    try:
        same = os.path.samestat(os.fstat(fd), os.stat(path))
    except OSError:
        same = False
    if not same:
        fail(f"{shown(path)} was moved or removed while being opened")
    return fd


def file_digest(path):
    """(size, sha-256 hex) of a file."""
    digest, size = hashlib.sha256(), 0
    with open(path, "rb") as source:
        while block := source.read(1 << 20):
            digest.update(block)
            size += len(block)
    return size, digest.hexdigest()


def commit_files(folder, staging, names, removed=(), last=None):
    """Moves the staged files into folder and removes the `removed` ones, then moves `last`
    (a manifest, written last so that it only ever describes finished files), all with the
    signals held: a SIGINT or SIGTERM cannot split the change. Files and staging share one
    file system (staging inside or beside folder), so every move is a rename."""
    with held_signals():
        for name in names:
            os.replace(os.path.join(staging, name), os.path.join(folder, name))
        for name in removed:
            try:
                os.remove(os.path.join(folder, name))
            except FileNotFoundError:
                pass
        if last:
            os.replace(os.path.join(staging, last), os.path.join(folder, last))


def first_line(data):
    lines = (data or b"").decode("utf-8", "replace").strip().splitlines()
    return shown(lines[0]) if lines else ""


class StepFailed(Exception):
    """Making a test failed; the message says why ("generator exited with status 3: ...")."""


def _run_step(what, command, stdin, stdout, timeout):
    try:
        returncode, _, err, _ = run_program(command, stdin=stdin, stdout=stdout, timeout=timeout)
    except OSError as problem:
        raise StepFailed(f"{what} cannot be started: {problem.strerror}")
    if returncode is None:
        raise StepFailed(f"{what} ran longer than {timeout:g} s (--timeout)")
    if returncode != 0:
        message = first_line(err)
        raise StepFailed(f"{what} {status_text(returncode)}" + (f": {message}" if message else ""))


def make_test(programs, args, stream_path, answer_path, timeout=None):
    """One test from a generator line, as every tool makes it: the generator's stream into
    stream_path, checked by the validator with the line's bounds, the solver's answer into
    answer_path. Raises StepFailed naming the program that failed."""
    with open(stream_path, "wb") as stream:
        _run_step("generator", [programs["generator"], *args], None, stream, timeout)
    with open(stream_path, "rb") as stream, open(os.devnull, "wb") as null:
        _run_step("validator", [programs["validator"], *validator_args(args)], stream, null, timeout)
    with open(stream_path, "rb") as stream, open(answer_path, "wb") as answer:
        _run_step("solver", [programs["solver"]], stream, answer, timeout)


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


def default_bounds():
    """The generator's bounds for a line without arguments, read from the one place they are
    written, stream/streamFormat.h."""
    import re

    with open(os.path.join(project_root, "stream", "streamFormat.h"), encoding="utf-8") as header:
        text = header.read()
    return tuple(int(re.search(rf"{name} = (\d+);", text).group(1)) for name in ("defaultCommandBound", "defaultPoolBound"))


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


def _positive(convert, kind, rule):
    """An argparse type: `convert` of the text, finite and above 0."""

    def check(text):
        import argparse

        try:
            value = convert(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"not {kind}: {text!r}")
        if not 0 < value < float("inf"):  # also refuses nan
            raise argparse.ArgumentTypeError(f"{rule}: {text}")
        return value

    return check


positive_int = _positive(int, "a whole number", "must be at least 1")
positive_float = _positive(float, "a number", "must be above 0")


def parser(description):
    """An argparse parser whose errors are one "TOOL: ..." line and exit status 2."""
    import argparse

    class Parser(argparse.ArgumentParser):
        def error(self, message):
            self.print_usage(sys.stderr)
            fail(message, USAGE)

    return Parser(prog=tool, description=description)
