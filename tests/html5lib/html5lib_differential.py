#!/usr/bin/env python3
"""The tsHTML pass against html5lib on seeded random documents.

Builds DOCUMENTS random documents from fragments that decide where a browser sees markup,
rewrites them with rewrite_shown (under tsHTML, a handler that records every parameter it is
shown and deletes every on* one), and parses each output with html5lib as a browser with
scripting enabled does. A document passes when html5lib finds no on* attribute in the output and
every (element, attribute) pair it builds from the output is one the handler was shown (html5lib
may build fewer: it drops attributes of tags the tree ignores).

  html5lib_differential.py --rewrite PROGRAM [--documents N] [--seed S] [--keep DIR] [--verbose]
                           [--scripting on|off] [--pages DIR]

--scripting off rewrites and parses both as a browser with scripting disabled does (<noscript>
holds markup). --pages takes the pages of DIR that hold a <noscript> instead of random documents,
and the handler marks every start tag it is shown (rewrite_shown --mark): an element that
html5lib builds from the output without the mark came from markup that the pass read as text
(html, head, body, tbody, tr, colgroup, p and br aside, which the tree makes by itself). A corpus that
is absent skips the test.

Where html5lib departs from the current standard on purpose, the pass departs from html5lib:
html5lib 1.1 follows the older rules for select (most start tags inside one ignored), which some
browsers still follow; the pass follows the current ones (a select holds most content, read by
the body's rules) and refuses a document where the two disagree on what is markup, with "Browsers
read what follows ... differently under the current and the older rules for select". Such a
refusal is counted apart, as a departure, not as a difference; a document the pass reads is one
both rules read alike, so html5lib's reading is still the browser's there.

No <template> is made: html5lib 1.1 predates it and reads it as an ordinary element. Where
html5lib departs from the standard in a way these documents meet, the test mends it first
(follow_the_standard) or does not make the input (a NUL right after "<!--"); a document on which
html5lib itself fails (one of its assertions) is counted and left out.

Prints the figures: documents, pairs compared, differences. Exit status 0 when there is no
difference, 1 otherwise, 77 (the test's "skipped") when html5lib is absent, 2 for a usage error.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from html5lib_support import html5lib_or_skip  # noqa: E402

SKIP = 77

# Fragments, each a piece of markup or text; the generator strings random ones together.
HANDLERS = ["<img src=x onerror=a()>", "<a href=x onclick=b()>", "<p title=t onmouseover=c()>",
            "<x-y onfocus='d()'>", "<input onblur=\"e()\">", "<frame onload=f()>",
            "<body onload=g()>", "<svg onload=h()>", "<div/onclick=i()>", "<b\tonkeyup=j()>",
            "<font color=red onclick=k()>", "<span\fonwheel=l()>", "<math onclick=m()>",
            "<image src=y onerror=n()>", "<td onclick=o()>", "<option onclick=p()>"]
COMMENTS = ["<!--", "-->", "--!>", "<!-->", "<!--->", "<!-- c -->", "-- >", "<!", "<?x>", "</ x>",
            "<!DOCTYPE html>", "</3>"]
SCRIPT = ["<script>", "</script>", "<SCRIPT>", "</SCRIPT>", "<script ", "</script ",
          "</scriptx>", "</script/>", "<script/>", "<!--<script>", "--><", "<scr", "ipt>"]
RAW = ["<style>", "</style>", "<title>", "</title>", "<textarea>", "</textarea>", "<xmp>",
       "</xmp>", "<iframe>", "</iframe>", "<noembed>", "</noembed>", "<noframes>",
       "</noframes>", "<noscript>", "</noscript>", "</styl", "</stylex>", "<styles>",
       "</title\n>", "</TEXTAREA >"]
FOREIGN = ["<svg>", "</svg>", "<math>", "</math>", "<foreignObject>", "</foreignObject>",
           "<foreignobject>", "<desc>", "</desc>", "<title>", "<mi>", "</mi>", "<mo>", "<mtext>",
           "</mtext>", "<annotation-xml encoding=text/html>",
           "<annotation-xml encoding='application/xhtml+xml'>", "<annotation-xml>",
           "</annotation-xml>", "<mglyph>", "<malignmark>", "<svg/>", "<g>", "</g>",
           "<script>", "<font>", "<font size=2>", "<![CDATA[", "]]>", "<![CDATA[x]]>"]
BREAKOUT = ["<p>", "</p>", "<div>", "</div>", "<b>", "</b>", "<span>", "</span>", "<br>",
            "</br>", "<table>", "</table>", "<ul>", "<li>", "<pre>", "<h1>", "<i>", "</i>",
            "<em>", "<nobr>", "<center>"]
SELECT = ["<select>", "</select>", "<option>", "</option>", "<optgroup>", "<input>",
          "<keygen>", "<textarea>", "<select>"]
TABLE = ["<table>", "<tr>", "<td>", "</td>", "</tr>", "<th>", "<caption>", "</caption>",
         "<tbody>", "</table>", "<colgroup>", "<col>"]
FRAMESET = ["<frameset>", "</frameset>", "<frame>", "<noframes>", "</noframes>", "<html>",
            "</html>", "</body>", "<body>", "<head>", "</head>"]
TEXT = ["\0", "\r", "\r\n", "\f", " ", "\n", "x", "&#32;", "&#x20", "&Tab;", "&amp;", '"', "'",
        "/", "=", ">", "<", "</", "a<b", "-", "--", "]]", "\t"]
GROUPS = [(HANDLERS, 6), (COMMENTS, 3), (SCRIPT, 3), (RAW, 3), (FOREIGN, 5), (BREAKOUT, 3),
          (SELECT, 2), (TABLE, 2), (FRAMESET, 1), (TEXT, 6)]


# What a document starts with: the document type decides the quirks mode.
DOCTYPES = ["<!DOCTYPE html>"] * 6 + [
    "", "<!-- c -->", "<!doctype HTML>", "<!DOCTYPE html SYSTEM \"about:legacy-compat\">",
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">",
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\">", "<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML//EN\">",
    "<!DOCTYPE svg>", "<!DOCTYPE>", "<!DOCTYPE html PUBLIC \"x>"]


def document(rng):
    parts = [rng.choice(DOCTYPES)]
    for _ in range(rng.randint(3, 40)):
        group = rng.choices([g for g, _ in GROUPS], weights=[w for _, w in GROUPS])[0]
        parts.append(rng.choice(group))
    if rng.random() < 0.02:
        parts.insert(rng.randint(0, len(parts)), "<plaintext>")
    doc = "".join(parts)
    # NOTE: html5lib 1.1 ends a comment begun by "<!--" and a NUL at the next ">" (it stays in
    # the comment start state), where the standard reads on to "-->": such starts are not made.
    while "<!--\0" in doc or "<!---\0" in doc:
        doc = doc.replace("<!--\0", "<!-- \0").replace("<!---\0", "<!--- \0")
    return doc


def local(name):
    return name.rsplit("}", 1)[-1] if isinstance(name, str) else str(name)


def follow_the_standard(html5lib):
    """Mends the places where html5lib 1.1's tree departs from the standard in ways these
    documents meet: in body, "any other end tag" closes the nearest open element of that name
    whatever its namespace, so </title> closes an svg title, where the standard closes only HTML
    elements and stops at the first special one (svg title and MathML mi among them, which
    html5lib's list lacks); and </br>, which the standard reads
    as <br>, leaves the frameset-ok flag as it was, so a later <frameset> replaces the body."""
    from html5lib import html5parser
    from html5lib.constants import namespaces, specialElements

    in_body = html5parser.getPhases(False)["inBody"]
    # The standard's special elements; html5lib's list has foreignObject alone of the foreign ones.
    special = specialElements | {(namespaces["mathml"], n) for n in
                                 ("mi", "mo", "mn", "ms", "mtext", "annotation-xml")} | {
        (namespaces["svg"], n) for n in ("foreignObject", "desc", "title")}

    def end_tag_other(self, token):
        for node in self.tree.openElements[::-1]:
            if node.name == token["name"] and node.namespace == self.tree.defaultNamespace:
                self.tree.generateImpliedEndTags(exclude=token["name"])
                while self.tree.openElements.pop() != node:
                    pass
                break
            if node.nameTuple in special:
                break

    # The class holds the dispatcher itself; reading it through the class would bind a copy.
    handlers = in_body.__dict__["endTagHandler"]
    handlers.default = end_tag_other
    in_body.endTagOther = end_tag_other  # the adoption agency calls it by name
    end_tag_br = handlers["br"]

    def end_tag_br_as_start_tag(self, token):
        self.parser.framesetOK = False
        return end_tag_br(self, token)

    handlers["br"] = end_tag_br_as_start_tag


MARK = "data-qk-seen"
# Elements the tree makes without a start tag of their own (</p> and </br> make p and br).
IMPLIED = {"html", "head", "body", "tbody", "tr", "colgroup", "p", "br"}


def built_pairs(html5lib, text, scripting=True):
    """The (element, attribute) pairs html5lib builds, and the elements it builds without the
    mark (by name)."""
    doc = html5lib.HTMLParser(namespaceHTMLElements=False).parse(text, scripting=scripting)
    pairs = set()
    unmarked = set()
    for el in doc.iter():
        if not isinstance(el.tag, str):
            continue  # comments
        tag = local(el.tag).lower()
        if MARK not in el.attrib and tag not in IMPLIED:
            unmarked.add(tag)
        for name in el.attrib:
            if name != MARK:
                pairs.add((tag, local(name).lower()))
    return pairs, unmarked


def noscript_pages(folder):
    """The documents of the corpus folder that hold a <noscript>, as text, and their names."""
    names, docs = [], []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        if b"<noscript" in data.lower():
            names.append(name)
            docs.append(data.decode("utf-8", "surrogateescape"))
    return names, docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--rewrite", required=True, metavar="PROGRAM")
    ap.add_argument("--documents", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=21)
    ap.add_argument("--keep", metavar="DIR", help="write the failing documents there")
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--scripting", choices=("on", "off"), default="on")
    ap.add_argument("--pages", metavar="DIR")
    args = ap.parse_args()
    scripting = args.scripting == "on"
    if args.pages and not os.path.isdir(args.pages):
        print("html5lib_differential: no corpus at %s: skipped" % args.pages)
        return SKIP
    html5lib = html5lib_or_skip(
        "html5lib_differential: python3-html5lib is not installed: skipped")
    if html5lib is None:
        return SKIP

    follow_the_standard(html5lib)
    if args.pages:
        page_names, docs = noscript_pages(args.pages)
    else:
        rng = random.Random(args.seed)
        docs = [document(rng) for _ in range(args.documents)]
    compared = differing = refused = select_rules = crashed = 0
    failures = []
    with tempfile.TemporaryDirectory(prefix="quillkit-html5lib-diff-") as tmp:
        names = []
        for i, doc in enumerate(docs):
            name = "d%05d.html" % i
            with open(os.path.join(tmp, name), "wb") as f:
                f.write(doc.encode("utf-8", "surrogateescape"))
            names.append(name)
        out = os.path.join(tmp, "out")
        os.mkdir(out)
        options = ["--scripting", args.scripting] + (["--mark"] if args.pages else [])
        for start in range(0, len(names), 500):
            run = subprocess.run([args.rewrite] + options + [out] +
                                 [os.path.join(tmp, n) for n in names[start:start + 500]])
            if run.returncode != 0:
                print("html5lib_differential: %s failed with status %d"
                      % (args.rewrite, run.returncode))
                return 1
        for name, doc in zip(names, docs):
            base = os.path.join(out, name)
            if os.path.exists(base + ".error"):
                with open(base + ".error") as f:
                    message = f.read().strip()
                if "differently under the current and the older rules for select" in message:
                    select_rules += 1
                    if args.verbose:
                        print("  departs (select rules): %r: %s" % (doc, message))
                    continue
                refused += 1
                failures.append((doc, "refused: " + message, ""))
                continue
            with open(base + ".out", "rb") as f:
                text = f.read().decode("utf-8", "surrogateescape")
            with open(base + ".shown") as f:
                shown = set()
                for line in f:
                    # The tree reads a NUL in a name as U+FFFD; the pass leaves it.
                    tag, _, attr = line.rstrip("\n").replace("\0", "\ufffd").partition(" ")
                    shown.add((tag, attr))
                    shown.add((tag, attr.rsplit(":", 1)[-1]))  # xlink:href is href in a namespace
                    if tag == "image":
                        shown.add(("img", attr))  # the tree builds <image> as img
            try:
                pairs, unmarked = built_pairs(html5lib, text, scripting)
            except Exception as e:  # html5lib's own assertions
                crashed += 1
                if args.verbose:
                    print("  html5lib failed (%r) on %r" % (e, text))
                continue
            compared += len(pairs)
            live = sorted(p for p in pairs if p[1].startswith("on") and len(p[1]) > 2)
            unseen = sorted(pairs - shown)
            unmarked = sorted(unmarked) if args.pages else []
            if live or unseen or unmarked:
                differing += 1
                label = page_names[int(name[1:6])] + ": " if args.pages else ""
                failures.append((doc, "%slive handlers %s, pairs not shown %s, elements not "
                                 "shown %s" % (label, live, unseen, unmarked), text))
    print("documents: %d (%s); scripting %s; refused: %d"
          % (len(docs), "pages with a noscript" if args.pages else "seed %d" % args.seed,
             args.scripting, refused))
    print("refused where the current and the older select rules disagree (html5lib follows the "
          "older): %d" % select_rules)
    print("html5lib failed on: %d" % crashed)
    print("(element, attribute) pairs compared: %d" % compared)
    print("documents with a difference: %d" % differing)
    for doc, why, text in failures[: (len(failures) if args.verbose else 10)]:
        print("  %s\n    document: %.300r\n    output:   %.300r" % (why, doc, text))
    if args.keep and failures:
        os.makedirs(args.keep, exist_ok=True)
        for i, (doc, _, _) in enumerate(failures):
            with open(os.path.join(args.keep, "f%04d.html" % i), "wb") as f:
                f.write(doc.encode("utf-8", "surrogateescape"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
