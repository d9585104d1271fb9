"""Runs pytest on the given files for ctest: exit status 77 (skipped) when pytest is missing.

Guarded by __main__: a process that multiprocessing starts by spawning (a Dask worker's) imports
this file again, and must not run the tests a second time."""

import sys

if __name__ == "__main__":
    try:
        import pytest
    except ImportError:
        print("skipped: pytest is missing (Debian python3-pytest; scripts/setup installs it)")
        sys.exit(77)

    sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "-rs", *sys.argv[1:]]))
