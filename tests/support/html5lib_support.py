"""What html5lib's tokenizer hands its tree, for the tests that compare values with a browser's:
the tool's corpus scenario and the Python module's decode tests."""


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
