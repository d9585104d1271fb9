"""The module as cmake --install lays it out under a prefix of its own: imported from there, it
finds libvcl50.so.0 in the prefix by itself."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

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
    done = subprocess.run([sys.executable, "-c", "import quillkit; print(quillkit.__file__, "
                           "quillkit.rewrite(b'<A HREF=x>', lambda t: t.__setitem__('href', 'y')))"],
                          capture_output=True, text=True, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{packages[0]} b'<A HREF=y>'\n"
    stub = packages[0].parent / "__init__.pyi"
    assert stub.is_file() and (packages[0].parent / "py.typed").is_file()
