"""An output compared with its answer token by token, both read as streams: the memory a
comparison takes is a few chunks of each, whatever the output's size. A token longer than a chunk
is held as its length, its sha-256 and its first bytes, which are all that a comparison and its
message need of it."""

from __future__ import annotations

import dataclasses
import hashlib
import io
from typing import IO, Iterator, Protocol, Union

from kit.common.output import shown
from kit.common.streamformat import stream_limits

CHUNK = 1 << 18  # bytes read at a time: about 90,000 tokens of two bytes, a few MiB as a list
HEAD = 256  # the first bytes of a long token kept to show it


@dataclasses.dataclass(frozen=True)
class LongToken:
    """A token longer than a chunk: equal to another exactly when both hold the same bytes."""

    size: int
    sha256: str
    head: bytes


Token = Union[bytes, LongToken]


class _Growing:
    """A token read across chunks: its pieces while it is short, its length, digest and head once
    it is longer than a chunk."""

    def __init__(self, chunk: int) -> None:
        self.chunk = chunk
        self.pieces: list[bytes] = []
        self.size = 0
        self.digest: hashlib._Hash | None = None
        self.head = b""

    def add(self, piece: bytes) -> None:
        self.size += len(piece)
        if self.digest is None and self.size <= self.chunk:
            self.pieces.append(piece)
            return
        if self.digest is None:
            held = b"".join(self.pieces)
            self.digest, self.head, self.pieces = hashlib.sha256(held), held[:HEAD], []
        self.digest.update(piece)
        if len(self.head) < HEAD:
            self.head += piece[: HEAD - len(self.head)]

    def __bool__(self) -> bool:
        return self.size > 0

    def token(self) -> Token:
        if self.digest is None:
            return b"".join(self.pieces)
        return LongToken(self.size, self.digest.hexdigest(), self.head)


class Readable(Protocol):
    def read(self, size: int, /) -> bytes:
        ...


class Digested:
    """A file read through its sha-256: the digest of what was compared, so that a file changed
    between a check of its digest and the comparison cannot pass unseen."""

    def __init__(self, file: IO[bytes]) -> None:
        self.file = file
        self.sha256 = hashlib.sha256()

    def read(self, size: int, /) -> bytes:
        data = self.file.read(size)
        self.sha256.update(data)
        return data

    def hexdigest(self) -> str:
        """The digest of the whole file, read to its end."""
        while self.read(CHUNK):
            pass
        return self.sha256.hexdigest()


def batches(stream: Readable, chunk: int = CHUNK) -> Iterator[list[Token]]:
    """The stream's tokens (runs of bytes between ASCII white space), a chunk's worth at a time;
    a token that a chunk's end cuts is given whole in a later batch (as a LongToken once longer
    than a chunk)."""
    rest = _Growing(chunk)  # a token that goes on past the chunks read so far
    while data := stream.read(chunk):
        words: list[Token] = list(data.split())
        ends_inside = not data[-1:].isspace()
        if rest and not data[:1].isspace():  # the chunk goes on with the token cut before
            first = words[0]
            assert isinstance(first, bytes)
            rest.add(first)
            if len(words) == 1 and ends_inside:
                continue  # the whole chunk lies inside that token
            words[0] = rest.token()
            rest = _Growing(chunk)
        elif rest:
            words.insert(0, rest.token())
            rest = _Growing(chunk)
        if ends_inside:
            last = words.pop()
            assert isinstance(last, bytes)
            rest.add(last)
        if words:
            yield words
    if rest:
        yield [rest.token()]


class _Tokens:
    """One side of a comparison: its next tokens and how many came before them."""

    def __init__(self, stream: Readable, chunk: int) -> None:
        self.source = batches(stream, chunk)
        self.batch: list[Token] = []
        self.at = 0  # the next token's index in batch
        self.before = 0  # tokens of earlier batches

    def ready(self) -> int:
        """How many tokens are at hand; 0 once the stream has ended."""
        while self.at == len(self.batch):
            self.before += len(self.batch)
            next_batch = next(self.source, None)
            if next_batch is None:
                self.batch, self.at = [], 0
                return 0
            self.batch, self.at = next_batch, 0
        return len(self.batch) - self.at

    def index(self) -> int:
        return self.before + self.at

    def count_rest(self) -> int:
        """How many tokens are left, reading the stream to its end."""
        left = len(self.batch) - self.at
        for batch in self.source:
            left += len(batch)
        return left


def token(data: Token) -> str:
    """A token as a message shows it: quoted, cut as the C++ programs cut it."""
    longest = stream_limits().longest_shown_token
    head, size = (data, len(data)) if isinstance(data, bytes) else (data.head, data.size)
    text = shown(head[:longest].decode("utf-8", "surrogateescape"))
    return f'"{text}"' + ("..." if size > longest else "")


def first_difference(expected: Readable | bytes, found: Readable | bytes, chunk: int = CHUNK) -> str | None:
    """None when both hold the same tokens, otherwise where and how they differ."""
    want = _Tokens(io.BytesIO(expected) if isinstance(expected, bytes) else expected, chunk)
    got = _Tokens(io.BytesIO(found) if isinstance(found, bytes) else found, chunk)
    while True:
        count = min(want.ready(), got.ready())
        if count == 0:
            break
        a = want.batch[want.at : want.at + count]
        b = got.batch[got.at : got.at + count]
        if a != b:
            offset = next(i for i, (x, y) in enumerate(zip(a, b)) if x != y)
            return f"token {want.index() + offset + 1}: expected {token(a[offset])}, found {token(b[offset])}"
        want.at += count
        got.at += count
    if want.ready():
        ended = got.index()
        return f"the output ends after {ended} tokens; token {ended + 1} should be {token(want.batch[want.at])}"
    if got.ready():
        answer, first = want.index(), got.batch[got.at]
        return f"{got.count_rest()} tokens after the answer's {answer}, the first {token(first)}"
    return None
