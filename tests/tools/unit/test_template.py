"""stress's templates: their places, and the steps that shrink a failing line."""

import random

import pytest

from kit.testset.template import Template, TemplateError, Value


def test_a_line_fills_every_place_within_its_word() -> None:
    template = Template("[1..30] x[0..9]y@ @")
    assert template.line([12, 3, "ab", "c"]) == ["12", "x3yab", "c"]
    values = template.draw(random.Random("seed"))
    assert 1 <= int(values[0]) <= 30 and 0 <= int(values[1]) <= 9
    assert all(isinstance(word, str) and 1 <= len(word) <= 8 for word in values[2:])


def test_numbers_shrink_first_towards_their_lower_bound_the_largest_step_first() -> None:
    steps = list(Template("[1..30] [5..5]").smaller([21, 5]))
    assert steps == [[1, 5], [2, 5], [3, 5], [6, 5], [11, 5], [20, 5]]


def test_seed_words_shrink_after_numbers_by_prefix_then_by_one_letter_out() -> None:
    steps: list[list[Value]] = list(Template("[0..9] @").smaller([1, "abc"]))
    assert steps == [[0, "abc"], [1, "a"], [1, "ab"], [1, "bc"], [1, "ac"], [1, "ab"]]


@pytest.mark.parametrize(
    "text, values",
    [
        ("[3..9] @", [3, "a"]),
        ("[1000000..1000000] 1000000", [1000000]),
        ("[20..20] [8..9] @", [20, 8, "x"]),
    ],
)
def test_a_line_at_its_smallest_has_no_step(text: str, values: list[Value]) -> None:
    assert list(Template(text).smaller(values)) == []


@pytest.mark.parametrize(
    "text, message",
    [
        ("[5..1] 3", "the template's range [5..1] is empty"),
        ("[1..x] 3", "holds a bracket that is not a range"),
        ("  ", "the template is empty"),
        ("6 '2'", "holds a quote"),
        ("[0..2147483648] 1", "leaves the int range -2147483648..2147483647"),
        ("[-2147483649..0] 1", "leaves the int range"),
    ],
)
def test_templates_that_give_no_line(text: str, message: str) -> None:
    with pytest.raises(TemplateError, match=message.replace("[", r"\[").replace("]", r"\]").replace(".", r"\.")):
        Template(text)
