"""Errors: ParseError with its line, the handler's own exception unchanged, bad arguments."""

import traceback

import pytest

import quillkit
from support import rewrite


@pytest.mark.parametrize("syntax", ["html", "simple"])
@pytest.mark.parametrize("html, limit, line", [
    ("short\n" + "x" * 20 + "\n", 10, 2),
    ("a\nb\nc\n<a title='" + "y" * 30 + "'>", 16, 4),
    (b"\n" * 5 + b"z" * 100, 50, 6),
])
def test_a_line_too_long_is_a_parse_error_naming_it(syntax, html, limit, line):
    with pytest.raises(quillkit.ParseError) as caught:
        rewrite(html, syntax=syntax, max_line_length=limit)
    assert caught.value.line == line
    assert str(caught.value) == f"Line too long on line {line}"
    assert isinstance(caught.value, ValueError)


def test_the_limit_is_the_longest_line_with_its_line_feed():
    assert rewrite("x" * 9 + "\n", max_line_length=10) == "x" * 9 + "\n"
    with pytest.raises(quillkit.ParseError):
        rewrite("x" * 10 + "\n", max_line_length=10)


class HandlerFault(Exception):
    pass


def failing_handler(tag):
    if tag.name == "b":
        raise HandlerFault("from the handler", tag.name)


def test_the_handler_exception_passes_through_with_its_traceback():
    with pytest.raises(HandlerFault) as caught:
        rewrite("<a><b><c>", failing_handler)
    assert caught.value.args == ("from the handler", "b")
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert frames[-1] == "failing_handler"


def test_the_pass_ends_at_the_handler_exception():
    seen = []

    def on_tag(tag):
        seen.append(tag.name)
        failing_handler(tag)

    with pytest.raises(HandlerFault):
        rewrite("<a><b><c>", on_tag)
    assert seen == ["a", "b"]


@pytest.mark.parametrize("exception", [KeyboardInterrupt, SystemExit, StopIteration, MemoryError])
def test_every_kind_of_exception_passes(exception):
    def on_tag(tag):
        raise exception()

    with pytest.raises(exception):
        rewrite("<a>", on_tag)


def test_a_key_error_of_the_handler_is_its_own():
    def on_tag(tag):
        del tag["absent"]

    with pytest.raises(KeyError, match="absent"):
        rewrite("<a x=1>", on_tag)


def test_the_module_works_after_a_failure():
    for _ in range(3):
        with pytest.raises(HandlerFault):
            rewrite("<b>", failing_handler)
        assert rewrite("<A>") == "<a>"


# (arguments, the exception, a part of its message)
BAD_ARGUMENTS = [
    ({"html": 12}, TypeError, "html must be str or bytes, not int"),
    ({"html": None}, TypeError, "not NoneType"),
    ({"syntax": "xml"}, ValueError, "syntax must be 'html' or 'simple', not 'xml'"),
    ({"max_line_length": 0}, ValueError, "max_line_length must be from 1"),
    ({"max_line_length": 1 << 31}, ValueError, "max_line_length"),
    ({"max_tag_length": -1}, ValueError, "max_tag_length must be from 0"),
    ({"on_tag": "not callable"}, TypeError, "on_tag must be callable"),
    ({"keep_source": "yes"}, TypeError, ""),
    # A lone surrogate that stands for no byte has no bytes to rewrite.
    ({"html": "<a>\ud800"}, UnicodeEncodeError, "surrogates not allowed"),
]


@pytest.mark.parametrize("arguments, error, message", BAD_ARGUMENTS)
def test_bad_arguments(arguments, error, message):
    arguments = {"html": "<a>", **arguments}
    with pytest.raises(error, match=message):
        rewrite(**arguments)


def test_keyword_settings_are_keyword_only():
    with pytest.raises(TypeError):
        quillkit.rewrite("<a>", None, "html")


@pytest.mark.parametrize("html", [
    # An inline SVG sprite: the tree must see each path's "/" though no handler reads the tags.
    "<svg>" + '<path d="M0 0h1"/>\n' * 5000 + "</svg><p>x</p>",
    "<div>\n" * 40000,
    "<p><b><i><u><s><em>x</p>y\n" * 2000,
])
def test_pages_browsers_render_deep_are_not_refused(html):
    assert quillkit.rewrite(html) == html
