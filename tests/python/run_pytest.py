"""Runs pytest on the given files for ctest: exit status 77 (skipped) when pytest is missing."""

import sys

try:
    import pytest
except ImportError:
    print("skipped: pytest is missing (Debian python3-pytest; scripts/setup installs it)")
    sys.exit(77)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", "-rs", *sys.argv[1:]]))
