"""Streaming HTML tag rewriting: change the tags you mean to change, copy everything else.

    import quillkit

    def to_cdn(tag):
        if tag.name == "img" and "src" in tag:
            tag["src"] = "https://cdn.example.org/" + tag["src"].lstrip("/")

    page = quillkit.rewrite(page, to_cdn)

rewrite() takes str or bytes and gives back the same; rewrite_file() and rewrite_stream()
stream from a file to a file. links() and values() hand out attribute values. The pass runs
in C++ and gives up the interpreter lock while it runs (with a handler, between its calls).
"""

from ._quillkit import (
    ParseError,
    SelectorError,
    Tag,
    __version__,
    rewrite,
    rewrite_file,
    rewrite_stream,
)
from ._quillkit import _Selector
from ._quillkit import values as _values

__all__ = [
    "ParseError",
    "Selector",
    "SelectorError",
    "Tag",
    "links",
    "rewrite",
    "rewrite_file",
    "rewrite_stream",
    "values",
]

_LIMIT = 16 << 20


def values(html, param, *, decode=False, syntax="html", max_line_length=_LIMIT,
           max_tag_length=_LIMIT):
    """Yields the value of every attribute that param names, in document order.

    param is "TAG.ATTR" ("img.src"; TAG may be "*" for any tag); names are compared without
    regard to ASCII case. html is str or bytes; the values are str (bytes that are not UTF-8
    as lone surrogates), without their quotes, raw as written ("a&amp;b") unless decode is
    true: then as a browser reads an attribute value ("a&b"; "?a=1&region=7" stays as it is,
    as a query string; CR LF and CR as LF, a 0 byte as U+FFFD).

    The document is read when values() is called, so its errors (ParseError, a bad TAG.ATTR) are
    raised then; the generator hands out what it found.
    """
    if not isinstance(param, str):
        raise TypeError(f"param must be str, not {type(param).__name__}")
    tag, dot, attr = param.partition(".")
    if not dot or not tag or not attr:
        raise ValueError(f"param must be TAG.ATTR (such as 'img.src' or '*.style'), not {param!r}")
    found = _values(html, tag, attr, decode=bool(decode), syntax=syntax,
                    max_line_length=max_line_length, max_tag_length=max_tag_length)
    return _texts(found)


def links(html, *, decode=False, syntax="html", max_line_length=_LIMIT,
          max_tag_length=_LIMIT):
    """Yields the target of every link (the href of each a tag), as values(html, "a.href")."""
    return values(html, "a.href", decode=decode, syntax=syntax,
                  max_line_length=max_line_length, max_tag_length=max_tag_length)


class Selector:
    """A CSS compound selector, or a list of them, matched against one tag.

    Type (img, *), #id, .class, [attr], [attr=v], ~=, |=, ^=, $=, *= (with the "i" or "s" flag),
    :not(...) and lists with ",": Selector("img[src^=http], a.external"). No combinators: a
    rewriter sees one tag at a time and builds no tree, so "div img" raises SelectorError, as
    any selector that does not parse does (naming the position). Tags match as a browser's
    querySelector matches elements: names in any ASCII case, values exactly except with "i",
    for the attributes HTML compares in any case (type, rel, target, lang, ...) unless "s" is
    given, and for #id and .class in a quirks-mode document; values as the DOM holds them,
    character references decoded; an end tag matches nothing.
    """

    __slots__ = ("_core",)

    def __init__(self, selector):
        self._core = _Selector(selector)

    def matches(self, tag):
        """Whether tag (a Tag, during its on_tag call) matches the selector."""
        return self._core.matches(tag)

    @property
    def text(self):
        """The selector's text."""
        return self._core.text

    def __repr__(self):
        return f"Selector({self._core.text!r})"


def _texts(found):
    for value in found:
        yield value.decode("utf-8", "surrogateescape")
