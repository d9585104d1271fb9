"""Type stubs for quillkit, the streaming HTML tag rewriter."""

from collections.abc import Callable, Iterator
from os import PathLike
from typing import IO, Literal, final, overload

__version__: str

_Syntax = Literal["html", "simple"]
_Path = str | bytes | PathLike[str] | PathLike[bytes]
_Handler = Callable[[Tag], object]
_Content = str | bytes

class ParseError(ValueError):
    """A line or tag longer than the pass accepts; .line is its line, from 1."""

    line: int

@final
class Tag:
    """One tag, valid only during the on_tag call that received it."""

    @property
    def name(self) -> str: ...
    @property
    def is_end(self) -> bool: ...
    @property
    def line(self) -> int: ...
    @property
    def attrs(self) -> tuple[tuple[str, str], ...]: ...
    @overload
    def get(self, __name: str) -> str | None: ...
    @overload
    def get(self, __name: str, __default: str) -> str: ...
    @overload
    def get(self, __name: str, __default: object) -> str | object: ...
    def has(self, __name: str) -> bool: ...
    def __contains__(self, __name: object) -> bool: ...
    def __getitem__(self, __name: str) -> str: ...
    def __setitem__(self, __name: str, __value: _Content | None) -> None: ...
    def __delitem__(self, __name: str) -> None: ...
    def before(self, content: _Content, html: bool = False) -> None: ...
    def after(self, content: _Content, html: bool = False) -> None: ...
    def replace(self, content: _Content, html: bool = False) -> None: ...
    def remove(self) -> None: ...

class SelectorError(ValueError):
    """A selector that cannot be made; .position is where the fault lies, from 1."""

    position: int

class Selector:
    """A CSS compound selector ("img[src^=http]"), matched against one tag."""

    def __init__(self, selector: str) -> None: ...
    def matches(self, tag: Tag) -> bool: ...
    @property
    def text(self) -> str: ...

class Rewriter:
    """One document given in pieces: feed() each, close() after the last."""

    def __init__(self, on_tag: _Handler | None = None, *, syntax: _Syntax = "html",
                 keep_source: bool = True, max_line_length: int = ...,
                 max_tag_length: int = ..., scripting: bool = True,
                 on_comment: Callable[..., object] | None = None,
                 where: str | Selector | None = None) -> None: ...
    @overload
    def feed(self, data: str) -> str: ...
    @overload
    def feed(self, data: bytes | bytearray | memoryview) -> bytes: ...
    def close(self) -> str | bytes: ...

@overload
def rewrite(html: str, on_tag: _Handler | None = None, *, syntax: _Syntax = "html",
            keep_source: bool = True, max_line_length: int = ..., max_tag_length: int = ...,
            scripting: bool = True, on_comment: Callable[..., object] | None = None,
            where: str | Selector | None = None) -> str: ...
@overload
def rewrite(html: bytes | bytearray | memoryview, on_tag: _Handler | None = None, *,
            syntax: _Syntax = "html", keep_source: bool = True, max_line_length: int = ...,
            max_tag_length: int = ..., scripting: bool = True,
            on_comment: Callable[..., object] | None = None,
            where: str | Selector | None = None) -> bytes: ...
def rewrite_file(src: _Path, dst: _Path, on_tag: _Handler | None = None, *,
                 syntax: _Syntax = "html", keep_source: bool = True, max_line_length: int = ...,
                 max_tag_length: int = ..., scripting: bool = True,
                 on_comment: Callable[..., object] | None = None,
                 where: str | Selector | None = None) -> None: ...
def rewrite_stream(infile: IO[bytes] | IO[str], outfile: IO[bytes] | IO[str],
                   on_tag: _Handler | None = None, *, syntax: _Syntax = "html",
                   keep_source: bool = True, max_line_length: int = ...,
                   max_tag_length: int = ..., scripting: bool = True,
                   on_comment: Callable[..., object] | None = None,
                   where: str | Selector | None = None) -> None: ...
def values(html: str | bytes, param: str, *, decode: bool = False, syntax: _Syntax = "html",
           max_line_length: int = ..., max_tag_length: int = ...,
           scripting: bool = True) -> Iterator[str]: ...
def links(html: str | bytes, *, decode: bool = False, syntax: _Syntax = "html",
          max_line_length: int = ..., max_tag_length: int = ...,
          scripting: bool = True) -> Iterator[str]: ...
