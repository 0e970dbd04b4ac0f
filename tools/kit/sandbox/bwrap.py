"""The bubblewrap command lines: what a run and a compile see of the machine, and as whom they run."""

from __future__ import annotations

import glob
import os
import shutil

from kit.sandbox.limits import CannotStart

WORK = "/work"  # the run's working folder inside the sandbox
SOLUTION_FOLDER = "/solution"
INIT = "/run-init"  # the run's init inside the sandbox
SYSTEM = ("/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32")
LOADER_FILES = ("/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d", "/etc/alternatives")
# The JDK's configuration, which its files in /usr link to: a JVM (or javac) starts only with it.
RUNTIME_FILES = tuple(sorted(glob.glob("/etc/java-*-openjdk")))
NOBODY = "65534"
PAGE = os.sysconf("SC_PAGE_SIZE")
SEALED = ["--remount-ro", "/dev", "--remount-ro", "/"]  # after the last file is placed


def _system_view() -> list[str]:
    args = ["--ro-bind", "/usr", "/usr"]
    for path in SYSTEM[1:]:
        if os.path.islink(path):
            args += ["--symlink", os.readlink(path), path]
        elif os.path.isdir(path):
            args += ["--ro-bind", path, path]
    for path in LOADER_FILES + RUNTIME_FILES:
        args += ["--ro-bind-try", path, path]
    return args


def in_system_view(path: str) -> bool:
    real = os.path.realpath(path)
    return any(real == folder or real.startswith(folder + "/") for folder in SYSTEM)


def as_user(uid: int | None) -> list[str]:
    """What runs a program as uid (setpriv), or nothing for None."""
    if uid is None:
        return []
    setpriv = shutil.which("setpriv")
    if setpriv is None:
        raise CannotStart("setpriv (util-linux) is not installed")
    return [setpriv, f"--reuid={uid}", f"--regid={uid}", "--clear-groups", "--"]


def as_nobody() -> list[str]:
    """What runs a program as nobody when the tool is root, else nothing."""
    return as_user(int(NOBODY) if os.geteuid() == 0 else None)


def _namespaces() -> list[str]:
    bwrap = shutil.which("bwrap")
    if bwrap is None:
        raise CannotStart("bwrap is not installed (Debian package bubblewrap)")
    return [
        bwrap,
        "--unshare-all",
        "--unshare-user",
        "--die-with-parent",
        "--new-session",
        "--hostname",
        "sandbox",
        *_system_view(),
        "--proc",
        "/proc",
        "--dev",
        "/dev",
    ]


def compile_prefix(write_bytes: int, work: str | None = None) -> list[str]:
    """The compile sandbox up to the program it runs; as nobody when the tool is root. Its working
    folder /work is a tmpfs, or the host's folder work where one is given (which nobody must reach)."""
    size = str(max(write_bytes, PAGE))
    return [
        *as_nobody(),
        *_namespaces(),
        "--disable-userns",
        "--size",
        size,
        "--tmpfs",
        "/tmp",
        *(["--bind", work, WORK] if work else ["--size", size, "--tmpfs", WORK]),
        "--chdir",
        WORK,
    ]


def run_prefix(uid: int | None, info_fd: int, program_fd: int, inside: str, init_fd: int) -> list[str]:
    """A run's sandbox up to its init's arguments: bwrap tells the namespace's init on info_fd, and
    places the program (copied from program_fd) as inside and the init (from init_fd), read-only;
    the init mounts /work and /tmp and refuses new namespaces."""
    return [
        *as_user(uid),
        *_namespaces(),
        "--dir",
        "/tmp",
        "--dir",
        WORK,
        "--chdir",
        WORK,
        "--info-fd",
        str(info_fd),
        "--as-pid-1",
        "--perms",
        "0555",
        "--ro-bind-data",
        str(program_fd),
        inside,
        "--perms",
        "0555",
        "--ro-bind-data",
        str(init_fd),
        INIT,
        *SEALED,
        INIT,
    ]
