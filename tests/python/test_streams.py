"""rewrite_stream over file objects and rewrite_file over paths: the same result as rewrite, in
bounded pieces, and the system's errors as OSError."""

import io
import os
import pathlib
import stat
import subprocess
import sys
import threading
import time

import pytest

import quillkit
from support import NORMALISE, rewrite

PAGE = ("<HTML><BODY>\n" + "".join(f"<P ID=p{i}>caf\u00e9 {i} <IMG SRC='i{i}.gif'>\n"
                                   for i in range(5000)) + "</BODY></HTML>\n")


def to_png(tag):
    if tag.name == "img":
        tag["src"] = tag["src"].replace(".gif", ".png")


EXPECTED = rewrite(PAGE, to_png)


class Trickle(io.RawIOBase):
    """A raw binary file that hands out at most `step` bytes per read."""

    def __init__(self, data, step):
        self.data, self.at, self.step = data, 0, step

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.step, len(self.data) - self.at)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


class Sink(io.RawIOBase):
    """A raw binary file that takes at most `step` bytes per write and logs its calls."""

    def __init__(self, step):
        self.data, self.step, self.writes = bytearray(), step, 0

    def writable(self):
        return True

    def write(self, b):
        self.writes += 1
        n = min(len(b), self.step)
        self.data += bytes(b[:n])
        return n


def stream_cases():
    data = PAGE.encode()
    return {
        "bytes to bytes": (lambda: io.BytesIO(data), io.BytesIO, lambda f: f.getvalue().decode()),
        "str to str": (lambda: io.StringIO(PAGE), io.StringIO, lambda f: f.getvalue()),
        "bytes to str": (lambda: io.BytesIO(data), io.StringIO, lambda f: f.getvalue()),
        "str to bytes": (lambda: io.StringIO(PAGE), io.BytesIO, lambda f: f.getvalue().decode()),
        "one byte a read": (lambda: Trickle(data, 1), io.BytesIO, lambda f: f.getvalue().decode()),
        "short writes": (lambda: io.BytesIO(data), lambda: Sink(7), lambda f: f.data.decode()),
    }


@pytest.mark.parametrize("keep_source", [True, False])
@pytest.mark.parametrize("case", list(stream_cases()))
def test_rewrite_stream_gives_what_rewrite_gives(case, keep_source):
    make_in, make_out, result = stream_cases()[case]
    out = make_out()
    assert quillkit.rewrite_stream(make_in(), out, to_png, keep_source=keep_source) is None
    assert result(out) == quillkit.rewrite(PAGE, to_png, keep_source=keep_source)


def test_text_output_is_decoded_across_blocks():
    # Multibyte characters cut by a block boundary, and bytes that are not UTF-8 at all.
    data = ("\u20ac" * 100_000).encode() + b"\xff<A>"
    out = io.StringIO()
    quillkit.rewrite_stream(io.BytesIO(data), out, **NORMALISE)
    assert out.getvalue().encode("utf-8", "surrogateescape") == data.replace(b"<A>", b"<a>")


def test_rewrite_stream_writes_as_it_reads():
    data = PAGE.encode() * 8
    reader = io.BytesIO(data)
    read_at_first_write = []

    class Watch(io.BytesIO):
        def write(self, b):
            if not read_at_first_write:
                read_at_first_write.append(reader.tell())
            return super().write(b)

    out = Watch()
    quillkit.rewrite_stream(reader, out, **NORMALISE)
    assert out.getvalue() == rewrite(data)
    assert read_at_first_write[0] < len(data) // 4


def test_rewrite_stream_leaves_both_files_open():
    src, dst = io.BytesIO(b"<A>"), io.BytesIO()
    quillkit.rewrite_stream(src, dst, **NORMALISE)
    assert not src.closed and not dst.closed and dst.getvalue() == b"<a>"


@pytest.mark.parametrize("where", ["read", "write"])
def test_a_file_error_passes_through(where):
    class Broken(io.BytesIO):
        def read(self, *args):
            if where == "read":
                raise OSError(5, "the disk is gone")
            return super().read(*args)

        def write(self, b):
            if where == "write":
                raise OSError(28, "no space left")
            return super().write(b)

    with pytest.raises(OSError) as caught:
        quillkit.rewrite_stream(Broken(PAGE.encode()), Broken(), **NORMALISE)
    assert caught.value.errno == (5 if where == "read" else 28)


def test_a_reader_that_returns_something_else_is_a_type_error():
    class Odd:
        def read(self, n):
            return 42

    with pytest.raises(TypeError, match="returned int, not bytes or str"):
        quillkit.rewrite_stream(Odd(), io.BytesIO(), **NORMALISE)


def slow_reader(fd, into):
    """A thread that drains the pipe fd into the bytearray `into` once the writer has filled it."""
    def drain():
        time.sleep(0.2)
        with open(fd, "rb", buffering=0) as f:
            while chunk := f.read(1 << 16):
                into.extend(chunk)

    thread = threading.Thread(target=drain)
    thread.start()
    return thread


def slow_writer(fd, data):
    """A thread that writes data into the pipe fd a piece at a time, then closes it."""
    def fill():
        with open(fd, "wb", buffering=0) as f:
            for at in range(0, len(data), 1 << 16):
                time.sleep(0.01)
                f.write(data[at:at + (1 << 16)])

    thread = threading.Thread(target=fill)
    thread.start()
    return thread


# A megabyte, more than a pipe holds: a non-blocking end says "not now" many times.
BIG = PAGE.encode() * 6


def test_a_non_blocking_raw_output_is_waited_for():
    r, w = os.pipe()
    os.set_blocking(w, False)
    got = bytearray()
    reader = slow_reader(r, got)
    with open(w, "wb", buffering=0) as out:
        quillkit.rewrite_stream(io.BytesIO(BIG), out)
    reader.join()
    assert len(got) == len(BIG) and bytes(got) == BIG


def test_a_non_blocking_raw_input_is_waited_for():
    r, w = os.pipe()
    os.set_blocking(r, False)
    writer = slow_writer(w, BIG)
    out = io.BytesIO()
    with open(r, "rb", buffering=0) as src:
        quillkit.rewrite_stream(src, out)
    writer.join()
    assert out.getvalue() == BIG


class NotNow(io.RawIOBase):
    """A raw file without a descriptor that takes `first` bytes, then none (write() gives None)."""

    def __init__(self, first):
        self.data, self.first = bytearray(), first

    def writable(self):
        return True

    def write(self, b):
        if len(self.data) >= self.first:
            return None
        n = min(len(b), self.first - len(self.data))
        self.data += bytes(b[:n])
        return n


@pytest.mark.parametrize("first", [0, 100, 70_000])
def test_a_raw_output_that_takes_nothing_and_cannot_be_waited_for_raises(first):
    sink = NotNow(first)
    with pytest.raises(BlockingIOError, match="took none of [0-9]+ bytes") as caught:
        quillkit.rewrite_stream(io.BytesIO(BIG), sink)
    assert caught.value.characters_written == first == len(sink.data)
    assert bytes(sink.data) == BIG[:first]


def test_after_a_failure_the_output_holds_the_start():
    out = io.BytesIO()

    def on_tag(tag):
        if tag.get("id") == "p4000":
            raise LookupError("stop")

    with pytest.raises(LookupError):
        quillkit.rewrite_stream(io.BytesIO(PAGE.encode()), out, on_tag, **NORMALISE)
    # Everything before the failing tag, and nothing of it.
    whole = rewrite(PAGE).encode()
    assert out.getvalue() == whole[:whole.index(b"<p id=p4000>")]


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_rewrite_file(tmp_path, kind):
    src, dst = tmp_path / "in.html", tmp_path / "out.html"
    src.write_text(PAGE)
    quillkit.rewrite_file(kind(os.fsencode(src)) if kind is bytes else kind(src),
                          kind(os.fsencode(dst)) if kind is bytes else kind(dst),
                          to_png, **NORMALISE)
    assert dst.read_text() == EXPECTED
    assert src.read_text() == PAGE


def test_rewrite_file_in_place_keeps_the_mode(tmp_path):
    page = tmp_path / "page.html"
    page.write_text(PAGE)
    page.chmod(0o640)
    quillkit.rewrite_file(page, page, to_png, **NORMALISE)
    assert page.read_text() == EXPECTED
    assert page.stat().st_mode & 0o777 == 0o640
    assert os.listdir(tmp_path) == ["page.html"]


def test_rewrite_file_through_a_symbolic_link_keeps_the_link(tmp_path):
    (tmp_path / "pages").mkdir()
    page, link = tmp_path / "pages" / "page.html", tmp_path / "link.html"
    page.write_text(PAGE)
    link.symlink_to(page)
    quillkit.rewrite_file(link, link, to_png, **NORMALISE)
    assert link.is_symlink() and page.read_text() == EXPECTED
    assert sorted(os.listdir(tmp_path / "pages")) == ["page.html"]


def test_a_failed_rewrite_file_leaves_dst_as_it_was(tmp_path):
    src, dst = tmp_path / "in.html", tmp_path / "out.html"
    src.write_text(PAGE)
    dst.write_text("before")

    def on_tag(tag):
        if tag.get("id") == "p4000":
            raise LookupError("stop")

    with pytest.raises(LookupError):
        quillkit.rewrite_file(src, dst, on_tag, **NORMALISE)
    assert dst.read_text() == "before"
    assert sorted(os.listdir(tmp_path)) == ["in.html", "out.html"]
    with pytest.raises(quillkit.ParseError):
        quillkit.rewrite_file(src, dst, max_line_length=10, **NORMALISE)
    assert dst.read_text() == "before"


def test_rewrite_file_errors_are_os_errors_naming_the_file(tmp_path):
    src = tmp_path / "in.html"
    src.write_text("<a>")
    cases = [
        (tmp_path / "missing.html", tmp_path / "out.html", FileNotFoundError, "missing.html"),
        (tmp_path, tmp_path / "out.html", IsADirectoryError, str(tmp_path)),
        (src, tmp_path / "no" / "out.html", FileNotFoundError, "out.html"),
        (src, tmp_path, IsADirectoryError, str(tmp_path)),
    ]
    for source, target, error, name in cases:
        with pytest.raises(error) as caught:
            quillkit.rewrite_file(source, target, **NORMALISE)
        assert caught.value.filename.endswith(name)
        assert caught.value.errno
    assert sorted(os.listdir(tmp_path)) == ["in.html"]


def test_rewrite_file_writes_into_a_pipe_rather_than_replace_it(tmp_path):
    src, fifo = tmp_path / "in.html", tmp_path / "pipe"
    src.write_text(PAGE)
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(fifo.read_text()))
    reader.start()
    quillkit.rewrite_file(src, fifo, to_png, **NORMALISE)
    reader.join()
    assert received == [EXPECTED]
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer keeps freed memory in quarantine")
def test_rewrite_stream_holds_no_document_in_memory():
    # 256 MB through a reader that makes its bytes as it is asked and a writer that drops them:
    # the process grows by a few MB, not by the document.
    script = """
import resource, sys, quillkit
block = b"<p class=x>text <img src=a.gif> more text</p>\\n" * 2000
class Source:
    left = 256 * 10**6
    def read(self, n):
        if self.left <= 0:
            return b""
        self.left -= len(block)
        return block
class Sink:
    written = 0
    def write(self, b):
        self.written += len(b)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
sink = Sink()
quillkit.rewrite_stream(Source(), sink)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(sink.written, (after - before) // 1024)
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          env=dict(os.environ), timeout=240)
    assert done.returncode == 0, done.stderr
    written, grown_mib = map(int, done.stdout.split())
    assert written >= 256 * 10**6
    assert grown_mib < 32
