import pathlib
import sys

# support.py sits beside the tests.
sys.path.insert(0, str(pathlib.Path(__file__).parent))
