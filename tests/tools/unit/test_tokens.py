"""The token comparison of an output with its answer, read in chunks."""

import hashlib
import io
import tracemalloc

import pytest

from kit.judging.tokens import HEAD, LongToken, batches, first_difference

CASES = [
    (b"2\n1 2 ", b"2 1 2", None),  # white space of any kind separates tokens
    (b"2\n1 2 ", b"2\n1 3 ", 'token 3: expected "2", found "3"'),
    (b"2\n1 2 ", b"2\n1", 'the output ends after 2 tokens; token 3 should be "2"'),
    (b"1\n5 ", b"1\n5 6 7", '2 tokens after the answer\'s 2, the first "6"'),
    (b"0\n", b"", 'the output ends after 0 tokens; token 1 should be "0"'),
    (b"", b"  \n", None),
    (b"1", b"\xff\x01", 'token 1: expected "1", found "\\xFF\\x01"'),
    (b"1", b"7" * 41, 'token 1: expected "1", found "' + "7" * 40 + '"...'),
    (b"1", b"7" * 40, 'token 1: expected "1", found "' + "7" * 40 + '"'),
    (b"12 345 6", b"12 3456", 'token 2: expected "345", found "3456"'),
    (b"12 3456", b"12 345 6", 'token 2: expected "3456", found "345"'),
    (b"ab cd ef", b"ab cd ef\n\n", None),
]


@pytest.mark.parametrize("chunk", [1, 2, 3, 7, 1 << 18])
@pytest.mark.parametrize("expected, found, difference", CASES)
def test_first_difference_whatever_the_chunks(
    expected: bytes, found: bytes, difference: str | None, chunk: int
) -> None:
    assert first_difference(io.BytesIO(expected), io.BytesIO(found), chunk) == difference


@pytest.mark.parametrize("chunk", [1, 2, 5, 64])
def test_batches_give_every_token_whole(chunk: int) -> None:
    data = b" a bb\tccc\n" + b"d" * 100 + b"  e" + b"\n" * 9 + b"ff"
    tokens = [word for batch in batches(io.BytesIO(data), chunk) for word in batch]
    assert tokens == [compared(word, chunk) for word in data.split()]


def compared(word: bytes, chunk: int) -> bytes | LongToken:
    """A token as a comparison holds it: a long one by its length, digest and head."""
    return word if len(word) <= chunk else LongToken(len(word), hashlib.sha256(word).hexdigest(), word[:HEAD])


def test_a_flood_is_compared_a_chunk_at_a_time() -> None:
    # Read lazily: a batch holds no more than a chunk's tokens, so the comparison's memory stays bounded.
    flood = io.BytesIO(b"1 " * 100_000)
    sizes = [len(batch) for batch in batches(flood, 1000)]
    assert max(sizes) <= 500 and sum(sizes) == 100_000
    assert first_difference(io.BytesIO(b"1 1"), io.BytesIO(b"1 " * 100_000), 1000) == (
        '99998 tokens after the answer\'s 2, the first "1"'
    )


class Repeated:
    """A stream of one byte repeated, then a tail, made as it is read: no copy of it is held."""

    def __init__(self, byte: bytes, count: int, tail: bytes = b"") -> None:
        self.byte, self.left, self.tail = byte, count, tail

    def read(self, size: int, /) -> bytes:
        if self.left == 0:
            data, self.tail = self.tail[:size], self.tail[size:]
            return data
        taken = min(size, self.left)
        self.left -= taken
        return self.byte * taken


@pytest.mark.parametrize(
    "found, difference",
    [
        (Repeated(b"7", 16 << 20), None),
        (Repeated(b"7", 16 << 20, b"8"), 'token 1: expected "' + "7" * 40 + '"..., found "' + "7" * 40 + '"...'),
        (Repeated(b"7", (16 << 20) - 1), 'token 1: expected "' + "7" * 40 + '"..., found "' + "7" * 40 + '"...'),
    ],
)
def test_a_token_of_16_mib_is_compared_in_a_few_chunks(found: Repeated, difference: str | None) -> None:
    tracemalloc.start()
    try:
        assert first_difference(Repeated(b"7", 16 << 20), found, 1 << 16) == difference
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20  # a few chunks of 64 KiB, not the token
