"""The build step of the Python package (pyproject.toml holds its description): setuptools packs
python/quillkit, and its build_ext step configures and builds the extension module
quillkit._quillkit with the project's CMake build, then takes the module it made.

For a wheel the module must stand alone: the platform library vcl50 is linked in statically
(a wheel cannot bring libvcl50.so.0 to the loader's path), and nothing but the libraries and
the module is built. The version is the one project() in CMakeLists.txt gives.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.egg_info import egg_info

ROOT = pathlib.Path(__file__).resolve().parent
# setuptools' intermediate files, under the build/ folder the CMake presets use too.
BUILD_BASE = "build/python-setuptools"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(Quillkit VERSION ([0-9]+\.[0-9]+\.[0-9]+)\b", text, re.M)
    if not found:
        raise RuntimeError("CMakeLists.txt names no version in project(Quillkit VERSION x.y.z)")
    return found.group(1)


class EggInfo(egg_info):
    """egg_info, making its folder when it is the one under build/ (setuptools wants it to exist)."""

    def finalize_options(self):
        if self.egg_base:
            os.makedirs(self.egg_base, exist_ok=True)
        super().finalize_options()


class CMakeExtension(Extension):
    """An extension module that the CMake target `target` builds."""

    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        if not isinstance(ext, CMakeExtension):
            return super().build_extension(ext)
        cmake = shutil.which("cmake")
        if not cmake:
            raise RuntimeError("building quillkit needs CMake 3.25 or later (Debian: cmake)")
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        # A build folder given by a configuration (build_base) may hold the tree of another
        # copy of the sources, such as an earlier sdist's, which CMake refuses to reuse.
        cache = tree / "CMakeCache.txt"
        if cache.is_file() and f"CMAKE_HOME_DIRECTORY:INTERNAL={ROOT}\n" not in cache.read_text(
                encoding="utf-8", errors="replace"):
            shutil.rmtree(tree)
        configure = [
            cmake, "-S", str(ROOT), "-B", str(tree),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DQUILLKIT_BUILD_PYTHON=ON",
            "-DQUILLKIT_VCL50_SHARED=OFF",
            "-DQUILLKIT_INSTALL=OFF",
        ] + [f"-DQUILLKIT_BUILD_{part}=OFF" for part in ("TESTS", "BENCH", "PACKAGE", "DEMO",
                                                         "TOOLS")]
        try:
            # pybind11 from the build environment (an isolated build's, or Debian's
            # python3-pybind11) carries its CMake package; else CMake looks for pybind11-dev.
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        # build_ext's -j N, else CMake's own variable, else the cores up to eight.
        jobs = self.parallel if isinstance(self.parallel, int) and self.parallel > 1 else None
        jobs = jobs or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or min(os.cpu_count() or 1, 8)
        subprocess.run(configure, check=True)
        subprocess.run([cmake, "--build", str(tree), "--target", ext.target,
                        "--parallel", str(jobs)], check=True)
        # python/CMakeLists.txt lays the package out in the build tree as it is installed.
        built = sorted((tree / "python" / "quillkit").glob("_quillkit.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made {built or 'no'} module in {tree}/python")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        return None


setup(
    version=project_version(),
    # Here rather than in pyproject.toml, whose [tool.setuptools] table setuptools 66 (Debian 12)
    # still calls beta and warns about.
    package_dir={"": "python"},
    packages=["quillkit"],
    package_data={"quillkit": ["__init__.pyi", "py.typed"]},
    include_package_data=False,
    ext_modules=[CMakeExtension("quillkit._quillkit", target="quillkit_python")],
    cmdclass={"build_ext": CMakeBuild, "egg_info": EggInfo},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
