"""The corpus: the module makes the same edits as the library called directly, byte for byte,
and lists the same links. Skips when the corpus is absent."""

import os
import subprocess

import pytest

import quillkit
from support import corpus_pages, rewrite

PAGES = corpus_pages()
REFERENCE = os.environ.get("QUILLKIT_PYTHON_REFERENCE")

pytestmark = [
    pytest.mark.skipif(not PAGES, reason="the corpus of pages is absent"),
    pytest.mark.skipif(not REFERENCE, reason="QUILLKIT_PYTHON_REFERENCE is not set"),
]


def corpus_job(tag):
    """Pictures to a CDN, event handlers gone, lazy loading: the reference driver's job."""
    for name, _ in tag.attrs:
        if name.startswith("on") and len(name) > 2 and name in tag:
            del tag[name]
    if tag.name == "img" and not tag.is_end:
        if "src" in tag:
            tag["src"] = "https://cdn.example.org/" + tag["src"]
        if "loading" not in tag:
            tag["loading"] = "lazy"


def reference(command, syntax, page, keep=True):
    done = subprocess.run([REFERENCE, command, syntax, "keep" if keep else "rebuild", str(page)],
                          capture_output=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.mark.parametrize("keep", [True, False])
@pytest.mark.parametrize("syntax", ["html", "simple"])
def test_the_same_edits_as_the_library(syntax, keep):
    differ = [page.name for page in PAGES
              if quillkit.rewrite(page.read_bytes(), corpus_job, syntax=syntax, keep_source=keep)
              != reference("rewrite", syntax, page, keep)]
    assert differ == []


@pytest.mark.parametrize("syntax", ["html", "simple"])
def test_no_edit_gives_every_page_back_byte_for_byte(syntax):
    differ = [page.name for page in PAGES
              if quillkit.rewrite(page.read_bytes(), lambda tag: tag.attrs, syntax=syntax)
              != page.read_bytes()]
    assert differ == []


def test_the_same_links_as_the_library():
    differ = []
    for page in PAGES:
        ours = "".join(link + "\n" for link in quillkit.links(page.read_bytes()))
        if ours.encode("utf-8", "surrogateescape") != reference("links", "html", page):
            differ.append(page.name)
    assert differ == []


def test_str_and_bytes_and_files_agree(tmp_path):
    out = tmp_path / "out.html"
    for page in PAGES[:40]:
        data = page.read_bytes()
        as_bytes = rewrite(data, corpus_job)
        as_text = rewrite(data.decode("utf-8", "surrogateescape"), corpus_job)
        assert as_text.encode("utf-8", "surrogateescape") == as_bytes, page.name
        quillkit.rewrite_file(page, out, corpus_job, keep_source=False)
        assert out.read_bytes() == as_bytes, page.name
