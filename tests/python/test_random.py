"""Seeded random documents made of awkward fragments: the module's edits through Tag give what
the library called directly gives for the same edits, byte for byte, under both syntaxes, keeping
the source and not."""

import os
import random
import subprocess

import pytest

import quillkit
from test_corpus import corpus_job

REFERENCE = os.environ.get("QUILLKIT_PYTHON_REFERENCE")

FRAGMENTS = [
    b"<img src=a.gif>", b"<IMG SRC='b.png' ONCLICK=\"x()\" />", b"<img\nsrc = \"c\"\nloading=eager>",
    b"<img src=\"\" alt>", b"<img/src=x/>", b"<img src=a src=b>", b"<IMG>", b"</img>",
    b"<a href=x onmouseover='y' onclick=z>", b"<a href=\"&amp;&quot;\">", b"<br/>", b"<p / >",
    b"<div onload=a ONLOAD=b on=c>", b"<x-y z=1>", b"<img src=a\rb>", b"<img src=a\x00b>",
    b"<!-- <img src=no> -->", b"<script>if (a<b) '<img src=no>'</script>", b"<style>p{}</style>",
    b"<title><img src=t></title>", b"<!DOCTYPE html>", b"<?xml x?>", b"</a>", b"< img src=no>",
    b"text ", b"\n", b"caf\xe9 ", "\u20ac ".encode(), b"&amp; ", b"<", b">", b"'", b'"', b"=",
    b"<img src='it''s'>", b'<img src="a"b>', b"<img src=a>>", b"<img src=`a`>", b"<a\thref\t=\tx>",
]


def documents(count, seed):
    rng = random.Random(seed)
    return [b"".join(rng.choice(FRAGMENTS) for _ in range(rng.randint(1, 40)))
            for _ in range(count)]


@pytest.mark.skipif(not REFERENCE, reason="QUILLKIT_PYTHON_REFERENCE is not set")
@pytest.mark.parametrize("keep", [True, False])
@pytest.mark.parametrize("syntax", ["html", "simple"])
def test_random_documents_agree_with_the_library(tmp_path, syntax, keep):
    differ = []
    for n, doc in enumerate(documents(150, seed=20 + (syntax == "simple") * 2 + keep)):
        page = tmp_path / f"{n}.html"
        page.write_bytes(doc)
        done = subprocess.run([REFERENCE, "rewrite", syntax, "keep" if keep else "rebuild",
                               str(page)], capture_output=True)
        assert done.returncode == 0, done.stderr
        ours = quillkit.rewrite(doc, corpus_job, syntax=syntax, keep_source=keep)
        if ours != done.stdout:
            differ.append((doc, ours, done.stdout))
    assert differ == []
