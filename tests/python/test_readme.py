"""The README's Python examples, run as written, each as a script in a folder with a small site:
what they print and what they leave in the files."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import quillkit

README = pathlib.Path(os.environ.get("QUILLKIT_README",
                                     pathlib.Path(__file__).parents[2] / "README.md"))


def examples():
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```python\n(.*?)```", section, re.S)


EXAMPLES = examples()

INDEX = ('<HTML><BODY onload="go()">\n<IMG SRC="/img/a.gif" onclick=\'x()\' ALT=A>\n'
         '<a href="one.html" onmouseover=y>1</a> <img src=b.png></img>\n</BODY></HTML>\n')
SUB = "<p><A HREF='../index.html'>home</A><IMG SRC=c.jpg /></p>\n"


@pytest.fixture
def site(tmp_path):
    (tmp_path / "site" / "sub").mkdir(parents=True)
    (tmp_path / "site" / "index.html").write_text(INDEX)
    (tmp_path / "site" / "sub" / "page.html").write_text(SUB)
    return tmp_path


def run(example, folder):
    script = folder / "example.py"
    script.write_text(example)
    # The module the tests import, wherever PYTHONPATH said it is.
    env = dict(os.environ, PYTHONPATH=str(pathlib.Path(quillkit.__file__).resolve().parents[1]))
    done = subprocess.run([sys.executable, str(script)], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_there_are_five_examples():
    assert len(EXAMPLES) == 5


def test_pictures_to_a_cdn(site):
    run(EXAMPLES[0], site)
    assert (site / "site" / "index.html").read_text() == INDEX.replace(
        '"/img/a.gif"', '"https://cdn.example.org/img/a.gif"').replace(
        "src=b.png", "src=https://cdn.example.org/b.png")


def test_dropping_event_handlers(site):
    assert run(EXAMPLES[1], site) == (
        '<HTML><BODY>\n<IMG SRC="/img/a.gif" ALT=A>\n'
        '<a href="one.html">1</a> <img src=b.png></img>\n</BODY></HTML>\n\n')


def test_links_of_many_files(site):
    assert run(EXAMPLES[2], site) == ("site/index.html one.html\n"
                                      "site/sub/page.html ../index.html\n")


def test_the_dask_recipe(site):
    pytest.importorskip("dask.bag", reason="python3-dask is not installed")
    run(EXAMPLES[3], site)
    assert (site / "site" / "index.html").read_text() == INDEX.replace(
        " ALT=A>", ' ALT=A loading=lazy>').replace("src=b.png>", "src=b.png loading=lazy>")
    assert (site / "site" / "sub" / "page.html").read_text() == SUB.replace(
        "SRC=c.jpg />", "SRC=c.jpg loading=lazy />")


def test_a_page_fed_in_pieces_from_an_event_loop(site):
    run(EXAMPLES[4], site)
    assert (site / "lazy.html").read_text() == INDEX.replace(
        " ALT=A>", ' ALT=A loading=lazy>').replace("src=b.png>", "src=b.png loading=lazy>")
