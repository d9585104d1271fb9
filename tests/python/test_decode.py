"""values(decode=True) reads attribute values as a browser does: against html5lib's tokenizer on
a table of values and on every a.href and img.src of the corpus. Skips without html5lib (and the
corpus test without the corpus)."""

import pytest

import quillkit
from support import corpus_pages, html5lib_installed, html5lib_start_tags

pytestmark = pytest.mark.skipif(not html5lib_installed(), reason="html5lib is not installed")

# Values as written between double quotes; html5lib says what each one is.
RAW_VALUES = [
    "/a?x=1&amp;y=2",
    "?a=1&region=7&copy=2&not=3",  # without ";" before "=" or a letter: left as written
    "&reg 7&reg;ion&notin;&noti&amp",
    "&#65;&#x41&#128;&#0;&#x110000;&#xD800;&#;&unknown;&",
    "a\r\nb\rc\n\rd",  # the newline rule of the input stream
    "&#13;&#10;",  # a reference to CR is a CR
    "x\0y&amp\0",  # a 0 byte is U+FFFD
    "caf\u00e9 &eacute;&Eacute &CounterClockwiseContourIntegral;",
]


def browser_values(page, tag, attr):
    return [v for t, attrs in html5lib_start_tags(page) if t == tag for n, v in attrs if n == attr]


@pytest.mark.parametrize("raw", RAW_VALUES)
def test_decode_reads_a_value_as_html5lib_does(raw):
    page = f'<x a="{raw}"><x A=\'{raw.split()[0]}\'>'.encode()
    assert list(quillkit.values(page, "x.a", decode=True)) == browser_values(page, "x", "a")


@pytest.mark.skipif(not corpus_pages(), reason="the corpus of pages is absent")
@pytest.mark.parametrize("tag, attr", [("a", "href"), ("img", "src")])
def test_decode_reads_the_corpus_as_html5lib_does(tag, attr):
    differ = []
    for page in corpus_pages():
        data = page.read_bytes()
        ours = [v.encode("utf-8", "surrogateescape").decode("utf-8", "replace")
                for v in quillkit.values(data, f"{tag}.{attr}", decode=True)]
        theirs = browser_values(data, tag, attr)
        if ours != theirs:
            first = next((i for i, (o, t) in enumerate(zip(ours, theirs)) if o != t),
                         min(len(ours), len(theirs)))
            differ.append((page.name, first, ours[first:first + 1], theirs[first:first + 1]))
    assert differ == []
