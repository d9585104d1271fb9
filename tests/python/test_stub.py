"""The type stubs say what the module has: mypy's stubtest compares them with the module as it is
built (skips without Debian python3-mypy), and mypy checks a program written against them."""

import subprocess
import sys

import pytest

import quillkit


def mypy(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, cwd=cwd)


def test_the_stubs_match_the_module():
    pytest.importorskip("mypy.stubtest", reason="python3-mypy is not installed")
    done = mypy("mypy.stubtest", "quillkit")
    assert done.returncode == 0, done.stdout + done.stderr


def test_a_program_type_checks_against_the_stubs(tmp_path):
    pytest.importorskip("mypy", reason="python3-mypy is not installed")
    program = tmp_path / "program.py"
    program.write_text('''
import io
import quillkit

def edit(tag: quillkit.Tag) -> None:
    if tag.name == "img" and not tag.is_end and "src" in tag:
        tag["src"] = tag["src"].upper()
    alt: str | None = tag.get("alt")
    pairs: tuple[tuple[str, str], ...] = tag.attrs

text: str = quillkit.rewrite("<a>", edit)
data: bytes = quillkit.rewrite(b"<a>", edit, keep_source=False)
quillkit.rewrite_stream(io.BytesIO(data), io.StringIO(), edit)
links: list[str] = list(quillkit.links(text))
wrong: bytes = quillkit.rewrite("<a>")
''')
    done = mypy("mypy", "--no-incremental", "--cache-dir=/dev/null", str(program), cwd=tmp_path)
    # Exactly the one line that is wrong: a str result taken as bytes.
    errors = [line for line in done.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "program.py:15:" in errors[0], done.stdout
