"""Streaming HTML tag rewriting: change the tags you mean to change, copy everything else.

    import quillkit

    def to_cdn(tag):
        if tag.name == "img" and "src" in tag:
            tag["src"] = "https://cdn.example.org/" + tag["src"].lstrip("/")

    page = quillkit.rewrite(page, to_cdn)

rewrite() takes str or bytes and gives back the same; rewrite_file() and rewrite_stream()
stream from a file to a file; Rewriter takes a document in pieces (feed(), close()). links() and values() hand out attribute values. The pass runs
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
from ._quillkit import _Rewriter, _Selector
from ._quillkit import values as _values

__all__ = [
    "ParseError",
    "Rewriter",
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
           max_tag_length=_LIMIT, scripting=True):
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
                    max_line_length=max_line_length, max_tag_length=max_tag_length,
                    scripting=scripting)
    return _texts(found)


def links(html, *, decode=False, syntax="html", max_line_length=_LIMIT,
          max_tag_length=_LIMIT, scripting=True):
    """Yields the target of every link (the href of each a tag), as values(html, "a.href")."""
    return values(html, "a.href", decode=decode, syntax=syntax,
                  max_line_length=max_line_length, max_tag_length=max_tag_length,
                  scripting=scripting)


class Rewriter:
    """One document given in pieces: feed(data) with each, close() after the last.

    Each returns the output that is ready (str for str, bytes for bytes: the first feed()
    decides, and the other type is a TypeError), so that the pieces returned, joined, are what
    rewrite() gives for the whole document, however it was cut; the output lags the input by at
    most a few KiB (the pass reads whole lines). The options are rewrite()'s. What the handler
    or the pass raises reaches the feed() or close() it happened in (so does the
    KeyboardInterrupt of a Ctrl-C, within a few hundred KiB of input), and the rewriter is done:
    a later call raises ValueError, as one after close() does.

    The pass runs on a thread of the rewriter's own while feed() or close() waits without the
    interpreter lock, and on_tag is called on that thread (with the lock): it sees that thread's
    thread-local state (threading.local, contextvars), and must not call the rewriter itself
    (RuntimeError). A rewriter dropped before close() ends its pass without calling on_tag
    again.
    """

    __slots__ = ("_core",)

    def __init__(self, on_tag=None, *, syntax="html", keep_source=True, max_line_length=_LIMIT,
                 max_tag_length=_LIMIT, scripting=True, on_comment=None, where=None):
        self._core = _Rewriter(on_tag, syntax=syntax, keep_source=keep_source,
                               max_line_length=max_line_length, max_tag_length=max_tag_length,
                               scripting=scripting, on_comment=on_comment, where=where)

    def feed(self, data):
        """Rewrites the next piece of the document (str or bytes, as the first one was) and
        returns the output that is ready."""
        return self._core.feed(data)

    def close(self):
        """Ends the document and returns the rest of the output."""
        return self._core.close()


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
