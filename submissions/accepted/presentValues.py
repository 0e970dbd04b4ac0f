# The reference in Python 3: a set; "in" adds, every other command word removes; sorted at the end.
import sys


def main() -> None:
    words = sys.stdin.buffer.read().split()
    present = set()
    at = 1
    for _ in range(int(words[0])):
        word, count = words[at], int(words[at + 1])
        values = words[at + 2 : at + 2 + count]
        at += 2 + count
        if word == b"in":
            present.update(map(int, values))
        else:
            present.difference_update(map(int, values))
    out = [str(len(present)), "\n", " ".join(map(str, sorted(present)))]
    if present:
        out.append(" ")
    sys.stdout.write("".join(out) + "\n")


main()
