"""The module as cmake --install lays it out under a prefix of its own: imported from there, it
finds libvcl50.so.0 in the prefix by itself, and importlib.metadata finds its dist-info beside it."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import quillkit

BUILD = os.environ.get("QUILLKIT_BUILD_DIR")


@pytest.mark.skipif(not BUILD or not shutil.which("cmake"), reason="no build tree given")
def test_the_installed_module_imports_and_rewrites(tmp_path):
    prefix = tmp_path / "prefix"
    for component in ("python", "runtime"):
        done = subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix),
                               "--component", component], capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    packages = sorted(prefix.glob("lib/python3*/dist-packages/quillkit/__init__.py"))
    assert len(packages) == 1, list(prefix.rglob("*"))
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(packages[0].parent.parent)
    done = subprocess.run([sys.executable, "-c", "import importlib.metadata as m, quillkit; "
                           "print(quillkit.__file__, quillkit.rewrite(b'<A HREF=x>', "
                           "lambda t: t.__setitem__('href', 'y'))); d = m.distribution('quillkit'); "
                           "print(d.version, d.locate_file('quillkit'), quillkit.__version__)"],
                          capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    version = quillkit.__version__
    assert done.stdout == (f"{packages[0]} b'<A HREF=y>'\n"
                           f"{version} {packages[0].parent} {version}\n")
    stub = packages[0].parent / "__init__.pyi"
    assert stub.is_file() and (packages[0].parent / "py.typed").is_file()
