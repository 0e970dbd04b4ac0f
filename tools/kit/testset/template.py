"""stress's templates: a generator line with places, [a..b] for a random integer in that range
and @ for a random seed word, and the steps that make a filled line smaller."""

import random
import re
import string
from typing import Iterator, Union

from kit.testset.script import forbidden_character

PLACE = re.compile(r"\[(-?[0-9]+)\.\.(-?[0-9]+)\]|@")
WORD_LETTERS = string.ascii_lowercase + string.digits
WORD_LENGTHS = (1, 8)
INT_RANGE = (-(2**31), 2**31 - 1)  # what the generator's numeric arguments hold

Value = Union[int, str]  # what fills a place: a number or a seed word


class TemplateError(ValueError):
    pass


class Template:
    """The words of a template line with their places: [lo, hi] for a number, None for a word."""

    def __init__(self, text: str) -> None:
        if forbidden_character(text) is not None:
            raise TemplateError("the template holds a quote or a control character; a generator line is plain words")
        self.words = text.split()
        if not self.words:
            raise TemplateError("the template is empty")
        self.places: list[tuple[int, int, int, tuple[int, int] | None]] = []  # (word, start, end, bounds)
        for index, word in enumerate(self.words):
            for match in PLACE.finditer(word):
                bounds = None
                if match.group(0) != "@":
                    bounds = int(match.group(1)), int(match.group(2))
                    if bounds[0] > bounds[1]:
                        raise TemplateError(f"the template's range {match.group(0)} is empty")
                    if bounds[0] < INT_RANGE[0] or bounds[1] > INT_RANGE[1]:
                        raise TemplateError(
                            f"the template's range {match.group(0)} leaves the int range {INT_RANGE[0]}..{INT_RANGE[1]}"
                        )
                self.places.append((index, match.start(), match.end(), bounds))
            rest = PLACE.sub("", word)
            if "[" in rest or "]" in rest:
                raise TemplateError(f"the template's word {word!r} holds a bracket that is not a range [a..b]")

    def draw(self, source: random.Random) -> list[Value]:
        return [
            source.randint(*bounds)
            if bounds
            else "".join(source.choice(WORD_LETTERS) for _ in range(source.randint(*WORD_LENGTHS)))
            for _, _, _, bounds in self.places
        ]

    def line(self, values: list[Value]) -> list[str]:
        words = list(self.words)
        # Right to left, so that the earlier places of a word keep their offsets.
        for (index, start, end, _), value in sorted(zip(self.places, values), key=lambda p: (p[0][0], -p[0][1])):
            words[index] = words[index][:start] + str(value) + words[index][end:]
        return words

    def smaller(self, values: list[Value]) -> Iterator[list[Value]]:
        """Lines one step smaller than values: numbers towards their lower bound first, then
        seed words shortened; the most ambitious step of each place first."""
        for position, (_, _, _, bounds) in enumerate(self.places):
            if bounds:
                value, low = int(values[position]), bounds[0]
                steps = {low, low + 1, low + 2, low + (value - low) // 4, low + (value - low) // 2, value - 1}
                for candidate in sorted(steps):
                    if low <= candidate < value:  # a step never leaves the template's range
                        yield values[:position] + [candidate] + values[position + 1 :]
        for position, (_, _, _, bounds) in enumerate(self.places):
            word = str(values[position]) if not bounds else ""
            for length in range(1, len(word)):
                yield values[:position] + [word[:length]] + values[position + 1 :]
            if len(word) > 1:
                for cut in range(len(word)):
                    yield values[:position] + [word[:cut] + word[cut + 1 :]] + values[position + 1 :]
