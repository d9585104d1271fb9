"""quillkit.Rewriter, a document fed in pieces: the pieces it returns, joined, are what rewrite()
gives for the whole, however the document was cut; str in str out, bytes in bytes out; errors,
misuse, and a rewriter dropped mid-document."""

import os
import random

import pytest

import quillkit
from support import corpus_pages


def edit(tag):
    if tag.name == "img" and not tag.is_end and "src" in tag:
        tag["src"] = "/moved/" + tag["src"].lstrip("/")
    for name, _ in tag.attrs:
        if name.startswith("on") and name in tag:
            del tag[name]


def fed(data, pieces, on_tag=edit, **options):
    """data cut at the offsets in pieces (ascending), fed and closed; the outputs joined."""
    rewriter = quillkit.Rewriter(on_tag, **options)
    out, start = [], 0
    for cut in list(pieces) + [len(data)]:
        out.append(rewriter.feed(data[start:cut]))
        start = cut
    out.append(rewriter.close())
    assert all(type(o) is type(data) for o in out)
    return out[0][:0].join(out)


def random_cuts(size, rng):
    cuts, at = [], 0
    while True:
        at += rng.randint(1, 1 << rng.randint(0, 15))
        if at >= size:
            return cuts
        cuts.append(at)


@pytest.mark.parametrize("path", corpus_pages() or [pytest.param(None, marks=pytest.mark.skip(
    reason="no corpus"))], ids=lambda p: p.name[:12] if p else "none")
def test_random_chunks_of_a_page_give_what_rewrite_gives(path):
    data = path.read_bytes()
    rng = random.Random(path.name)
    whole = quillkit.rewrite(data, edit)
    assert fed(data, random_cuts(len(data), rng)) == whole
    # As str, cut between characters: the output's characters are never cut.
    text = data.decode("utf-8", "surrogateescape")
    assert fed(text, random_cuts(len(text), rng)) == quillkit.rewrite(text, edit)


TRICKY = ['<p>caf\u00e9 <a href="x.html" onclick=\'go()\' title="\u00e9 > \u20ac">link</a>',
          "<script>x = '</scr' + 'ipt>';</script><img src=a.gif onerror=y()>",
          "<!-- <img src=c.gif> --><noscript><img src=\U0001F600.gif></noscript>"]


@pytest.mark.parametrize("text", TRICKY)
def test_a_document_cut_at_every_offset_reads_as_one(text):
    data = text.encode()
    for options in ({}, {"keep_source": False}, {"scripting": False, "where": "img"}):
        whole = quillkit.rewrite(data, edit, **options)
        for cut in range(len(data) + 1):
            # Bytes cut anywhere, inside a UTF-8 sequence too.
            assert fed(data, [cut], **options) == whole, (cut, options)
        assert fed(data, range(1, len(data)), **options) == whole
        assert fed(text, range(1, len(text)), **options) == quillkit.rewrite(text, edit, **options)


def test_what_is_ready_comes_out_as_it_goes():
    lines = [f"<p id=p{i}><img src=i{i}.gif>\n" for i in range(4000)]
    rewriter = quillkit.Rewriter(edit)
    first = rewriter.feed("".join(lines[:2000]))
    # All but what the pass holds back, less than its buffer.
    assert len(first) > len(quillkit.rewrite("".join(lines[:2000]), edit)) - 4096
    rest = rewriter.feed("".join(lines[2000:])) + rewriter.close()
    assert first + rest == quillkit.rewrite("".join(lines), edit)


def test_str_and_bytes_are_not_mixed_and_nothing_fed_is_an_empty_document():
    rewriter = quillkit.Rewriter()
    assert rewriter.feed(b"<p>") == b"" and rewriter.feed(bytearray(b"x")) == b""
    with pytest.raises(TypeError, match=r"^feed\(\) takes bytes after bytes, not str$"):
        rewriter.feed("<b>")
    assert rewriter.close() == b"<p>x"
    rewriter = quillkit.Rewriter()
    rewriter.feed("<p>")
    with pytest.raises(TypeError, match=r"^feed\(\) takes str after str, not bytes$"):
        rewriter.feed(b"<b>")
    with pytest.raises(TypeError, match=r"^data must be str or bytes, not int$"):
        quillkit.Rewriter().feed(3)
    assert quillkit.Rewriter().close() == ""
    assert quillkit.Rewriter(edit).feed("") == ""


class Refused(Exception):
    pass


def test_a_failure_reaches_the_call_it_happened_in_and_ends_the_rewriter():
    def refuse_bold(tag):
        if tag.name == "b":
            raise Refused("no bold")

    rewriter = quillkit.Rewriter(refuse_bold)
    assert rewriter.feed("<i>one</i>\n") == ""
    with pytest.raises(Refused, match="no bold"):
        rewriter.feed("<b>two</b>\n" + "text\n" * 1000)
    for call in (lambda: rewriter.feed("x"), rewriter.close):
        with pytest.raises(ValueError, match=r"\(\) after the rewrite failed$"):
            call()

    rewriter = quillkit.Rewriter(max_line_length=16)
    rewriter.feed("<p>\n0123456789")
    with pytest.raises(quillkit.ParseError) as caught:
        rewriter.feed("0123456789")
        rewriter.close()
    assert caught.value.line == 2

    closed = quillkit.Rewriter()
    closed.close()
    with pytest.raises(ValueError, match=r"^feed\(\) after close\(\)$"):
        closed.feed("<p>")
    with pytest.raises(ValueError, match=r"^close\(\) after close\(\)$"):
        closed.close()
    with pytest.raises(ValueError, match="syntax"):
        quillkit.Rewriter(syntax="xml")


def test_a_handler_that_calls_its_own_rewriter_is_refused():
    rewriter = None

    def again(tag):
        rewriter.feed("<b>")

    rewriter = quillkit.Rewriter(again)
    with pytest.raises(RuntimeError, match=r"^feed\(\) called while the rewriter runs"):
        rewriter.feed("<i>")
        rewriter.close()


def threads():
    return len(os.listdir("/proc/self/task"))


def test_a_rewriter_dropped_mid_document_calls_nothing_more_and_leaves_no_thread():
    before = threads()
    seen = []
    rewriter = quillkit.Rewriter(lambda tag: seen.append(tag.name))
    rewriter.feed("<a><b>\n" + "text\n" * 1000 + "<i><u>\n")
    assert threads() == before + 1
    assert seen == ["a", "b"]
    del rewriter
    assert threads() == before
    assert seen == ["a", "b"]


def test_rewriters_in_several_threads_at_once_give_what_rewrite_gives():
    import concurrent.futures
    pages = [f"<p>{i}<img src=a{i}.gif onload=x()>\n" * 400 for i in range(16)]

    def one(page):
        rng = random.Random(len(page))
        return fed(page.encode(), random_cuts(len(page), rng))

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(one, pages))
    assert results == [quillkit.rewrite(page.encode(), edit) for page in pages]
