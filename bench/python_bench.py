#!/usr/bin/env python3
"""The picture job on the corpus from Python: quillkit beside html.parser, BeautifulSoup (with
html.parser and with lxml) and lxml.html, in one process, all pages in memory.

The job, as the C++ benchmark's peers do it: every src of an img and every background attribute
becomes XXXXX.GIF, and the document is written back (html.parser cannot write one: it only gets
the events). Prints per contender the MB/s (10^6 input bytes per second, median of the
repetitions, best in brackets), the ratio to quillkit, and how many pages a rewrite that changes
nothing gives back byte for byte.

    bench/python_bench.py [--corpus DIR] [--reps N] [--pages N] [--markdown]

scripts/bench-python builds the module (Release) and installs the peers (Debian python3-bs4,
python3-lxml) first. A peer that is not installed is left out of the table.
"""

import argparse
import concurrent.futures
import os
import pathlib
import statistics
import sys
import time
from html.parser import HTMLParser

import quillkit

PLACEHOLDER = "XXXXX.GIF"
# The tags the job can change, for the handler to be called for them alone.
WHERE = "img, [background]"


def quillkit_job(tag):
    if tag.name == "img" and "src" in tag:
        tag["src"] = PLACEHOLDER
    if "background" in tag:
        tag["background"] = PLACEHOLDER


def run_quillkit(pages, keep_source=True):
    return [quillkit.rewrite(page, quillkit_job, keep_source=keep_source) for page in pages]


def run_quillkit_noop(pages):
    return [quillkit.rewrite(page, lambda tag: None) for page in pages]


class PictureEvents(HTMLParser):
    """html.parser's share of the job: the events, and the attributes it would change."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.replaced = 0

    def handle_starttag(self, tag, attrs):
        for name, _ in attrs:
            if (tag == "img" and name == "src") or name == "background":
                self.replaced += 1


def run_html_parser(texts):
    counts = []
    for text in texts:
        parser = PictureEvents()
        parser.feed(text)
        parser.close()
        counts.append(parser.replaced)
    return counts


def bs4_job(soup):
    for tag in soup.find_all(True):
        if tag.name == "img" and tag.has_attr("src"):
            tag["src"] = PLACEHOLDER
        if tag.has_attr("background"):
            tag["background"] = PLACEHOLDER
    return soup


def run_bs4(pages, features, edit=True):
    from bs4 import BeautifulSoup
    out = []
    for page in pages:
        soup = BeautifulSoup(page, features)
        out.append(str(bs4_job(soup) if edit else soup).encode("utf-8", "surrogateescape"))
    return out


def run_lxml(pages, edit=True):
    import lxml.html
    out = []
    for page in pages:
        doc = lxml.html.document_fromstring(page)
        if edit:
            for element in doc.iter():
                if not isinstance(element.tag, str):
                    continue
                if element.tag == "img" and "src" in element.attrib:
                    element.set("src", PLACEHOLDER)
                if "background" in element.attrib:
                    element.set("background", PLACEHOLDER)
        out.append(lxml.html.tostring(doc))
    return out


def available(module):
    try:
        __import__(module)
        return True
    except ImportError:
        return False


def identical(outputs, pages):
    return sum(1 for out, page in zip(outputs, pages) if out == page)


def main():
    default_corpus = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--corpus", default=os.environ.get("CORPUS", str(default_corpus)))
    ap.add_argument("--reps", type=int, default=3)
    ap.add_argument("--pages", type=int, default=0, help="only the first N pages")
    ap.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = ap.parse_args()

    files = sorted((pathlib.Path(args.corpus) / "pages").glob("*.html"))
    if args.pages:
        files = files[:args.pages]
    if not files:
        sys.exit(f"python_bench: no pages in {args.corpus}/pages")
    pages = [f.read_bytes() for f in files]
    # html.parser takes str: decoded beforehand, outside the timing.
    texts = [p.decode("utf-8", "surrogateescape") for p in pages]
    size = sum(map(len, pages))

    # Every contender once per round, the rounds one after another: a drift in the machine's
    # speed falls on all of them alike.
    def links_of(d):
        return [list(quillkit.links(page)) for page in d]

    def threaded(run, workers=4):
        def go(d):
            chunks = [d[i::workers] for i in range(workers)]
            with concurrent.futures.ThreadPoolExecutor(workers) as pool:
                return list(pool.map(run, chunks))
        return go

    # (contender, what it does, run, its input, the no-op rewrite or None)
    contenders = [
        ("quillkit, keep_source (the default)", "tags written as their source, changed values "
         "replaced", run_quillkit, pages, run_quillkit_noop),
        ("quillkit, where=\"img, [background]\"", "the handler called for those tags only",
         lambda d: [quillkit.rewrite(p, quillkit_job, where=WHERE) for p in d], pages, None),
        ("quillkit, keep_source=False", "every tag written anew",
         lambda d: run_quillkit(d, keep_source=False), pages, None),
        ("html.parser", "events only, no output (it cannot write a page)", run_html_parser, texts,
         None),
    ]
    if available("bs4"):
        contenders.append(("BeautifulSoup, html.parser", "tree, edit, str(soup)",
                           lambda d: run_bs4(d, "html.parser"), pages,
                           lambda d: run_bs4(d, "html.parser", edit=False)))
        if available("lxml"):
            contenders.append(("BeautifulSoup, lxml", "tree, edit, str(soup)",
                               lambda d: run_bs4(d, "lxml"), pages,
                               lambda d: run_bs4(d, "lxml", edit=False)))
    if available("lxml"):
        contenders.append(("lxml.html", "parse, edit, tostring", run_lxml, pages,
                           lambda d: run_lxml(d, edit=False)))
    extras = [("quillkit.links(), 1 thread", links_of),
              ("quillkit.links(), 4 threads", threaded(links_of)),
              ("quillkit picture job, 4 threads", threaded(run_quillkit))]

    runs = [c[2:4] for c in contenders] + [(run, pages) for _, run in extras]
    rates = [[] for _ in runs]
    for _ in range(args.reps):
        for i, (run, data) in enumerate(runs):
            start = time.perf_counter()
            run(data)
            rates[i].append(size / (time.perf_counter() - start) / 1e6)
    figures = [(statistics.median(r), max(r)) for r in rates]
    rows = [(name, what, figures[i], identical(noop(pages), pages) if noop else None)
            for i, (name, what, _, _, noop) in enumerate(contenders)]
    extra = [(name, figures[len(contenders) + i]) for i, (name, _) in enumerate(extras)]

    ours = rows[0][2][0]
    print(f"{len(pages)} pages, {size:,} bytes, {args.reps} repetitions; "
          f"python {sys.version.split()[0]}, quillkit {quillkit.__version__}")
    if args.markdown:
        print("\n| contender | what it does | MB/s | quillkit is × faster | pages back unchanged "
              "by a no-op rewrite |\n| --- | --- | ---: | ---: | ---: |")
        for name, what, (median, best), same in rows:
            kept = "–" if same is None else f"{same} of {len(pages)}"
            print(f"| {name} | {what} | {median:.1f} ({best:.1f}) | {ours / median:.1f} | {kept} |")
        print()
        for name, (median, best) in extra:
            print(f"| {name} | {median:.1f} ({best:.1f}) |")
    else:
        print(f"{'contender':38} {'MB/s':>16} {'x':>6}  unchanged")
        for name, what, (median, best), same in rows:
            kept = "-" if same is None else f"{same}/{len(pages)}"
            print(f"{name:38} {median:8.1f} ({best:5.1f}) {ours / median:6.1f}  {kept}")
        for name, (median, best) in extra:
            print(f"{name:38} {median:8.1f} ({best:5.1f})")


if __name__ == "__main__":
    main()
