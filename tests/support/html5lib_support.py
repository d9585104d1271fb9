"""html5lib, the browser stand-in of the tests: the one way a test finds it or skips, and what its
tokenizer hands its tree (for the tests that compare values with a browser's: the tool's corpus
scenario and the Python module's decode tests)."""

import os
import sys

# The interpreter the Debian package (python3-html5lib) installs for, which may not be the first
# python3 on the path.
SYSTEM_PYTHON = "/usr/bin/python3"


def installed():
    """Whether this interpreter can import html5lib."""
    try:
        import html5lib  # noqa: F401
    except ImportError:
        return False
    return True


def html5lib_or_skip(skipped):
    """html5lib, for a test program that ctest runs. When this interpreter lacks it, the program
    starts again under the system's interpreter (this call does not return); when that is this
    interpreter, prints skipped and returns None, and the caller exits with 77 (ctest's skip)."""
    try:
        import html5lib
    except ImportError:
        if os.path.exists(SYSTEM_PYTHON) and \
                os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        print(skipped)
        return None
    return html5lib


def start_tags(data):
    """The start tags of data (bytes, read as UTF-8) as html5lib's tokenizer emits them, in
    document order, each with every attribute it holds (duplicates included, before the tree
    drops them, and before the tree builder clones any element): [(tag, [(name, value), ...]),
    ...]. None when html5lib is not installed."""
    try:
        import html5lib
        from html5lib import _tokenizer, constants
    except ImportError:
        return None
    tags = []
    emit = _tokenizer.HTMLTokenizer.emitCurrentToken

    def recording(self):
        token = self.currentToken
        if token["type"] == constants.tokenTypes["StartTag"]:
            tags.append((token["name"].lower(), [(n.lower(), v) for n, v in token["data"]]))
        emit(self)

    _tokenizer.HTMLTokenizer.emitCurrentToken = recording
    try:
        # Scripting enabled, as in a browser by default and as the html syntax reads <noscript>.
        html5lib.parse(data.decode("utf-8", "replace"), treebuilder="etree", scripting=True)
    finally:
        _tokenizer.HTMLTokenizer.emitCurrentToken = emit
    return tags
