# The reference in Python 3: a set; "in" adds, every other command word removes; sorted at the end.
# The stream is read a line at a time, so memory holds the set and one line, whatever the test's size.
import sys


def main() -> None:
    lines = sys.stdin.buffer
    present = set()
    for _ in range(int(lines.readline())):
        word, count = lines.readline().split()
        values = map(int, lines.readline().split()) if int(count) else ()
        if word == b"in":
            present.update(values)
        else:
            present.difference_update(values)
    out = [str(len(present)), "\n", " ".join(map(str, sorted(present)))]
    if present:
        out.append(" ")
    sys.stdout.write("".join(out) + "\n")


main()
