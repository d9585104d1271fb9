#!/usr/bin/env python3
"""Tests of the command-line tool quillkit, run by ctest.

    cli_test.py --quillkit BIN table CASES      # the table of command lines in CASES
    cli_test.py --quillkit BIN SCENARIO         # inplace, order, pipe, progress-tty,
                                                # setvalue-html5lib
    cli_test.py --quillkit BIN --readme README.md recipes
    cli_test.py --quillkit BIN --reference REF --corpus DIR corpus

Each table case gives the arguments, the files and standard input, and what is expected: the
exact standard output, fragments of standard error (none given: it must be empty), the exit
status and the files afterwards. Text fields take the escapes \\n \\t \\r \\\\ \\xNN.

A scenario that cannot run here (no corpus, no GNU parallel, no html5lib) prints SKIP and exits
with 77, which ctest counts as skipped.
"""

import argparse
import os
import pty
import re
import select
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

SKIP = 77
QUILLKIT = None


def decode(text):
    """The escapes of the table's text fields; \\[C*N] stands for N times the character C."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        m = re.match(r"\\\[(.)\*(\d+)\]", text[i:])
        if m:
            out.append(m.group(1) * int(m.group(2)))
            i += m.end()
            continue
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "x":
                out.append(chr(int(text[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "t": "\t", "r": "\r", "\\": "\\", "0": "\0"}.get(n, "\\" + n))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out).encode("latin-1")


def run(args, stdin=b"", cwd=None, stdout=subprocess.PIPE, timeout=120):
    return subprocess.run([QUILLKIT] + args, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          cwd=cwd, timeout=timeout)


# ---- The table ---------------------------------------------------------------------------------

def read_cases(path):
    cases, case = [], None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("== "):
                case = {"name": line[3:], "line": number, "files": [], "after": [],
                        "stderr": [], "status": 0, "stdout": b"", "stdin": b"",
                        "absent": [], "modes": [], "stdout_to": None, "stdout_re": None}
                cases.append(case)
                continue
            key, _, value = line.partition(": ")
            if key.endswith(":") and not value:
                key, value = key[:-1], ""
            if case is None:
                raise SystemExit(f"{path}:{number}: a field before the first case")
            if key == "args":
                case["args"] = [decode(a).decode("latin-1") for a in shlex.split(value)]
            elif key == "stdin":
                case["stdin"] += decode(value)
            elif key == "stdout":
                case["stdout"] += decode(value)
            elif key == "stdout-re":
                case["stdout_re"] = value
            elif key == "stderr":
                case["stderr"].append(decode(value))
            elif key == "status":
                case["status"] = int(value)
            elif key == "stdout-to":
                case["stdout_to"] = value
            elif key.startswith("file "):
                case["files"].append((key[5:], decode(value)))
            elif key.startswith("after "):
                case["after"].append((key[6:], decode(value)))
            elif key.startswith("mode "):
                case["modes"].append((key[5:], int(value, 8)))
            elif key == "absent":
                case["absent"].append(value)
            else:
                raise SystemExit(f"{path}:{number}: unknown field {key!r}")
    return cases


def run_case(case):
    """The problems of one case, as a list of lines; empty when it passes."""
    problems = []
    with tempfile.TemporaryDirectory(prefix="quillkit-case-") as work:
        for name, content in case["files"]:
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        for name, mode in case["modes"]:
            os.chmod(os.path.join(work, name), mode)
        args = (case["args"])
        if case["stdout_to"]:
            with open(case["stdout_to"], "wb") as out:
                p = run(args, case["stdin"], cwd=work, stdout=out)
            stdout = b""
        else:
            p = run(args, case["stdin"], cwd=work)
            stdout = p.stdout
        if p.returncode != case["status"]:
            problems.append(f"exit status {p.returncode}, not {case['status']}")
        if case["stdout_re"]:
            if not re.search(case["stdout_re"].encode(), stdout):
                problems.append(f"standard output {stdout!r} does not match {case['stdout_re']!r}")
        elif stdout != case["stdout"]:
            problems.append(f"standard output {stdout!r}, not {case['stdout']!r}")
        if case["stderr"]:
            for fragment in case["stderr"]:
                if fragment not in p.stderr:
                    problems.append(f"standard error {p.stderr!r} lacks {fragment!r}")
        elif p.stderr:
            problems.append(f"standard error not empty: {p.stderr!r}")
        if any(b < 32 and b != 10 for b in p.stderr):
            problems.append(f"standard error has raw control bytes: {p.stderr!r}")
        for name, content in case["after"]:
            with open(os.path.join(work, name), "rb") as f:
                got = f.read()
            if got != content:
                problems.append(f"{name} holds {got!r}, not {content!r}")
        for name, mode in case["modes"]:
            got = stat.S_IMODE(os.stat(os.path.join(work, name)).st_mode)
            if got != mode:
                problems.append(f"{name} has mode {got:o}, not {mode:o}")
        for name in case["absent"]:
            if os.path.exists(os.path.join(work, name)):
                problems.append(f"{name} exists")
        left = [n for n in os.listdir(work) if n.startswith(".quillkit.")]
        if left:
            problems.append(f"temporary files left behind: {left}")
    return problems


def table(path):
    cases = read_cases(path)
    failed = 0
    for case in cases:
        problems = run_case(case)
        if problems:
            failed += 1
            print(f"FAIL {case['name']} ({path}:{case['line']}): "
                  f"quillkit {shlex.join(case['args'])}")
            for problem in problems:
                print(f"    {problem}")
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


# ---- Scenarios ---------------------------------------------------------------------------------

class Checker:
    def __init__(self):
        self.failures = 0

    def check(self, ok, what):
        if not ok:
            self.failures += 1
            print(f"FAIL {what}")

    def result(self):
        print("passed" if not self.failures else f"{self.failures} failed")
        return 1 if self.failures else 0


def page(i, lines=3):
    """A small page whose rewrite differs from its input, different for every i."""
    body = "".join(f'<p class=c{i}>line {j} of page {i}<img SRC="p{i}-{j}.gif" alt=\'x\'>\n'
                   for j in range(lines))
    return (f'<html><head><title>Page {i}</title></head>\n<body><A HREF="a{i}.html">a</A>\n'
            + body + "</body></html>\n").encode()


def scenario_inplace():
    """-i with a file that fails among good ones: the good ones are rewritten with their modes and
    backups, the failing one is left exactly as it was, and no temporary file stays behind."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-inplace-") as work:
        good = [page(i) for i in range(4)]
        bad = b"<p a=1>\n" + b"x" * 5000 + b"\n<p>\n"
        names = ["g0.html", "g1.html", "bad.html", "g2.html", "g3.html"]
        contents = [good[0], good[1], bad, good[2], good[3]]
        for name, content, mode in zip(names, contents, [0o640, 0o600, 0o604, 0o755, 0o644]):
            with open(os.path.join(work, name), "wb") as f:
                f.write(content)
            os.chmod(os.path.join(work, name), mode)
            os.utime(os.path.join(work, name), (1000000000, 1000000000))
        expected = {n: run(["rewrite", "--max-line-length", "4095", "--set",
                                        "img.src=new.gif"], stdin=x).stdout
                    for n, x in zip(names, contents) if n != "bad.html"}
        before = {n: os.stat(os.path.join(work, n)) for n in names}
        p = run(["rewrite", "--max-line-length", "4095", "--set", "img.src=new.gif",
                             "-j", "3", "--in-place=.orig"] + names, cwd=work)
        c.check(p.returncode == 1, f"exit status {p.returncode}, not 1")
        c.check(p.stdout == b"", f"standard output {p.stdout!r}")
        c.check(p.stderr == b"quillkit: bad.html: Line too long on line 2\n",
                f"standard error {p.stderr!r}")
        for n, x in zip(names, contents):
            path = os.path.join(work, n)
            with open(path, "rb") as f:
                now = f.read()
            st = os.stat(path)
            c.check(stat.S_IMODE(st.st_mode) == stat.S_IMODE(before[n].st_mode),
                    f"{n}: mode {stat.S_IMODE(st.st_mode):o}")
            if n == "bad.html":
                c.check(now == x, "bad.html changed")
                c.check(st.st_ino == before[n].st_ino and st.st_mtime == before[n].st_mtime,
                        "bad.html was replaced or touched")
                c.check(not os.path.exists(path + ".orig"), "bad.html got a backup")
            else:
                c.check(now == expected[n] and b"new.gif" in now, f"{n} not rewritten: {now!r}")
                with open(path + ".orig", "rb") as f:
                    c.check(f.read() == x, f"{n}.orig is not the original")
        left = [n for n in os.listdir(work) if n.startswith(".quillkit.")]
        c.check(not left, f"temporary files left: {left}")
        # Without a suffix, no backup; a missing file and a directory fail alone.
        os.mkdir(os.path.join(work, "dir"))
        p = run(["rewrite", "-i", "--remove", "img.alt", "g0.html", "missing.html",
                             "dir"], cwd=work)
        c.check(p.returncode == 1, f"second run: exit status {p.returncode}")
        c.check(b"quillkit: missing.html: No such file or directory\n" in p.stderr
                and b"quillkit: dir: Is a directory\n" in p.stderr, f"second run: {p.stderr!r}")
        with open(os.path.join(work, "g0.html"), "rb") as f:
            c.check(b"alt=" not in f.read(), "g0.html kept its alt")
        c.check(sorted(n for n in os.listdir(work) if n.endswith(".orig")) ==
                ["g0.html.orig", "g1.html.orig", "g2.html.orig", "g3.html.orig"],
                "backups after the second run")
    return c.result()


def scenario_order():
    """-j over many files of very different sizes: the output stays in argument order and equals
    -j 1, for rewrite and for list, with a missing file in the middle."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-order-") as work:
        names = []
        for i in range(300):
            name = f"p{i:03}.html"
            # Every 37th page is large, so that later small ones finish first.
            with open(os.path.join(work, name), "wb") as f:
                f.write(page(i, 3000 if i % 37 == 0 else 1 + i % 5))
            names.append(name)
        names.insert(150, "missing.html")
        for args in (["rewrite", "--set", "img.src=z.gif"], ["list", "img.src"], ["links"]):
            one = run(args + ["-j", "1"] + names, cwd=work)
            many = run(args + ["-j", "8"] + names, cwd=work)
            c.check(one.returncode == 1 and many.returncode == 1,
                    f"{args[0]}: exit status {one.returncode} and {many.returncode}")
            c.check(one.stdout == many.stdout, f"{args[0]}: -j 8 differs from -j 1")
            c.check(one.stderr == many.stderr ==
                    b"quillkit: missing.html: No such file or directory\n",
                    f"{args[0]}: standard error {many.stderr!r}")
            if args[0] == "rewrite":
                alone = b"".join(run(args + [n], cwd=work).stdout for n in names)
                c.check(many.stdout == alone, "rewrite: not the files' outputs one after another")
            else:
                firsts = [line.split(b":")[0] for line in many.stdout.splitlines()]
                seen = list(dict.fromkeys(firsts))
                c.check(seen == [n.encode() for n in names if n != "missing.html"],
                        f"{args[0]}: names out of order")
    return c.result()


def scenario_pipe():
    """A reader that goes away ends the program quietly, killed by SIGPIPE as cat is; the same
    through -j with many files."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-pipe-") as work:
        big = os.path.join(work, "big.html")
        with open(big, "wb") as f:
            for i in range(4000):
                f.write(page(i, 10))
        for args in (["rewrite", big], ["rewrite", "-j", "4"] + [big] * 8, ["list", "img.src", big]):
            p = subprocess.Popen([QUILLKIT] + (args), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            head = p.stdout.read(100)
            p.stdout.close()
            err = p.stderr.read()
            status = p.wait(timeout=60)
            c.check(len(head) == 100, f"{args[0]}: read {len(head)} bytes")
            c.check(err == b"", f"{args}: standard error {err!r}")
            c.check(status == -signal.SIGPIPE, f"{args}: status {status}, not killed by SIGPIPE")
    return c.result()


def scenario_progress_tty():
    """On a terminal the progress line appears once the work has run for a second, and
    --no-progress keeps it away; a quick run shows none."""
    c = Checker()

    def on_tty(args, hold):
        master, slave = pty.openpty()
        p = subprocess.Popen([QUILLKIT] + (args), stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        time.sleep(hold)
        p.stdin.write(page(1))
        p.stdin.close()
        p.wait(timeout=30)
        seen = b""
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(master)
        return p.returncode, seen

    status, seen = on_tty(["rewrite"], 1.8)
    c.check(status == 0 and b"files" in seen and b"MB/s" in seen, f"slow run showed {seen!r}")
    status, seen = on_tty(["rewrite", "--no-progress"], 1.8)
    c.check(status == 0 and seen == b"", f"--no-progress showed {seen!r}")
    status, seen = on_tty(["rewrite"], 0)
    c.check(status == 0 and seen == b"", f"quick run showed {seen!r}")
    return c.result()


def readme_recipes(readme):
    """The commands of the README's section "Many files, many machines", continuation lines
    joined."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Many files, many machines", 1)[1]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    return [c.strip() for c in block.replace("\\\n", " ").splitlines() if c.strip()]


def scenario_recipes(readme):
    """The README's two recipes, run as written there: xargs -0 -P on one machine, and GNU
    parallel with --transfer and --return, here with -S : (this machine, no ssh)."""
    c = Checker()
    if not shutil.which("parallel"):
        print("SKIP: GNU parallel is not installed (scripts/setup installs it)")
        return SKIP
    recipes = readme_recipes(readme)
    xargs = [r for r in recipes if "| xargs " in r]
    parallel = [r for r in recipes if "| parallel " in r and "-S host1,host2 " in r]
    c.check(len(xargs) == 1 and len(parallel) == 1, f"the README's recipes: {recipes}")
    if c.failures:
        return c.result()
    # Here: this machine for the two hosts, and no citation notice.
    parallel[0] = parallel[0].replace("| parallel ", "| parallel --will-cite ").replace(
        "-S host1,host2 ", "-S : ")
    recipes = {"one": xargs[0], "many": parallel[0]}
    set_value = re.search(r"--set (\S+)", xargs[0]).group(1)
    bindir = os.path.dirname(os.path.abspath(QUILLKIT))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    with tempfile.TemporaryDirectory(prefix="quillkit-recipes-") as work:
        originals = {}
        for i in range(40):
            rel = os.path.join("site", "deep" if i % 3 else "", f"p {i}.html")
            originals[os.path.normpath(rel)] = page(i)
        for sub, recipe in recipes.items():
            for rel, content in originals.items():
                path = os.path.join(work, sub, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(content)
            p = subprocess.run(["bash", "-c", "set -o pipefail; " + recipe],
                               cwd=os.path.join(work, sub), env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=300)
            print(f"$ {recipe}\n{p.stdout.decode(errors='replace')}"
                  f"{p.stderr.decode(errors='replace')}(exit status {p.returncode})")
            c.check(p.returncode == 0, f"{sub}: exit status {p.returncode}")
            for rel, original in originals.items():
                with open(os.path.join(work, sub, rel), "rb") as f:
                    now = f.read()
                want = run(["rewrite", "--set", set_value], stdin=original).stdout
                c.check(now == want and set_value.split("=", 1)[1].encode() in now,
                        f"{sub}: {rel} not rewritten")
            c.check(sorted(os.listdir(os.path.join(work, sub, "site"))) ==
                    sorted(["deep"] + [os.path.basename(r) for r in originals
                                       if os.path.dirname(r) == "site"]),
                    f"{sub}: files other than the pages in site/")
    return c.result()


def scenario_corpus(reference, corpus):
    """Every saved page: rewrite and list agree with the library called directly, and -j 8 gives
    the same bytes as -j 1."""
    pages_dir = os.path.join(corpus, "pages")
    if not os.path.isdir(pages_dir):
        print(f"SKIP: no corpus at {pages_dir}")
        return SKIP
    c = Checker()
    pages = sorted(os.path.join(pages_dir, n) for n in os.listdir(pages_dir))
    # The tool under its default syntax, html, against the library told so.
    syntax = "html"
    rewrite = ["rewrite", "--set", "img.src=/x.gif",
               "--set", '*.title=a "b" <c>', "--remove", "*.style"]
    listing = ["list", "a.href"]
    for path in pages:
        for args, command in ((rewrite, "rewrite"), (listing, "list")):
            tool = run(args + [path])
            ref = subprocess.run([reference, command, syntax, path], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
            c.check(tool.returncode == 0 and ref.returncode == 0,
                    f"{command} {os.path.basename(path)}: status {tool.returncode}/{ref.returncode}"
                    f" {tool.stderr!r} {ref.stderr!r}")
            c.check(tool.stdout == ref.stdout,
                    f"{command} {os.path.basename(path)}: the tool and the library differ")
    for args in (rewrite, listing):
        one = run(args + ["-j", "1"] + pages)
        many = run(args + ["-j", "8"] + pages)
        c.check(one.returncode == many.returncode == 0, f"{args[0]} -j: status")
        c.check(one.stdout == many.stdout and len(one.stdout) > 0,
                f"{args[0]}: -j 8 differs from -j 1")
    print(f"{len(pages)} pages")
    return c.result()


def scenario_setvalue_html5lib():
    """A value set with --set (through SetParamValue) is one attribute to an HTML5 parser, under
    both syntaxes and whatever quote the parameter had, and that parser reads it as the value
    with its character references decoded and its CRs read as LFs, as it reads all HTML."""
    try:
        import html5lib
    except ImportError:
        # The Debian package installs for the system's interpreter, which may not be the first
        # python3 on the path.
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
        print("SKIP: python3-html5lib is not installed")
        return SKIP
    import html

    def browser(value):
        # Newlines are normalised before the tokenizer decodes references. None of the values
        # below holds a reference without its ";", where the attribute rules and unescape differ.
        return html.unescape(value.replace("\r\n", "\n").replace("\r", "\n"))

    values = ["b.gif", "", "a b", '"', "'", "say \"hi\" it's", 'x="1" y=2', "a\r\nb", "a\rb",
              "=", "<b", "`", " lead", "trail\t ", "x&amp;y", "&quot;", "it&#39;s", "&amp;quot;",
              "&#x6a;avascript:", "a&b", "caf\u00e9", "a>b", "\f/>"]
    c = Checker()
    for syntax in ("html", "simple"):
        for quote in ("", '"', "'"):
            for value in values:
                if syntax == "simple" and ">" in value:
                    continue  # that syntax ends a tag at any ">"
                page = f"<x a={quote}1{quote} b=2>".encode()
                p = run(["rewrite", "--syntax", syntax, "--set", "x.a=" + value], stdin=page)
                what = f"{syntax} {quote!r} {value!r}: {p.stdout!r}"
                ok = p.returncode == 0 and p.stderr == b""
                c.check(ok, f"{what}: status {p.returncode} {p.stderr!r}")
                if not ok:
                    continue
                doc = html5lib.parse(p.stdout.decode("utf-8"), treebuilder="etree",
                                     namespaceHTMLElements=False)
                found = [dict(el.attrib) for el in doc.iter() if el.tag == "x"]
                c.check(found == [{"a": browser(value), "b": "2"}], f"{what}: read as {found!r}")
    return c.result()


def main():
    global QUILLKIT
    ap = argparse.ArgumentParser()
    ap.add_argument("--quillkit", required=True)
    ap.add_argument("--reference")
    ap.add_argument("--corpus")
    ap.add_argument("--readme")
    ap.add_argument("what")
    ap.add_argument("file", nargs="?")
    a = ap.parse_args()
    QUILLKIT = os.path.abspath(a.quillkit)
    if a.what == "table":
        return table(a.file)
    if a.what == "corpus":
        return scenario_corpus(a.reference, a.corpus)
    if a.what == "recipes":
        return scenario_recipes(a.readme)
    return {"inplace": scenario_inplace, "order": scenario_order, "pipe": scenario_pipe,
            "progress-tty": scenario_progress_tty,
            "setvalue-html5lib": scenario_setvalue_html5lib}[a.what]()


if __name__ == "__main__":
    sys.exit(main())
