"""Writes the package's metadata, quillkit-X.Y.Z.dist-info, into the folder given, as pip would
install it from the wheel: setuptools makes it through its hook for pip
(prepare_metadata_for_build_wheel), run in the source tree. Run by python/CMakeLists.txt:

    python3 python/dist_info.py OUTDIR

Only METADATA and top_level.txt are kept, as a Debian package of a module keeps them: no RECORD
(dpkg owns the files, and pip must not remove them) and no copy of the licence (a package has
its copyright file). Any other quillkit-*.dist-info in OUTDIR, of an earlier version, goes, so
that importlib.metadata finds one. setuptools' notes are dropped; an error raises as it comes.
"""

import contextlib
import os
import pathlib
import shutil
import sys
import tempfile

import setuptools.build_meta

KEPT = ("METADATA", "top_level.txt")


def main(outdir):
    outdir = pathlib.Path(outdir).resolve()
    with tempfile.TemporaryDirectory() as scratch, \
            open(os.devnull, "w", encoding="utf-8") as quiet, contextlib.redirect_stdout(quiet):
        name = setuptools.build_meta.prepare_metadata_for_build_wheel(scratch)
        for old in outdir.glob("quillkit-*.dist-info"):
            shutil.rmtree(old)
        (outdir / name).mkdir(parents=True)
        for file in KEPT:
            shutil.copyfile(pathlib.Path(scratch, name, file), outdir / name / file)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: dist_info.py OUTDIR")
    main(sys.argv[1])
