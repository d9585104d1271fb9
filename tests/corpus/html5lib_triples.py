#!/usr/bin/env python3
"""Checks that rewriting pages keeps every attribute a browser sees.

For a page and its rewritten text, lists the (element, attribute, value) triples that html5lib (a
parser that follows the HTML standard's parsing algorithm) finds in each, and reports the triples
lost and the triples new. The elements themselves are compared too, so inert text that became
markup shows as well.

  html5lib_triples.py [--jobs N] [--verbose] INDIR OUTDIR
      compares OUTDIR/NAME with INDIR/NAME for every file in OUTDIR
  html5lib_triples.py --rewrite PROGRAM [--syntax S] [--max-line-length N] [--jobs N] CORPUS
      rewrites every page of CORPUS/pages with PROGRAM (rewrite_pages) into a temporary folder
      first, then compares; a page that PROGRAM cannot rewrite counts as failed

Exit status: 0 when no page lost or gained a triple or an element and every page was rewritten,
1 otherwise, 77 (the test's "skipped") when html5lib or the corpus is absent, 2 for a usage error.
"""
import argparse
import collections
import multiprocessing
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from html5lib_support import html5lib_or_skip  # noqa: E402

SKIP = 77


def local(name):
    """An element or attribute name without html5lib's namespace braces."""
    return name.rsplit("}", 1)[-1] if isinstance(name, str) else str(name)


def triples(data):
    import html5lib

    # Both sides are read as UTF-8 (what the saved pages are), so both see the same characters.
    doc = html5lib.parse(data.decode("utf-8", "replace"), treebuilder="etree",
                         namespaceHTMLElements=False)
    attrs = collections.Counter()
    elements = collections.Counter()
    for el in doc.iter():
        if not isinstance(el.tag, str):
            continue  # comments and processing instructions
        tag = local(el.tag)
        elements[tag] += 1
        for name, value in el.attrib.items():
            attrs[(tag, local(name), value)] += 1
    return attrs, elements


def compare(pair):
    name, before_path, after_path = pair
    with open(before_path, "rb") as f:
        before = f.read()
    with open(after_path, "rb") as f:
        after = f.read()
    a0, e0 = triples(before)
    a1, e1 = triples(after)
    return (name, a0 - a1, a1 - a0, e0 - e1, e1 - e0)


def short(t, n=100):
    s = repr(t)
    return s if len(s) <= n else s[: n - 3] + "..."


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--verbose", action="store_true", help="list the triples of every page")
    ap.add_argument("--rewrite", metavar="PROGRAM")
    ap.add_argument("--syntax", default="html")
    ap.add_argument("--max-line-length")
    ap.add_argument("dirs", nargs="+")
    args = ap.parse_args()

    if html5lib_or_skip("html5lib_triples: python3-html5lib is not installed: skipped") is None:
        return SKIP

    failed = []
    with tempfile.TemporaryDirectory(prefix="quillkit-html5lib-") as tmp:
        if args.rewrite:
            if len(args.dirs) != 1:
                ap.error("--rewrite takes one corpus folder")
            indir = os.path.join(args.dirs[0], "pages")
            if not os.path.isdir(indir):
                print("html5lib_triples: no corpus at %s: skipped" % args.dirs[0])
                return SKIP
            outdir = tmp
            pages = sorted(os.listdir(indir))
            cmd = [args.rewrite, "--syntax", args.syntax]
            if args.max_line_length:
                cmd += ["--max-line-length", args.max_line_length]
            run = subprocess.run(cmd + [outdir] + [os.path.join(indir, p) for p in pages],
                                 stderr=subprocess.PIPE, text=True)
            for line in run.stderr.splitlines():
                print(line)
            if run.returncode not in (0, 1):
                print("html5lib_triples: %s failed with status %d" % (args.rewrite, run.returncode))
                return 1
            failed = [p for p in pages if not os.path.exists(os.path.join(outdir, p))]
        else:
            if len(args.dirs) != 2:
                ap.error("INDIR and OUTDIR are needed")
            indir, outdir = args.dirs
            pages = sorted(os.listdir(outdir))

        work = [(p, os.path.join(indir, p), os.path.join(outdir, p))
                for p in pages if p not in failed]
        with multiprocessing.Pool(max(1, args.jobs)) as pool:
            results = pool.map(compare, work, chunksize=1)

    bad_attrs = bad_elems = 0
    lost_total = new_total = 0
    for name, lost, new, lost_el, new_el in results:
        n_lost, n_new = sum(lost.values()), sum(new.values())
        lost_total += n_lost
        new_total += n_new
        if n_lost or n_new:
            bad_attrs += 1
        if lost_el or new_el:
            bad_elems += 1
        if n_lost or n_new or lost_el or new_el:
            print("%s: %d attribute values lost, %d new; elements lost %s, new %s"
                  % (name, n_lost, n_new, dict(lost_el) or "none", dict(new_el) or "none"))
            shown = 0
            for kind, c in (("lost", lost), ("new", new)):
                for t, k in c.most_common():
                    if not args.verbose and shown >= 4:
                        break
                    print("    %s %s%s" % (kind, short(t), " x%d" % k if k > 1 else ""))
                    shown += 1
    print("pages compared: %d; failed to rewrite: %d" % (len(results), len(failed)))
    print("pages with an attribute lost or new: %d of %d (%d values lost, %d new)"
          % (bad_attrs, len(results), lost_total, new_total))
    print("pages with an element lost or new: %d of %d" % (bad_elems, len(results)))
    return 0 if not failed and bad_attrs == 0 and bad_elems == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
