"""What the module's tests share."""

import os
import pathlib

import quillkit

# The settings every build supports: tags written anew, no tag limit.
NORMALISE = {"keep_source": False, "max_tag_length": 0}

CORPUS = pathlib.Path(os.environ.get("QUILLKIT_CORPUS_DIR", "../shared/corpus")) / "pages"


def rewrite(html, on_tag=None, **settings):
    return quillkit.rewrite(html, on_tag, **{**NORMALISE, **settings})


def corpus_pages():
    """The corpus pages, or [] when the corpus is absent."""
    return sorted(CORPUS.glob("*.html")) if CORPUS.is_dir() else []
