"""The README's Dask recipe, run as written on a local cluster: a scheduler and two worker
processes over loopback, the recipe's script in a process of its own with the scheduler's address
put in, on a copy of the corpus pages in a scratch folder. Every page it writes must be what the
recipe's own function gives in a serial run here, byte for byte."""

import os
import pathlib
import re
import runpy
import shutil
import subprocess
import sys

import pytest

from support import corpus_pages

distributed = pytest.importorskip("distributed",
                                  reason="python3-distributed is missing (scripts/setup)")

README = pathlib.Path(os.environ.get("QUILLKIT_README",
                                     pathlib.Path(__file__).parents[2] / "README.md"))
ADDRESS = "tcp://scheduler-host:8786"


def recipe():
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## Many files, many machines\n", 1)[1].split("\n## ", 1)[0]
    found = [block for block in re.findall(r"```python\n(.*?)```", section, re.S)
             if "dask.distributed" in block]
    assert len(found) == 1, "the section has no Dask recipe, or more than one"
    assert ADDRESS in found[0]
    return found[0]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as local:
        yield local


@pytest.mark.skipif(not corpus_pages(), reason="no corpus")
# Debian 12's distributed on its tornado: a note of the event loop's, not of the recipe's.
@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_the_recipe_on_two_workers_writes_what_a_serial_run_does(tmp_path, cluster):
    with distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
    site = tmp_path / "site"
    site.mkdir()
    originals = {}
    for page in corpus_pages():
        shutil.copyfile(page, site / page.name)
        originals[page.name] = page.read_bytes()
    script = tmp_path / "recipe.py"
    script.write_text(recipe().replace(ADDRESS, cluster.scheduler_address))

    done = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stderr

    serial = runpy.run_path(str(script), run_name="serial")["rewrite_page"]
    changed = 0
    for name, original in originals.items():
        expected = serial(original)
        assert (site / name).read_bytes() == expected, name
        changed += expected != original
    # The recipe did its job: most pages have pictures.
    assert changed > len(originals) // 2
