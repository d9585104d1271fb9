"""The module as Python users install it: pip from the source tree into a fresh venv, exactly as
the README says, and the sdist and wheel of `python3 -m build`, each installed into a venv of
its own; then the build tree the README imports it from. Offline throughout (--no-index): the
build tools are Debian's, seen through --system-site-packages.

setuptools is pointed at a scratch folder for its intermediate files (DIST_EXTRA_CONFIG), so a
test run writes nothing into the source tree; the build itself is the one a user gets.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile

import pytest

import quillkit

SOURCE = os.environ.get("QUILLKIT_SOURCE_DIR")
README = pathlib.Path(os.environ.get("QUILLKIT_README",
                                     pathlib.Path(__file__).parents[2] / "README.md"))
# The package the other tests import: the build tree's.
BUILD_PYTHON = pathlib.Path(quillkit.__file__).resolve().parents[1]
VERSION = quillkit.__version__

pytestmark = pytest.mark.skipif(not SOURCE or not shutil.which("cmake"),
                                reason="no source tree given (not under the sanitizers)")

# A page that shows the module at work: the handler's edit, and the bytes around it kept.
PROBE = ("import importlib.metadata as m, quillkit\n"
         "def edit(tag):\n"
         "    if tag.name == 'img':\n"
         "        tag['src'] = 'b'\n"
         "out = quillkit.rewrite(\"<P><IMG SRC='a.gif' alt=x>\", edit)\n"
         "print(quillkit.__file__, m.version('quillkit'), quillkit.__version__, out, sep='\\n')\n")


def python_section_blocks(language):
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## From Python\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(rf"```{language}\n(.*?)```", section, re.S)


@pytest.fixture
def env(tmp_path):
    """The environment of a user's shell: no build tree on the paths, the system's python3 first,
    a home of its own, setuptools' scratch files outside the source tree."""
    scratch = tmp_path / "setuptools"
    config = tmp_path / "setuptools.cfg"
    config.write_text(f"[build]\nbuild_base = {scratch}\n[egg_info]\negg_base = {scratch}\n")
    home = tmp_path / "home"
    home.mkdir()
    drop = ("PYTHONPATH", "LD_LIBRARY_PATH", "LD_PRELOAD", "ASAN_OPTIONS", "PIP_INDEX_URL",
            "VIRTUAL_ENV")
    result = {k: v for k, v in os.environ.items() if k not in drop}
    result.update(HOME=str(home), DIST_EXTRA_CONFIG=str(config), PIP_NO_INDEX="1",
                  PIP_DISABLE_PIP_VERSION_CHECK="1", CMAKE_BUILD_PARALLEL_LEVEL="4",
                  PATH=os.pathsep.join([str(pathlib.Path(sys.executable).parent),
                                        os.environ.get("PATH", "")]))
    return result


def run(command, env, cwd, timeout=900):
    done = subprocess.run(command, env=env, cwd=cwd, capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, f"{command}:\n{done.stdout[-4000:]}\n{done.stderr[-4000:]}"
    return done.stdout


def venv(path, env):
    run([sys.executable, "-m", "venv", "--system-site-packages", str(path)], env, path.parent)
    return path / "bin" / "python"


def check_installed(python, env, cwd):
    """The venv's quillkit, not the build tree's nor a system one: its metadata says the
    project's version, and it rewrites a page without any library path given."""
    where, metadata, module, out = run([str(python), "-c", PROBE], env, cwd).splitlines()
    site = pathlib.Path(run([str(python), "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"],
                            env, cwd).strip())
    assert pathlib.Path(where) == site / "quillkit" / "__init__.py"
    assert (metadata, module) == (VERSION, VERSION)
    assert out == "<P><IMG SRC='b' alt=x>"
    for typed in ("__init__.pyi", "py.typed"):
        assert (site / "quillkit" / typed).is_file(), typed
    return site


def test_the_readme_pip_line_installs_the_source_tree_into_a_fresh_venv(tmp_path, env):
    install = python_section_blocks("sh")[0]
    assert "pip install --no-build-isolation ." in install
    run(["bash", "-euc", install], env, SOURCE)
    venvs = sorted((tmp_path / "home").rglob("bin/python"))
    assert len(venvs) == 1, venvs
    site = check_installed(venvs[0], env, tmp_path)
    show = run([str(venvs[0]), "-m", "pip", "show", "quillkit"], env, tmp_path)
    assert f"Version: {VERSION}\n" in show and f"Location: {site}\n" in show


def test_build_makes_an_sdist_and_a_wheel_that_install_into_fresh_venvs(tmp_path, env):
    pytest.importorskip("build", reason="python3-build is missing (scripts/setup)")
    dist = tmp_path / "dist"
    run([sys.executable, "-m", "build", "--no-isolation", "--outdir", str(dist), SOURCE], env,
        SOURCE)
    tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    sdist, wheel = f"quillkit-{VERSION}.tar.gz", f"quillkit-{VERSION}-{tag}-{tag}-{platform}.whl"
    assert sorted(p.name for p in dist.iterdir()) == sorted([sdist, wheel])

    # The sdist holds what the build needs and nothing of the tests, benchmarks or demo.
    with tarfile.open(dist / sdist) as archive:
        names = {n.split("/", 1)[1] for n in archive.getnames() if "/" in n}
    for needed in ("pyproject.toml", "setup.py", "CMakeLists.txt", "LICENSE", "PKG-INFO",
                   "parser/HTMLParser.cpp", "platform/CMakeLists.txt", "python/src/Module.cpp",
                   "python/quillkit/__init__.py", "cmake/QuillkitVersion.h.in"):
        assert needed in names, needed
    assert not [n for n in names if n.split("/")[0] in ("tests", "bench", "demo", "tools")]

    # The wheel's module stands alone: vcl50 is inside it, not a library it loads.
    with zipfile.ZipFile(dist / wheel) as archive:
        names = set(archive.namelist())
        metadata = archive.read(f"quillkit-{VERSION}.dist-info/METADATA")
    modules = [n for n in names if n.startswith("quillkit/_quillkit.")]
    assert len(modules) == 1 and {"quillkit/__init__.py", "quillkit/__init__.pyi",
                                  "quillkit/py.typed"} <= names
    # The build tree's dist-info, which cmake --install and python3-quillkit carry, is the
    # wheel's.
    assert (BUILD_PYTHON / f"quillkit-{VERSION}.dist-info" / "METADATA").read_bytes() == metadata

    for name in (wheel, sdist):
        folder = tmp_path / name.replace(".", "_")
        folder.mkdir()
        python = venv(folder / "venv", env)
        run([str(python), "-m", "pip", "install", "--no-build-isolation", str(dist / name)], env,
            folder)
        site = check_installed(python, env, folder)
        if shutil.which("readelf"):
            module = next((site / "quillkit").glob("_quillkit.*"))
            assert "libvcl50" not in run(["readelf", "-d", str(module)], env, folder)


def test_the_readme_imports_the_module_from_a_build_tree(tmp_path, env):
    line = python_section_blocks("sh")[1]
    assert "build/default/python" in line
    line = line.replace("build/default/python", str(BUILD_PYTHON))
    assert run(["bash", "-euc", line], env, tmp_path) == f"{VERSION}\n"
    # With its metadata, as installed.
    env = dict(env, PYTHONPATH=str(BUILD_PYTHON))
    code = "import importlib.metadata as m; print(m.version('quillkit'))"
    assert run([sys.executable, "-c", code], env, tmp_path) == f"{VERSION}\n"
