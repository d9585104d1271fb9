"""The interface as a table of cases: what a handler sees, what each edit writes, the types."""

import io

import pytest

import quillkit
from support import NORMALISE, rewrite


def record(seen):
    """A handler that records what each tag shows."""

    def on_tag(tag):
        seen.append((tag.name, tag.is_end, tag.attrs))

    return on_tag


# (syntax, input, what the handler is shown)
READ_CASES = [
    ("html", "<P CLASS=x>Hi</P>", [("p", False, (("class", "x"),)), ("p", True, ())]),
    ("simple", "<P CLASS=x>Hi</P>", [("p", False, (("class", "x"),)), ("p", True, ())]),
    ("html", "<img SRC='a.gif' alt=\"A b\" hidden>",
     [("img", False, (("src", "a.gif"), ("alt", "A b"), ("hidden", "")))]),
    # The separating "/" of tsHTML is not an attribute.
    ("html", "<br/><input disabled />", [("br", False, ()), ("input", False, (("disabled", ""),))]),
    ("html", "<a x=1 / y / z=2 />", [("a", False, (("x", "1"), ("y", ""), ("z", "2")))]),
    # Values are raw: references stay as written; quoted values keep ">" under tsHTML.
    ("html", '<a href="?a=1&amp;b=2" title="x > y">', [("a", False, (("href", "?a=1&amp;b=2"),
                                                                      ("title", "x > y")))]),
    # Comments and raw text fire no event.
    ("html", "<!-- <b> --><script>if (a<b) x='<i>'</script>",
     [("script", False, ()), ("script", True, ())]),
    # Duplicates are all shown, in order.
    ("html", "<a x=1 X=2>", [("a", False, (("x", "1"), ("x", "2")))]),
    # Bytes that are not UTF-8 come as lone surrogates.
    ("html", b"<a title=caf\xe9>", [("a", False, (("title", "caf\udce9"),))]),
]


@pytest.mark.parametrize("syntax, html, expected", READ_CASES)
def test_what_the_handler_sees(syntax, html, expected):
    seen = []
    rewrite(html, record(seen), syntax=syntax)
    assert seen == expected


def test_lookups_ignore_case_and_take_the_first():
    seen = []

    def on_tag(tag):
        seen.append((tag.get("HREF"), tag.get("nope"), tag.get("nope", "dflt"), tag.has("Href"),
                     "href" in tag, "nope" in tag, tag["href"]))
        with pytest.raises(KeyError):
            tag["nope"]

    rewrite('<a HREF="one" href="two">', on_tag)
    assert seen == [("one", None, "dflt", True, True, False, "one")]


def set_attr(name, value):
    def on_tag(tag):
        tag[name] = value

    return on_tag


def delete_attr(name):
    def on_tag(tag):
        del tag[name]

    return on_tag


# (syntax, input, handler, output). The handler's edits are written by the rebuild.
EDIT_CASES = [
    # No handler: names in lower case, values and quotes as they were.
    ("html", "<P CLASS=x ID='y'>Hi</P>", None, "<p class=x id='y'>Hi</p>"),
    ("simple", "<P CLASS=x ID='y'>Hi</P>", None, "<p class=x id='y'>Hi</p>"),
    # Setting keeps the quote and escapes it within; a bare value gets quotes when it needs them.
    ("html", '<a href="x">', set_attr("href", 'a"b'), '<a href="a&quot;b">'),
    ("html", "<a href='x'>", set_attr("href", "it's"), "<a href='it&#39;s'>"),
    ("html", "<a href=x>", set_attr("href", "a b"), '<a href="a b">'),
    ("html", "<a href=x>", set_attr("HREF", "y"), "<a href=y>"),
    # A new attribute goes after the others, before a trailing "/", bare when its value can be.
    ("html", "<img src=a>", set_attr("loading", "lazy"), "<img src=a loading=lazy>"),
    ("html", "<img src=a/>", set_attr("loading", "lazy"), "<img src=a/ loading=lazy>"),
    ("html", "<img src=a />", set_attr("loading", "lazy"), "<img src=a loading=lazy />"),
    ("html", "<img src=a>", set_attr("alt", "a b"), '<img src=a alt="a b">'),
    ("simple", "<img src=a>", set_attr("alt", 'say "hi"'), '<img src=a alt="say &quot;hi&quot;">'),
    # None writes the name alone; so does "" in a tag written anew (the rebuild drops an empty
    # value's "=" and quotes).
    ("html", "<input value=x>", set_attr("value", None), "<input value>"),
    ("html", "<input>", set_attr("disabled", None), "<input disabled>"),
    ("html", "<input value=x>", set_attr("value", ""), "<input value>"),
    # Bytes set as they are; a str as UTF-8, lone surrogates as the bytes they stand for.
    ("html", "<a>", set_attr("title", b"caf\xc3\xa9"), "<a title=caf\xe9>"),
    ("html", b"<a>", set_attr("title", "caf\udce9"), b"<a title=caf\xe9>"),
    # Deleting takes every attribute of that name.
    ("html", "<a onclick=x href=y ONCLICK=z>", delete_attr("onclick"), "<a href=y>"),
    ("simple", "<a onclick=x href=y>", delete_attr("onclick"), "<a href=y>"),
]


@pytest.mark.parametrize("syntax, html, on_tag, expected", EDIT_CASES)
def test_edits(syntax, html, on_tag, expected):
    assert rewrite(html, on_tag, syntax=syntax) == expected


@pytest.mark.parametrize("html, expected_type", [
    ("<a>é</a>", str), (b"<a>\xe9</a>", bytes), (bytearray(b"<a>"), bytes),
    (memoryview(b"<a>"), bytes), ("", str), (b"", bytes),
])
def test_str_in_str_out_bytes_in_bytes_out(html, expected_type):
    out = rewrite(html)
    assert type(out) is expected_type
    assert out == (html if isinstance(html, str) else bytes(html))


def test_text_round_trips_every_byte():
    # Every byte value outside tags comes back, in str and in bytes, also those that are not UTF-8.
    raw = bytes(b for b in range(256) if b not in b"<>") + "é€😀".encode()
    assert rewrite(raw) == raw
    text = raw.decode("utf-8", "surrogateescape")
    assert rewrite(text) == text


def test_a_tag_is_valid_only_during_its_call():
    kept = []

    def on_tag(tag):
        kept.append(tag)
        assert tag.name

    rewrite("<a><b><c>", on_tag)
    assert len(kept) == 3
    # A tag kept by the handler is never reused for a later one.
    assert len({id(t) for t in kept}) == 3
    for tag in kept:
        for use in (lambda: tag.name, lambda: tag.attrs, lambda: tag.get("x"),
                    lambda: tag.__setitem__("x", "y"), lambda: "x" in tag):
            with pytest.raises(ValueError, match="valid only during the call"):
                use()
        assert repr(tag) == "<Tag, stale: its on_tag call has returned>"


def test_a_tag_not_kept_serves_the_next_tags():
    # Without a reference kept, one Tag object serves the pass; its content follows the tag.
    names = []
    rewrite("<a><b x=1><c>", lambda tag: names.append((tag.name, repr(tag))))
    assert names == [("a", "<Tag a>"), ("b", "<Tag b x='1'>"), ("c", "<Tag c>")]


@pytest.mark.parametrize("name", ["", "a b", "a=b", "a>", "a/b", 'a"', "a'", "a<", "a\tb",
                                  "a\x00", "a`"])
def test_an_attribute_name_that_would_not_read_back_is_refused(name):
    def on_tag(tag):
        tag[name] = "v"

    with pytest.raises(ValueError, match="not an attribute name"):
        rewrite("<a>", on_tag)


@pytest.mark.parametrize("name, value, error", [
    (1, "v", TypeError), ("x", 1, TypeError), (b"x", "v", TypeError),
])
def test_attribute_types(name, value, error):
    def on_tag(tag):
        tag[name] = value

    with pytest.raises(error):
        rewrite("<a>", on_tag)


# (html, param, decode, values)
VALUE_CASES = [
    ('<a href="/a?x=1&amp;y=2">1</a><A HREF=b>2</A><a>3</a>', "a.href", False,
     ["/a?x=1&amp;y=2", "b"]),
    ('<a href="/a?x=1&amp;y=2">1</a><A HREF=b>2</A>', "a.href", True, ["/a?x=1&y=2", "b"]),
    ("<img src=a><p style=s><IMG SRC=b>", "IMG.src", False, ["a", "b"]),
    ("<img style=a><p STYLE=b>", "*.style", False, ["a", "b"]),
    (b"<a href=caf\xe9>", "a.href", False, ["caf\udce9"]),
    ("<script><a href=no></script><a href=yes>", "a.href", False, ["yes"]),
    # The "/" of a self-closing tag or between attributes is no attribute.
    ("<br/><svg x=1 / y=2/><circle r='1'/>", "*./", False, []),
]


@pytest.mark.parametrize("html, param, decode, expected", VALUE_CASES)
def test_values(html, param, decode, expected):
    found = quillkit.values(html, param, decode=decode)
    assert iter(found) is found
    assert list(found) == expected


def test_links_are_the_hrefs_of_a():
    html = '<link href=style.css><a href="one">1</a><area href=map><a href=\'two\'>'
    assert list(quillkit.links(html)) == ["one", "two"]


@pytest.mark.parametrize("param", ["a", ".href", "a.", ""])
def test_values_refuses_a_param_without_tag_and_attribute(param):
    with pytest.raises(ValueError, match="TAG.ATTR"):
        quillkit.values("<a>", param)


# (syntax, input, handler, output) with keep_source=True, the default: what the handler did not
# change keeps its source bytes, names and blanks as written.
KEEP_CASES = [
    ("html", "<P  CLASS=x\n ID='y' >Hi</P >", None, "<P  CLASS=x\n ID='y' >Hi</P >"),
    ("simple", "<P  CLASS=x ID='y'>Hi</P>", None, "<P  CLASS=x ID='y'>Hi</P>"),
    ("html", "<IMG SRC='a.gif'  ALT=x/>", set_attr("src", "b.gif"), "<IMG SRC='b.gif'  ALT=x/>"),
    # A value that needs quotes now is written anew with its name, in lower case.
    ("html", "<A HREF=x>", set_attr("href", "a b"), '<A href="a b">'),
    ("html", "<IMG SRC=a />", set_attr("loading", "lazy"), "<IMG SRC=a loading=lazy />"),
    ("html", "<A ONCLICK=x\n  HREF=y>", delete_attr("onclick"), "<A\n  HREF=y>"),
    ("simple", "<A HREF=y ONCLICK=x>", delete_attr("onclick"), "<A HREF=y>"),
    ("html", "<A>", set_attr("title", "caf\udce9"), "<A title=caf\udce9>"),
    # None takes a value away: the name goes after the others, alone.
    ("html", "<INPUT VALUE=x TYPE=text>", set_attr("value", None), "<INPUT TYPE=text value>"),
]


@pytest.mark.parametrize("syntax, html, on_tag, expected", KEEP_CASES)
def test_edits_keeping_the_source(syntax, html, on_tag, expected):
    assert quillkit.rewrite(html, on_tag, syntax=syntax) == expected
    assert quillkit.rewrite(html, on_tag, syntax=syntax, keep_source=True) == expected


@pytest.mark.parametrize("syntax", ["html", "simple"])
def test_a_tag_longer_than_max_tag_length_is_a_parse_error(syntax):
    html = "<p>\n<a\nhref=x\ntitle='" + "t" * 40 + "'>\n"
    assert rewrite(html, syntax=syntax, max_tag_length=0) == rewrite(html, syntax=syntax)
    assert rewrite(html, syntax=syntax, max_tag_length=64) == rewrite(html, syntax=syntax)
    with pytest.raises(quillkit.ParseError) as caught:
        rewrite(html, syntax=syntax, max_tag_length=32)
    assert caught.value.line == 2
    assert "Tag too long" in str(caught.value)
    with pytest.raises(quillkit.ParseError):
        list(quillkit.links(html, syntax=syntax, max_tag_length=32))


NOSCRIPT = ('<head><noscript><link href=s.css></noscript></head>'
            '<noscript><img src=a.gif></noscript><img src=b.gif>')


def to_x(tag):
    if tag.name == "img" and not tag.is_end:
        tag["src"] = "x.gif"


@pytest.mark.parametrize("scripting, images, links", [
    (True, "<noscript><img src=a.gif></noscript><img src=x.gif>", ["b.gif"]),
    (False, "<noscript><img src=x.gif></noscript><img src=x.gif>", ["a.gif", "b.gif"]),
])
def test_scripting_false_reads_noscript_as_markup_everywhere(tmp_path, scripting, images, links):
    head = "<head><noscript><link href=s.css></noscript></head>"
    assert quillkit.rewrite(NOSCRIPT, to_x, scripting=scripting) == head + images
    assert quillkit.rewrite(NOSCRIPT.encode(), to_x, scripting=scripting) == (head + images).encode()
    out = io.StringIO()
    quillkit.rewrite_stream(io.StringIO(NOSCRIPT), out, to_x, scripting=scripting)
    assert out.getvalue() == head + images
    (tmp_path / "in.html").write_text(NOSCRIPT)
    quillkit.rewrite_file(tmp_path / "in.html", tmp_path / "out.html", to_x, scripting=scripting)
    assert (tmp_path / "out.html").read_text() == head + images
    assert list(quillkit.values(NOSCRIPT, "img.src", scripting=scripting)) == links
    assert list(quillkit.values(NOSCRIPT, "link.href", scripting=scripting)) == (
        [] if scripting else ["s.css"])
    html = NOSCRIPT.replace("<img src=a.gif>", "<a href=n.html>")
    assert list(quillkit.links(html, scripting=scripting)) == ([] if scripting else ["n.html"])


def test_what_the_library_cannot_do_is_refused_never_ignored():
    with pytest.raises(NotImplementedError, match="on_comment"):
        rewrite("<a>", on_comment=print)


def test_the_line_of_each_tag():
    lines = []
    quillkit.rewrite("<a>\n\n<b\nx=1><!--\n--><c>\r\n</c>", lambda tag: lines.append((tag.name, tag.line)))
    assert lines == [("a", 1), ("b", 3), ("c", 5), ("c", 6)]


def content_edit(edit, content, html):
    def on_tag(tag):
        if tag.name == "b":
            getattr(tag, edit)(content, html=html)

    return on_tag


# (handler, input, output): content around or instead of a tag, as text or as HTML, in both
# syntaxes and whether the source is kept or not; the end tag and what lies between stay.
CONTENT_CASES = [
    (content_edit("before", "<i>", True), "<p><b>x</b>", "<p><i><b>x<i></b>"),
    (content_edit("after", "<i>", True), "<p><b>x</b>", "<p><b><i>x</b><i>"),
    (content_edit("before", "a<b & 'c'", False), "<b>", "a&lt;b &amp; &#39;c&#39;<b>"),
    (content_edit("replace", '"x"', False), "<b>y</b>", "&quot;x&quot;y&quot;x&quot;"),
    (content_edit("replace", "<strong>", True), "<b>y", "<strong>y"),
    (lambda tag: tag.remove() if tag.name == "b" else None, "<p><b>y</b></p>", "<p>y</p>"),
    (lambda tag: (tag.before("1"), tag.before("2"), tag.after("3")), "<b>", "12<b>3"),
]


@pytest.mark.parametrize("keep", [True, False])
@pytest.mark.parametrize("syntax", ["html", "simple"])
@pytest.mark.parametrize("on_tag, html, expected", CONTENT_CASES)
def test_content_around_or_instead_of_a_tag(on_tag, html, expected, syntax, keep):
    assert quillkit.rewrite(html, on_tag, syntax=syntax, keep_source=keep) == expected


@pytest.mark.parametrize("content", [1, None, ["x"]])
def test_content_must_be_str_or_bytes(content):
    with pytest.raises(TypeError):
        rewrite("<b>", lambda tag: tag.before(content))


# (selector, tag, whether it matches)
SELECTOR_CASES = [
    ("img", "<IMG SRC=a>", True),
    ("img", "</img>", False),
    ("*", "<x-y>", True),
    ("img[src^=http]", "<img src=http://x>", True),
    ("img[src^=http]", "<img src=/x>", False),
    ("a.ext", "<a class='b ext'>", True),
    ("a.ext", "<a class='external'>", False),
    ("#top", "<div ID=top>", True),
    ("[hidden]", "<p hidden>", True),
    ("a[href$='.pdf' i]", "<a href=X.PDF>", True),
    ("a[href$='.pdf']", "<a href=X.PDF>", False),
    ("p:not(.x), img", "<p class=y>", True),
    ("p:not(.x), img", "<p class=x>", False),
    ("link[rel~=stylesheet]", "<link rel='alternate stylesheet'>", True),
    # type is one of the attributes HTML compares in any case, unless the s flag is given.
    ("input[type=TEXT]", "<input type=text>", True),
    ("input[type=TEXT s]", "<input type=text>", False),
    ("a[title=X]", "<a title=x>", False),
]


@pytest.mark.parametrize("selector, html, expected", SELECTOR_CASES)
def test_selectors(selector, html, expected):
    compiled = quillkit.Selector(selector)
    seen = []
    quillkit.rewrite(html, lambda tag: seen.append(compiled.matches(tag)))
    assert seen == [expected]
    assert compiled.text == selector and repr(compiled) == f"Selector({selector!r})"


@pytest.mark.parametrize("selector, position, message", [
    ("div img", 4, "descendant combinator"),
    ("a > b", 3, "combinator"),
    ("img[src", 8, ""),
    ("", 1, ""),
    # Control bytes are shown as escapes, as the tool shows them.
    ("img\0\n!", 6, r'^Invalid selector "img\\x00\\n!": unexpected "!" at position 6$'),
])
def test_a_selector_that_cannot_be_made(selector, position, message):
    with pytest.raises(quillkit.SelectorError, match=message) as caught:
        quillkit.Selector(selector)
    assert caught.value.position == position
    assert isinstance(caught.value, ValueError)


def test_a_selector_matches_tags_only_during_their_call():
    kept = []
    quillkit.rewrite("<img>", kept.append)
    with pytest.raises(ValueError, match="valid only during the call"):
        quillkit.Selector("img").matches(kept[0])
    with pytest.raises(TypeError, match="a Tag is needed"):
        quillkit.Selector("img").matches("<img>")


def test_module_surface():
    assert quillkit.__version__.count(".") == 2
    assert issubclass(quillkit.ParseError, ValueError)
    for name in quillkit.__all__:
        assert getattr(quillkit, name).__doc__, name
    assert quillkit.rewrite.__doc__.startswith("rewrite(html, on_tag=None, *, syntax=")


def test_a_handler_may_start_another_pass():
    # The title holds markup of its own, rewritten by a pass inside the handler.
    def inner(tag):
        tag["class"] = "inner"

    def outer(tag):
        if "title" in tag:
            tag["title"] = quillkit.rewrite(tag["title"].replace("[", "<").replace("]", ">"),
                                            inner).replace("<", "[").replace(">", "]")

    assert quillkit.rewrite("<A TITLE='[b]x[/b]'><B>", outer) == \
        "<A TITLE='[b class=inner]x[/b class=inner]'><B>"


# (where, input, the tags the handler is called for)
WHERE_CASES = [
    ("img", "<IMG SRC=a><p><img></IMG>", ["img", "img"]),
    ("img[src], [background]", "<IMG SRC=a><p background=b><img><a href=c>", ["img", "p"]),
    (quillkit.Selector("a:not([href^=http])"), "<a href=/x><a href=http://y><a>", ["a", "a"]),
    ("nothing", "<a><b>", []),
]


@pytest.mark.parametrize("where, html, names", WHERE_CASES)
def test_where_chooses_the_tags_the_handler_sees(where, html, names):
    seen = []

    def on_tag(tag):
        seen.append(tag.name)
        tag["x"] = "1"

    out = quillkit.rewrite(html, on_tag, where=where)
    assert seen == names
    # The tags left out are written as they were.
    assert out.count(" x=1") == len(names)


@pytest.mark.parametrize("arguments, error, message", [
    ({"where": 1}, TypeError, "where must be a selector"),
    ({"where": "div img"}, quillkit.SelectorError, "descendant combinator"),
    ({"where": "img", "on_tag": None}, ValueError, "give on_tag too"),
])
def test_where_refuses(arguments, error, message):
    with pytest.raises(error, match=message):
        quillkit.rewrite("<img>", **{"on_tag": print, **arguments})
