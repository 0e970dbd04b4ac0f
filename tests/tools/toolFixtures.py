"""What the tool tests share: the build under test, the tools, fixture programs and test sets."""
import concurrent.futures
import os
import shutil
import signal
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("KIT_BUILD", os.path.join(ROOT, "build"))
TOOLS = os.path.join(ROOT, "tools")
SUBMISSIONS = os.path.join(ROOT, "submissions")
FIXTURES = os.path.join(HERE, "fixtures")
# How long a test waits for a tool to show that it reached a point: generous, for a busy machine.
SIGN_WAIT = 120.0


def run_tool(name, *args, **options):
    return subprocess.run(
        [os.path.join(TOOLS, name), *args],
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=120,
        **options,
    )


def compile_all(sources, folder):
    """Compiles {name: (source, extra g++ flags)} into folder/name, all at once; the paths."""
    os.makedirs(folder, exist_ok=True)

    def build(item):
        name, (source, flags) = item
        path = os.path.join(folder, name)
        subprocess.run(["g++", "-O2", "-std=c++17", *flags, "-o", path, source], check=True)
        return name, path

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return dict(pool.map(build, sources.items()))


def script(path, text):
    with open(path, "w") as out:
        out.write("#!/bin/sh\n" + text + "\n")
    os.chmod(path, 0o755)
    return path


def make_tests(lines, folder):
    """A test set made by make-tests from generator lines."""
    script_path = folder + ".script"
    with open(script_path, "w") as out:
        out.write("\n".join(lines) + "\n")
    done = run_tool("make-tests", "--bin", BUILD, script_path, folder)
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    return folder


def place(program, folder):
    """A copy of program in folder, which names the verdict it is expected to get."""
    os.makedirs(folder, exist_ok=True)
    return shutil.copy(program, folder)


def marked(mark: str) -> list[int]:
    """Processes whose command line holds mark."""
    found = []
    for name in os.listdir("/proc"):
        try:
            with open(f"/proc/{name}/cmdline", "rb") as cmdline:
                if mark.encode() in cmdline.read():
                    found.append(int(name))
        except (OSError, ValueError):
            continue
    return found


def compiling(mark: str) -> bool:
    """Whether a compiler proper runs on a source whose path holds mark."""
    for pid in marked(mark):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"cc1plus" in cmdline.read():
                    return True
        except OSError:
            continue
    return False


def wait_for(sign, process=None, seconds=SIGN_WAIT):
    """Polls sign() until it holds, process (if given) has ended, or seconds have passed; what
    sign() last gave, so that a test asserts it. A test waits for a sign, never for a time."""
    deadline = time.monotonic() + seconds
    while True:
        found = sign()
        if found or (process is not None and process.poll() is not None) or time.monotonic() > deadline:
            return found
        time.sleep(0.02)


def interrupted(name, *args, sign):
    """A tool of tools/ stopped by Ctrl-C once sign() holds: its exit status and standard error
    (None, None where the sign never came and the tool was killed)."""
    tool = subprocess.Popen(
        [os.path.join(TOOLS, name), *args],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    )
    if not wait_for(sign, tool):
        tool.kill()
        tool.communicate()
        return None, None
    tool.send_signal(signal.SIGINT)
    _, err = tool.communicate(timeout=SIGN_WAIT)
    return tool.returncode, err
