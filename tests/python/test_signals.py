"""Ctrl-C stops a pass: a SIGINT raises KeyboardInterrupt out of a pass blocked in a read and out
of a long pass over a document in memory. Each case runs in a child interpreter, so that a pass
that cannot be stopped fails the test by its time limit instead of hanging the run."""

import os
import subprocess
import sys
import textwrap

import pytest

# The child prints "interrupted" when the pass raised KeyboardInterrupt, with what it measured.
PRELUDE = textwrap.dedent("""\
    import io, os, signal, sys, tempfile, threading, time
    import quillkit

    def interrupt_after(seconds):
        # Process-directed, as a terminal's Ctrl-C is.
        threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT)).start()

    def run(pass_):
        try:
            pass_()
        except KeyboardInterrupt:
            print("interrupted")
        else:
            print("finished")
    """)

BLOCKED = {
    "rewrite_stream from a raw pipe": """
        r, w = os.pipe()
        interrupt_after(0.3)
        run(lambda: quillkit.rewrite_stream(open(r, "rb", buffering=0), io.BytesIO()))
        """,
    "rewrite_stream from a buffered pipe, with a handler": """
        r, w = os.pipe()
        os.write(w, b"<p>started ")
        interrupt_after(0.3)
        run(lambda: quillkit.rewrite_stream(open(r, "rb"), io.BytesIO(), lambda tag: None))
        """,
    "rewrite_file from a fifo": """
        fifo = os.path.join(tempfile.mkdtemp(), "fifo")
        os.mkfifo(fifo)
        writer = os.open(fifo, os.O_RDWR)  # a writer that never writes
        interrupt_after(0.3)
        run(lambda: quillkit.rewrite_file(fifo, fifo + ".out"))
        """,
}


def run_child(code, timeout):
    try:
        done = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)],
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the pass was not stopped within {timeout} s")
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


@pytest.mark.parametrize("code", BLOCKED.values(), ids=BLOCKED.keys())
def test_sigint_stops_a_pass_blocked_in_a_read(code):
    assert run_child(code, timeout=20) == ["interrupted"]


# A pass over a document in memory gives up the interpreter lock and runs no Python code between
# the handler's calls (none here): it must look for signals itself. The child times a whole
# pass, then interrupts one a tenth of the way in; the interrupted one must end well before a
# whole one would have.
IN_MEMORY = {
    "rewrite without a handler": "lambda: quillkit.rewrite(page)",
    "rewrite with a handler no tag is chosen for":
        "lambda: quillkit.rewrite(page, lambda tag: None, where='b')",
    "values": "lambda: list(quillkit.values(page, 'a.x'))",
    "Rewriter fed the whole page": "lambda: quillkit.Rewriter().feed(page)",
    "Rewriter with a handler, fed the whole page":
        "lambda: quillkit.Rewriter(lambda tag: None).feed(page)",
}


@pytest.mark.parametrize("call", IN_MEMORY.values(), ids=IN_MEMORY.keys())
def test_sigint_stops_a_long_pass_in_memory(call):
    code = f"""
        page = b"<a x=1>text\\n" * (4 << 20)
        call = {call}
        start = time.monotonic()
        call()
        whole = time.monotonic() - start
        interrupt_after(whole / 10)
        start = time.monotonic()
        run(call)
        print(whole, time.monotonic() - start)
        """
    outcome, whole, interrupted = run_child(code, timeout=120)
    assert outcome == "interrupted"
    assert float(interrupted) < float(whole) / 3, (whole, interrupted)


def test_sigint_ends_the_rewriter_it_stopped():
    # The output of the feed() that was stopped is gone: a rewriter that went on would give a
    # document with a hole in it.
    code = """
        page = b"<a x=1>text\\n" * (4 << 20)
        rewriter = quillkit.Rewriter(lambda tag: None)
        interrupt_after(0.2)
        run(lambda: rewriter.feed(page))
        for call in (lambda: rewriter.feed(b"<p>"), rewriter.close):
            try:
                call()
                print("went-on")
            except ValueError as e:
                print(str(e).replace(" ", "_"))
        """
    assert run_child(code, timeout=120) == [
        "interrupted", "feed()_after_the_rewrite_failed", "close()_after_the_rewrite_failed"]
