"""The exec wrapper through which the runner starts a program under limits.

    python3 -I -S limitexec.py FD CPU_SOFT CPU_HARD ADDRESS_SPACE FILE_SIZE STACK_SOFT STACK_HARD -- COMMAND...

It sets the limits on itself and execs COMMAND, which keeps them and the process id. The
limits are set here, in a program of its own, because a `preexec_fn` may deadlock the child of
a tool whose other threads hold locks. When the exec fails, the reason goes to FD, which the
exec closes otherwise, so that the runner tells "cannot start" from the program's own exit.
"""

import os
import resource
import sys


def main(arguments: list[str]) -> None:
    fd, cpu_soft, cpu_hard, address_space, file_size, stack_soft, stack_hard = (int(a) for a in arguments[:7])
    command = arguments[8:]
    resource.setrlimit(resource.RLIMIT_CPU, (cpu_soft, cpu_hard))
    resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    resource.setrlimit(resource.RLIMIT_STACK, (stack_soft, stack_hard))
    os.set_inheritable(fd, False)
    try:
        os.execv(command[0], command)
    except OSError as problem:
        os.write(fd, (problem.strerror or str(problem)).encode())
    os._exit(127)


if __name__ == "__main__":
    main(sys.argv[1:])
