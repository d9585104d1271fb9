"""What the module's tests share."""

import os
import pathlib
import sys

import quillkit

# What the tool's tests share with these.
sys.path.insert(0, str(pathlib.Path(__file__).parent.parent / "support"))
from html5lib_support import installed as html5lib_installed  # noqa: E402,F401
from html5lib_support import start_tags as html5lib_start_tags  # noqa: E402,F401

# Every tag written anew, in the normalised form: what most cases of the tables check.
NORMALISE = {"keep_source": False}

CORPUS = pathlib.Path(os.environ.get("QUILLKIT_CORPUS_DIR", "../shared/corpus")) / "pages"


def rewrite(html, on_tag=None, **settings):
    """quillkit.rewrite with the tags written anew unless the settings say otherwise."""
    return quillkit.rewrite(html, on_tag, **{**NORMALISE, **settings})


def corpus_pages():
    """The corpus pages, or [] when the corpus is absent."""
    return sorted(CORPUS.glob("*.html")) if CORPUS.is_dir() else []

