#!/usr/bin/env python3
"""Tests of the command-line tool quillkit, run by ctest.

    cli_test.py --quillkit BIN table CASES      # the table of command lines in CASES
    cli_test.py --quillkit BIN SCENARIO         # inplace, order, pipe, progress-tty, threads,
                                                # links, types, closed, signals, budget,
                                                # setvalue-html5lib
    cli_test.py --quillkit BIN --readme README.md recipes
    cli_test.py --quillkit BIN --readme README.md --manpage quillkit.h2m readme-tool
    cli_test.py --quillkit BIN --reference REF --corpus DIR corpus
    cli_test.py --quillkit BIN --corpus DIR corpus-html5lib

Each table case gives the arguments, the files and standard input (stdin-from: one of the
files, opened as standard input), and what is expected: the exact standard output, fragments of
standard error (none given: it must be empty), the exit status and the files afterwards
(stdout-re: a pattern it must match instead; stdout-lacks: one it must not). Text fields take the escapes \\n \\t \\r \\\\ \\xNN.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from html5lib_support import html5lib_or_skip  # noqa: E402
from html5lib_support import start_tags as html5lib_start_tags  # noqa: E402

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
                        "absent": [], "modes": [], "stdout_to": None, "stdout_re": None,
                        "stdout_lacks": [], "stdin_from": None}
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
            elif key == "stdout-lacks":
                case["stdout_lacks"].append(value)
            elif key == "stderr":
                case["stderr"].append(decode(value))
            elif key == "status":
                case["status"] = int(value)
            elif key == "stdout-to":
                case["stdout_to"] = value
            elif key == "stdin-from":
                case["stdin_from"] = value
            elif key.startswith("file "):
                case["files"].append((decode(key[5:]).decode("latin-1"), decode(value)))
            elif key.startswith("after "):
                case["after"].append((decode(key[6:]).decode("latin-1"), decode(value)))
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
        if case["stdin_from"]:
            # Standard input that is a regular file (a shell's "<"), not a pipe.
            with open(os.path.join(work, case["stdin_from"]), "rb") as f:
                p = subprocess.run([QUILLKIT] + args, stdin=f, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=work, timeout=120)
            stdout = p.stdout
        elif case["stdout_to"]:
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
        for pattern in case["stdout_lacks"]:
            found = re.search(pattern.encode(), stdout)
            if found:
                problems.append(f"standard output holds {found.group(0)!r} ({pattern!r})")
        if case["stderr"]:
            for fragment in case["stderr"]:
                if fragment not in p.stderr:
                    problems.append(f"standard error {p.stderr!r} lacks {fragment!r}")
        elif p.stderr:
            problems.append(f"standard error not empty: {p.stderr!r}")
        if any(b < 32 and b != 10 for b in p.stderr):
            problems.append(f"standard error has raw control bytes: {p.stderr!r}")
        for name, content in case["after"]:
            try:
                with open(os.path.join(work, name), "rb") as f:
                    got = f.read()
            except OSError as e:
                got = e.strerror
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
        c.check(p.stderr == b"quillkit: bad.html:2: Line too long\n",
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


def scenario_untouched():
    """-i leaves a file whose result equals it exactly as it was: the same inode, mode and time,
    so that make and rsync see only the files that changed; the changed one is replaced."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-untouched-") as work:
        for name, content in (("same.html", b'<a href="x">\n'), ("changed.html", b"<a href=y>\n")):
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(content)
            os.chmod(path, 0o640)
            os.utime(path, (1000000000, 1000000000))
        before = {n: os.stat(os.path.join(work, n)) for n in ("same.html", "changed.html")}
        for args in (["-i"], ["-i.orig"], ["-j", "2", "--in-place=.bak"]):
            p = run(["rewrite"] + args + ["--set", "a.href=x", "same.html", "changed.html"],
                    cwd=work)
            c.check(p.returncode == 0 and p.stderr == b"", f"{args}: {p.returncode} {p.stderr!r}")
            st = os.stat(os.path.join(work, "same.html"))
            c.check((st.st_ino, st.st_mode, st.st_mtime_ns) ==
                    (before["same.html"].st_ino, before["same.html"].st_mode,
                     before["same.html"].st_mtime_ns), f"{args}: same.html was touched")
            left = [n for n in os.listdir(work) if n.startswith("same.html.")]
            c.check(not left, f"{args}: backups of an unchanged file: {left}")
        st = os.stat(os.path.join(work, "changed.html"))
        c.check(st.st_ino != before["changed.html"].st_ino, "changed.html was not replaced")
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


def written_page(i, size):
    """A page of about size bytes, different for every i."""
    unit = page(i, 40)
    return unit * max(1, size // len(unit))


def as_other_user():
    """For a child: drop root for nobody (root is not held to the process limit), then allow no
    new process or thread for that user; the child itself runs on."""
    import resource
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(65534)
        os.setuid(65534)
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))


def scenario_threads():
    """Where no thread can be made (a process limit, ulimit -u), -j N runs with fewer workers,
    down to one, and gives the same output as -j 1: no abort, no file half done."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-threads-") as work:
        os.chmod(work, 0o755)
        names = []
        for i in range(8):
            names.append(f"p{i}.html")
            with open(os.path.join(work, names[-1]), "wb") as f:
                f.write(page(i, 50))
            os.chmod(os.path.join(work, names[-1]), 0o644)
        # The leak checker of a sanitized build needs a thread of its own at exit.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        for args in (["rewrite", "--normalise", "--set", "img.src=x.gif"], ["list", "img.src"]):
            want = run(args + ["-j", "1"] + names, cwd=work)
            for extra in (["-j", "4"], ["-j", "4", "--progress"]):
                p = subprocess.run([QUILLKIT] + args + extra + names, cwd=work, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=as_other_user, timeout=60)
                what = f"{args[0]} {' '.join(extra)} under a process limit"
                c.check(p.returncode == 0, f"{what}: status {p.returncode} {p.stderr[-300:]!r}")
                c.check(p.stdout == want.stdout and len(p.stdout) > 0, f"{what}: output differs")
    return c.result()


def scenario_links():
    """-i and -o through a symbolic link replace the real file, beside it, and the link stays;
    a dangling link gets its file made; -o /dev/stdout writes where standard output goes."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-links-") as work:
        def path(n):
            return os.path.join(work, n)

        def read(n):
            try:
                with open(path(n), "rb") as f:
                    return f.read()
            except OSError as e:
                return e.strerror
        os.mkdir(path("real"))
        for n in ("real/a.html", "real/b.html", "in.html"):
            with open(path(n), "wb") as f:
                f.write(b"<a href=1>\n")
        os.symlink("real/a.html", path("a.html"))
        os.symlink(path("real/b.html"), path("b.html"))         # absolute
        os.symlink("a.html", path("aa.html"))                   # a link to a link
        os.symlink("real/new.html", path("dangling.html"))
        p = run(["rewrite", "--in-place=.orig", "--set", "a.href=2", "a.html"], cwd=work)
        c.check(p.returncode == 0 and p.stderr == b"", f"-i a link: {p.returncode} {p.stderr!r}")
        c.check(os.path.islink(path("a.html")), "-i replaced the link with a file")
        c.check(read("real/a.html") == b"<a href=2>\n", "-i left the real file unchanged")
        c.check(read("real/a.html.orig") == b"<a href=1>\n", "the backup is not beside the real file")
        p = run(["rewrite", "-i", "--set", "a.href=3", "aa.html"], cwd=work)
        c.check(p.returncode == 0 and os.path.islink(path("aa.html")) and
                read("real/a.html") == b"<a href=3>\n", "-i through two links")
        for out, real in (("b.html", "real/b.html"), ("dangling.html", "real/new.html")):
            p = run(["rewrite", "--set", "a.href=4", "-o", out, "in.html"], cwd=work)
            c.check(p.returncode == 0 and os.path.islink(path(out)),
                    f"-o {out}: status {p.returncode}, link kept: {os.path.islink(path(out))}")
            c.check(os.path.exists(path(real)) and read(real) == b"<a href=4>\n",
                    f"-o {out}: the real file was not written")
        # Standard output on a file, then on a pipe: /dev/stdout stays what it was.
        was_link = os.path.islink("/dev/stdout")
        with open(path("stdout.txt"), "wb") as f:
            p = subprocess.run([QUILLKIT, "rewrite", "--set", "a.href=5", "-o", "/dev/stdout",
                                "in.html"], cwd=work, stdout=f, stderr=subprocess.PIPE, timeout=60)
        c.check(p.returncode == 0 and read("stdout.txt") == b"<a href=5>\n",
                f"-o /dev/stdout on a file: {p.returncode} {p.stderr!r} {read('stdout.txt')!r}")
        p = run(["rewrite", "--set", "a.href=6", "-o", "/dev/stdout", "in.html"], cwd=work)
        c.check(p.returncode == 0 and p.stdout == b"<a href=6>\n", f"-o /dev/stdout on a pipe: {p!r}")
        c.check(os.path.islink("/dev/stdout") == was_link, "/dev/stdout was replaced")
        left = [n for n in os.listdir(work) + os.listdir(path("real")) if n.startswith(".quillkit.")]
        c.check(not left, f"temporary files left: {left}")
    return c.result()


def scenario_types():
    """Under -i a FIFO or a device is that file's error, found without waiting on it; -o to a FIFO
    writes straight into it."""
    import threading
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-types-") as work:
        fifo = os.path.join(work, "f.html")
        os.mkfifo(fifo)
        with open(os.path.join(work, "g.html"), "wb") as f:
            f.write(b"<a href=1>")
        try:
            p = run(["rewrite", "-i", "--set", "a.href=2", "f.html", "/dev/null", "g.html"],
                    cwd=work, timeout=20)
            c.check(p.returncode == 1, f"-i on a FIFO: status {p.returncode}")
            c.check(b"quillkit: f.html: not a regular file, not rewritten in place\n" in p.stderr
                    and b"quillkit: /dev/null: not a regular file" in p.stderr,
                    f"-i on a FIFO and a device: {p.stderr!r}")
            with open(os.path.join(work, "g.html"), "rb") as f:
                c.check(f.read() == b"<a href=2>", "-i: the regular file among them not rewritten")
        except subprocess.TimeoutExpired:
            c.check(False, "-i on a FIFO blocked")
        got = []
        reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
        reader.start()
        p = run(["rewrite", "--set", "a.href=3", "-o", "f.html", "g.html"], cwd=work, timeout=20)
        reader.join(20)
        c.check(p.returncode == 0 and got == [b"<a href=3>"], f"-o to a FIFO: {p!r} {got!r}")
        c.check(stat.S_ISFIFO(os.stat(fifo).st_mode), "-o replaced the FIFO")
    return c.result()


def scenario_closed():
    """Started with standard error (or input, or output) closed, the tool opens them on /dev/null
    first, so no file it makes takes their place: a progress line never lands in an output."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-closed-") as work:
        want = run(["rewrite", "--normalise"], stdin=page(1)).stdout
        for closed in ("2", "1", "1 2"):
            shell = "".join(f" {fd}>&-" for fd in closed.split())
            p = subprocess.Popen(["bash", "-c", f'exec "$0" rewrite --normalise --progress '
                                  f'-o out.html -{shell}', QUILLKIT], cwd=work,
                                 stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
            # Over a second, so that the progress line is shown while the output is open.
            try:
                p.stdin.write(page(1)[:20])
                p.stdin.flush()
                time.sleep(1.5)
                p.stdin.write(page(1)[20:])
                p.stdin.close()
            except BrokenPipeError:
                c.check(False, f"descriptors {closed} closed: the tool stopped reading")
            status = p.wait(timeout=30)
            try:
                with open(os.path.join(work, "out.html"), "rb") as f:
                    got = f.read()
            except OSError as e:
                got = e.strerror.encode()
            c.check(status == 0, f"descriptors {closed} closed: status {status}")
            c.check(got == want, f"descriptors {closed} closed: the output holds {got[:200]!r}")
    return c.result()


def scenario_tree():
    """Pages browsers render deep pass the tool whole: an inline SVG sprite of 5,000 self-closing
    paths (whose "/" the tree must see with no edit to make), 40,000 unclosed divs; a late <meta>
    refusing a file leaves -o and -i atomic."""
    c = Checker()
    sprite = b"<svg>" + b'<path d="M0 0h1"/>\n' * 5000 + b"</svg><p>x</p>\n"
    divs = b"<div>\n" * 40000
    for name, doc in (("sprite", sprite), ("divs", divs)):
        for args in (["rewrite"], ["links"]):
            p = run(args, stdin=doc)
            # links finds none in these pages: status 1, as grep's.
            c.check(p.returncode == (1 if args == ["links"] else 0) and p.stderr == b"",
                    f"{name}, {args[0]}: status {p.returncode}, {p.stderr!r}")
            if args == ["rewrite"]:
                c.check(p.stdout == doc, f"{name}: the output differs")
    # A <meta> past the first 1024 bytes that changes the encoding refuses the file after part of
    # it was read: -o and -i leave nothing half written.
    late = b"<p>" + b"x" * 5000 + b"\n<meta charset=iso-2022-jp>\n<p>y\n"
    message = (b"quillkit: late.html:2: The document is encoded in ISO-2022-JP, which tsHTML "
               b"cannot read (it reads UTF-8 and the ASCII-compatible encodings)\n")
    with tempfile.TemporaryDirectory(prefix="quillkit-tree-") as work:
        with open(os.path.join(work, "late.html"), "wb") as f:
            f.write(late)
        with open(os.path.join(work, "out.html"), "wb") as f:
            f.write(b"before")
        for args in (["-o", "out.html", "late.html"], ["-i", "late.html"]):
            p = run(["rewrite", "--set", "p.title=t"] + args, cwd=work)
            c.check(p.returncode == 1 and message in p.stderr,
                    f"{args}: status {p.returncode}, {p.stderr!r}")
        for name, want in (("late.html", late), ("out.html", b"before")):
            with open(os.path.join(work, name), "rb") as f:
                c.check(f.read() == want, f"{name} was changed")
        left = [n for n in os.listdir(work) if n.startswith(".quillkit.")]
        c.check(not left, f"temporary files left: {left}")
    return c.result()


def scenario_signals():
    """SIGINT, SIGTERM and SIGHUP during -o and -i remove the temporary file and end the process
    by that signal; the target stays as it was."""
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-signals-") as work:
        with open(os.path.join(work, "out.html"), "wb") as f:
            f.write(b"old")
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            p = subprocess.Popen([QUILLKIT, "rewrite", "-o", "out.html", "-"], cwd=work,
                                 stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                                 preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            p.stdin.write(page(1))
            p.stdin.flush()
            deadline = time.time() + 10
            while time.time() < deadline and not any(
                    n.startswith(".quillkit.") for n in os.listdir(work)):
                time.sleep(0.02)
            c.check(any(n.startswith(".quillkit.") for n in os.listdir(work)),
                    f"{sig.name}: no temporary file appeared")
            p.send_signal(sig)
            status = p.wait(timeout=30)
            p.stdin.close()
            c.check(status == -sig, f"{sig.name}: status {status}, not ended by the signal")
            left = [n for n in os.listdir(work) if n.startswith(".quillkit.")]
            c.check(not left, f"{sig.name}: temporary files left: {left}")
            with open(os.path.join(work, "out.html"), "rb") as f:
                c.check(f.read() == b"old", f"{sig.name}: out.html changed")
    return c.result()


def scenario_budget(sanitized):
    """-j 4 over 16 files of 15 MiB with a reader that waits: the outputs waiting for their turn
    stay within the budget (the rest goes to temporary files), and the output is the files'
    outputs in argument order."""
    import hashlib
    c = Checker()
    with tempfile.TemporaryDirectory(prefix="quillkit-budget-") as work:
        names, want = [], hashlib.sha256()
        for i in range(16):
            names.append(f"big{i}.html")
            data = written_page(i, 15 << 20)
            with open(os.path.join(work, names[-1]), "wb") as f:
                f.write(data)
            want.update(data)
        p = subprocess.Popen([QUILLKIT, "rewrite", "-j", "4"] + names, cwd=work,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(3)  # the reader waits: every job but the first has to hold its output
        got = hashlib.sha256()
        while True:
            chunk = p.stdout.read(1 << 20)
            if not chunk:
                break
            got.update(chunk)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        c.check(os.waitstatus_to_exitcode(status) == 0 and err == b"", f"status {status} {err!r}")
        c.check(got.digest() == want.digest(), "the output is not the files in argument order")
        peak = usage.ru_maxrss * 1024
        print(f"peak memory: {peak / (1 << 20):.1f} MiB")
        # Without the budget the 15 waiting outputs alone take 225 MiB.
        if not sanitized:
            c.check(peak < 160 << 20, f"peak memory {peak / (1 << 20):.1f} MiB")
    return c.result()


def help_options():
    """{command: the option names its --help-all section shows}; "" is the tool's own."""
    text = run(["--help-all"]).stdout.decode()
    options, command = {"": set()}, ""
    for line in text.splitlines():
        if re.match(r"^(rewrite|list|links)$", line):
            command = line
            options[command] = {"--help"}  # each command takes it, the help leaves it out
            continue
        m = re.match(r"^\s+(-[^ ,]*(?:, ?-[^ ,]+)*)", line)
        if m:
            for name in re.split(r", ?", m.group(1)):
                options[command].add(re.sub(r"\[=SUFFIX\]$", "", name))
    return options


def bash_complete(script, line):
    """What the bash completion in script offers for line (the word to complete last)."""
    words = shlex.split(line) + ([""] if line.endswith(" ") else [])
    program = ("source /usr/share/bash-completion/bash_completion; source \"$0\"; "
               "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\"; "
               "COMP_POINT=${#COMP_LINE}; _quillkit; printf '%s\\n' \"${COMPREPLY[@]}\"")
    p = subprocess.run(["bash", "-c", program, script] + words, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    return set(p.stdout.decode().split()), p.stderr


def scenario_completion(source):
    """The completions for bash and zsh: bash offers each command exactly the options its help
    shows, the values of the options that take a word, and files; the zsh function names every
    option and parses."""
    c = Checker()
    bash = os.path.join(source, "tools", "quillkit", "completion", "quillkit.bash")
    zsh = os.path.join(source, "tools", "quillkit", "completion", "_quillkit")
    options = help_options()
    c.check(len(options) == 4 and "--names" in options["list"], f"the help's options: {options}")
    if not os.path.exists("/usr/share/bash-completion/bash_completion"):
        print("SKIP: bash-completion is not installed (scripts/setup installs it)")
        return SKIP
    for command in ("rewrite", "list", "links"):
        got, err = bash_complete(bash, f"quillkit {command} -")
        want = options[command] | ({"--in-place="} if command == "rewrite" else set())
        c.check(got == want and not err,
                f"{command}: bash offers {sorted(got - want)} beyond the help and lacks "
                f"{sorted(want - got)} {err!r}")
    for line, want in (("quillkit re", {"rewrite"}), ("quillkit l", {"list", "links"}),
                       ("quillkit -", {"--help", "--help-all", "--version"}),
                       ("quillkit rewrite --syntax ", {"html", "simple"}),
                       ("quillkit list --where x --tag", set()),
                       ("quillkit rewrite --param-case u", {"upper"})):
        got, err = bash_complete(bash, line)
        c.check(got == want and not err, f"{line!r}: bash offers {sorted(got)} {err!r}")
    with tempfile.TemporaryDirectory(prefix="quillkit-completion-") as work:
        for name in ("a.html", "b.txt"):
            open(os.path.join(work, name), "wb").close()
        got, _ = bash_complete(bash, f"quillkit links {work}/")
        c.check(got == {f"{work}/a.html"}, f"files: bash offers {sorted(got)}")
    with open(zsh, encoding="utf-8") as f:
        text = f.read()
    for command in ("rewrite", "list", "links"):
        for option in options[command]:
            c.check(re.search(r"[{,'(*)]" + re.escape(option) + r"[\[=,}'-]", text),
                    f"zsh: {command} {option} is not in {zsh}")
    if shutil.which("zsh"):
        p = subprocess.run(["zsh", "-n", zsh], stderr=subprocess.PIPE)
        c.check(p.returncode == 0, f"zsh -n: {p.stderr!r}")
    return c.result()


def readme_recipes(readme):
    """The commands of the README's section "Many files, many machines", continuation lines
    joined."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Many files, many machines", 1)[1]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    return [c.strip() for c in block.replace("\\\n", " ").splitlines() if c.strip()]


def readme_tool_recipes(readme):
    """The README's recipes for the tool (the first sh block of "The command-line tool"), as
    (comment, command) pairs."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## The command-line tool", 1)[1].split("\n## ", 1)[0]
    block = section.split("```sh\n", 1)[1].split("```", 1)[0]
    pairs, comment = [], None
    for line in block.splitlines():
        if line.startswith("# "):
            comment = line[2:]
        elif line.strip():
            pairs.append((comment, line))
            comment = None
    return pairs


def manpage_examples(source):
    """The (comment, command) pairs of the EXAMPLES section of the manual page's source."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    section = text.split("[EXAMPLES]\n", 1)[1].split("\n[", 1)[0]

    def plain(roff):
        return roff.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
    pairs, comment, lines = [], None, section.splitlines()
    for i, line in enumerate(lines):
        if line.startswith("."):
            continue
        if lines[i - 1] == ".PP":
            comment = plain(line)
        else:
            pairs.append((comment, plain(line)))
            comment = None
    return pairs


def scenario_readme_tool(readme, manpage):
    """The README's recipes for the tool run as written, on a small site: each ends with status
    0, the in-place one changes only the lines it means to (checked with diff), and the manual
    page's EXAMPLES are the same recipes."""
    c = Checker()
    recipes = readme_tool_recipes(readme)
    c.check(len(recipes) >= 5, f"the README's recipes: {recipes}")
    c.check(manpage_examples(manpage) == recipes,
            f"the manual page's EXAMPLES differ from the README's recipes: "
            f"{manpage_examples(manpage)} against {recipes}")
    built = os.path.join(os.path.dirname(QUILLKIT), "quillkit.1")
    if os.path.exists(built):
        with open(built, encoding="utf-8") as f:
            roff = f.read()
        sections = re.findall(r'^\.SH "?([A-Z ]+?)"?$', roff, re.M)
        for want in ("NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OPTIONS", "EXIT STATUS",
                     "EXAMPLES", "SEE ALSO"):
            c.check(want in sections, f"the manual page has no {want}: {sections}")
        # Every option of --help-all is an item of the page's option lists, and each once: the
        # common ones are not repeated for every command.
        items = re.findall(r"^\.TP\n(.*)$", roff, re.M)
        shown = [re.sub(r"\[=SUFFIX\]$", "", n) for i in items
                 for n in re.findall(r"\\fB([^\\]*)\\fR", i.replace("\\-", "-"))]
        for command, options in help_options().items():
            for option in options - {"--help"} if command else options:
                c.check(option in shown, f"the manual page lacks {command} {option}: {shown}")
        twice = {n for n in shown if shown.count(n) > 1 and n.startswith("-")}
        c.check(twice <= {"-h"}, f"options listed more than once: {sorted(twice)}")
        for seam in ("Subcommands:", "Positionals:", "Options:"):
            c.check(seam not in roff, f"the manual page holds the help's {seam!r}")
    bindir = os.path.dirname(os.path.abspath(QUILLKIT))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""))
    site = {
        "page.html": (b'<!DOCTYPE html>\n<html><head><title>T</title>\n'
                      b'<style>p { color: red }</style></head>\n'
                      b'<body onload="init()">\n'
                      b'<p style="margin:0">Hello <A HREF="one.html">one</A></p>\n'
                      b"<p>Two: <a href='two.html' onclick=\"go('two')\">two</a>\n"
                      b'<IMG SRC="http://old.example.com/a.gif?x=1&amp;y=2" alt=\'A\'>\n'
                      b'<img src=/local.gif style=border:0>\n'
                      b'<a target=top href=three.html>three</a></p>\n'
                      b'<p><a href="https://other.example.org/">out</a></p>\n</body></html>\n'),
        "site/a.html": b'<a href="x.html">x</a>\n',
        "site/b.html": b'<a href="y.html">y</a>\n',
        "crawl/1/p.html": b'<img src="http://h/a.gif?a=1&amp;b=2">\n',
        "crawl/2/q.html": b'<img src="line\nbreak.gif"><img src="c&#47;d.gif">\n',
    }
    for comment, command in recipes:
        with tempfile.TemporaryDirectory(prefix="quillkit-readme-") as work:
            for rel, content in site.items():
                os.makedirs(os.path.dirname(os.path.join(work, rel)), exist_ok=True)
                with open(os.path.join(work, rel), "wb") as f:
                    f.write(content)
            p = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            print(f"$ {command}\n{p.stdout.decode(errors='replace')}"
                  f"{p.stderr.decode(errors='replace')}(exit status {p.returncode})")
            c.check(p.returncode == 0 and p.stderr == b"", f"{command}: status {p.returncode}")
            if "--in-place=.orig" in command:
                d = subprocess.run(["diff", "page.html.orig", "page.html"], cwd=work,
                                   stdout=subprocess.PIPE)
                changed = [l[2:] for l in d.stdout.decode().splitlines() if l.startswith("< ")]
                made = [l[2:] for l in d.stdout.decode().splitlines() if l.startswith("> ")]
                print(d.stdout.decode())
                original = site["page.html"].decode().splitlines()
                c.check(changed == [l for l in original if "<a " in l.lower()],
                        f"{command}: diff shows other lines changed: {changed}")
                c.check(all("_blank" in l for l in made) and len(made) == len(changed),
                        f"{command}: the changed lines: {made}")
            if "--where" in command and "--add" in command:
                want = site["page.html"].replace(b'<a href="https://other.example.org/">',
                                                 b'<a href="https://other.example.org/" '
                                                 b'target="_blank">')
                c.check(p.stdout == want, f"{command}: gives {p.stdout!r}")
            if "--where" in command and command.startswith("quillkit list"):
                c.check(p.stdout == b"/local.gif\n", f"{command}: gives {p.stdout!r}")
            if "--replace" in command:
                with open(os.path.join(work, "page.html"), "rb") as f:
                    now = f.read()
                c.check(now == site["page.html"].replace(b"http://old.example.com/",
                                                         b"https://cdn.example.net/"),
                        f"{command}: page.html holds {now!r}")
    return c.result()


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


def first_screen_commands(readme):
    """The commands of the README's sh blocks before its first section."""
    with open(readme, encoding="utf-8") as f:
        text = f.read().split("\n## ", 1)[0]
    blocks = re.findall(r"```sh\n(.*?)```", text, re.S)
    return [line.split("  #", 1)[0].strip() for b in blocks for line in b.splitlines()
            if line.strip() and not line.startswith("#")]


def scenario_first_screen(readme, source, python_path, sanitized):
    """The README's first screen run as written: the tool's two lines on a small site, the Python
    line against the built module, and the install line, whose scripts/setup must install every
    program that scripts/package then calls (on a fresh Debian 12 nothing else is there)."""
    c = Checker()
    commands = first_screen_commands(readme)
    kinds = {"quillkit": [], "python3": [], "scripts/setup": []}
    for command in commands:
        kind = next((k for k in kinds if command.startswith(k)), None)
        c.check(kind is not None, f"a first-screen command this test does not know: {command}")
        if kind:
            kinds[kind].append(command)
    c.check(all(kinds.values()), f"the first screen's commands: {commands}")
    bindir = os.path.dirname(os.path.abspath(QUILLKIT))
    env = dict(os.environ, PATH=bindir + os.pathsep + os.environ.get("PATH", ""),
               PYTHONPATH=os.path.abspath(python_path))
    import glob
    if not glob.glob(os.path.join(python_path, "quillkit", "_quillkit*.so")) or sanitized:
        # No pybind11, or a module that needs the sanitizers' runtimes preloaded (the Python
        # tests run it so).
        print(f"no plain Python module in {python_path}: the Python line is not run")
        kinds["python3"] = []
    pages = {"site/index.html": b'<a href="one.html" onclick="go()">One</a>\n<p onmouseover=x>\n',
             "site/two.html": b"<a href=index.html target=_self>Back</a>\n"}
    with tempfile.TemporaryDirectory(prefix="quillkit-first-screen-") as work:
        for rel, content in pages.items():
            os.makedirs(os.path.dirname(os.path.join(work, rel)), exist_ok=True)
            with open(os.path.join(work, rel), "wb") as f:
                f.write(content)
        outputs = []
        for command in kinds["quillkit"] + kinds["python3"]:
            p = subprocess.run(["bash", "-c", "set -o pipefail; " + command], cwd=work, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            print(f"$ {command}\n{p.stdout.decode(errors='replace')}"
                  f"{p.stderr.decode(errors='replace')}(exit status {p.returncode})")
            c.check(p.returncode == 0 and p.stderr == b"", f"{command}: status {p.returncode}")
            outputs.append(p.stdout)
        with open(os.path.join(work, "site/index.html"), "rb") as f:
            index = f.read()
        c.check(index == b'<a href="one.html" target="_blank">One</a>\n<p>\n',
                f"site/index.html after the first screen: {index!r}")
        c.check(outputs[1:2] == [b"site/index.html:one.html\nsite/two.html:index.html\n"],
                f"links: {outputs[1:2]!r}")
        c.check(outputs[2:] == ([b"['one.html']\n"] if kinds["python3"] else []),
                f"the Python line: {outputs[2:]!r}")
    # The install line: scripts/setup first, then what it made possible.
    for line in kinds["scripts/setup"]:
        steps = [s.strip() for s in line.split("&&")]
        c.check(steps[:2] == ["scripts/setup", "scripts/package"] and
                steps[2].startswith("sudo apt install ./build/package/"),
                f"the install line: {steps}")
        # Its globs name packages that scripts/package makes, and each one of them.
        names = []
        for cmake in ("cmake/QuillkitPackaging.cmake", "python/QuillkitPythonPackaging.cmake"):
            with open(os.path.join(source, cmake), encoding="utf-8") as f:
                names += re.findall(r"^\s*quillkit_debian_package\((\S+)", f.read(), re.M)
        names = ["libvcl50-0" if n == "${QUILLKIT_DEB_LIBRARY}" else n for n in names]
        with tempfile.TemporaryDirectory(prefix="quillkit-debs-") as work:
            os.makedirs(os.path.join(work, "build", "package"))
            for n in names:
                open(os.path.join(work, "build", "package", f"{n}_0.2.0_amd64.deb"), "wb").close()
            args = steps[2].split(" ", 3)[3]
            p = subprocess.run(["bash", "-c", f"shopt -s failglob; printf '%s\\n' {args}"],
                               cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            got = [os.path.basename(l).split("_")[0] for l in p.stdout.decode().split()]
            c.check(p.returncode == 0 and len(got) == len(set(got)) and
                    {"libvcl50-0", "quillkit"} <= set(got) <= set(names),
                    f"the install line installs {got} of {names} {p.stderr!r}")
    with open(os.path.join(source, "scripts", "setup"), encoding="utf-8") as f:
        setup = f.read()
    listed = set(re.search(r"packages=\((.*?)\n\)", setup, re.S).group(1).split())
    with open(os.path.join(source, "scripts", "package"), encoding="utf-8") as f:
        package = f.read()
    for program in ("dpkg-buildflags", "cmake", "cpack", "dpkg-deb", "lintian"):
        c.check(re.search(rf"(^|[(\s]){re.escape(program)}\s", package, re.M),
                f"scripts/package no longer calls {program}: update this test")
        found = shutil.which(program)
        if not found:
            continue
        owner = subprocess.run(["dpkg", "-S", os.path.realpath(found)], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL).stdout.decode().split(":")[0]
        if not owner:
            continue  # not from a package here (a local cmake): nothing to check
        essential = subprocess.run(["dpkg-query", "-W", "-f=${Essential}", owner],
                                   stdout=subprocess.PIPE).stdout.decode().strip()
        c.check(owner in listed or essential == "yes",
                f"scripts/package calls {program} from {owner}, which scripts/setup does not "
                f"install")
    return c.result()


def scenario_corpus(reference, corpus):
    """Every saved page: rewrite and list (--where too) agree with the library called directly,
    and -j 8 gives the same bytes as -j 1."""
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
    normalise = ["rewrite", "--normalise"] + rewrite[1:]
    move = ["rewrite", "--replace", "img.src=s|^https?://[^/]*|https://cdn.example.net|i"]
    listing = ["list", "a.href"]
    outside = ["rewrite", "--where", 'a[href^="http"]', "--add", "a.target=_blank"]
    outlinks = ["links", "--where", 'a[href^="http"]']
    moved = outgoing = 0
    for path in pages:
        for args, command in ((rewrite, "rewrite"), (normalise, "normalise"), (move, "move"),
                              (listing, "list"), (outside, "outside"), (outlinks, "outlinks")):
            tool = run(args + [path])
            ref = subprocess.run([reference, command, syntax, path], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=120)
            c.check(tool.returncode == 0 and ref.returncode == 0,
                    f"{command} {os.path.basename(path)}: status {tool.returncode}/{ref.returncode}"
                    f" {tool.stderr!r} {ref.stderr!r}")
            c.check(tool.stdout == ref.stdout,
                    f"{command} {os.path.basename(path)}: the tool and the library differ")
            if command == "move":
                moved += tool.stdout.count(b"https://cdn.example.net")
            if command == "outlinks":
                outgoing += tool.stdout.count(b"\n")
    for args in (rewrite, normalise, listing):
        one = run(args + ["-j", "1"] + pages)
        many = run(args + ["-j", "8"] + pages)
        c.check(one.returncode == many.returncode == 0, f"{args[0]} -j: status")
        c.check(one.stdout == many.stdout and len(one.stdout) > 0,
                f"{args[0]}: -j 8 differs from -j 1")
    c.check(moved > 1000, f"only {moved} picture addresses moved")
    c.check(outgoing > 1000, f"only {outgoing} links that leave their site")
    # --scripting off reaches the pictures inside <noscript> as well, and leaves the rest alone.
    pictures = run(["list", "-h", "img.src"] + pages).stdout.count(b"\n")
    off = run(["list", "-h", "--scripting", "off", "img.src"] + pages).stdout.count(b"\n")
    moved_off = run(move[:1] + ["--scripting", "off"] + move[1:] + pages).stdout.count(
        b"https://cdn.example.net")
    c.check(off > pictures and moved < moved_off <= moved + off - pictures,
            f"--scripting off: {off} pictures against {pictures}, {moved_off} moved against "
            f"{moved}")
    print(f"{len(pages)} pages; {moved} picture addresses moved to another host; "
          f"{outgoing} links that leave their site; --scripting off: {off} pictures, "
          f"{off - pictures} in <noscript>, {moved_off} moved")
    return c.result()


def html5lib_attributes(data):
    """Every (element, attribute, value) an HTML5 parser finds in data, read as UTF-8 (what the
    saved pages are), with its count; and its elements."""
    import collections
    import html5lib
    # Scripting enabled, as in a browser by default and as tsHTML reads <noscript>: raw text.
    doc = html5lib.parse(data.decode("utf-8", "replace"), treebuilder="etree",
                         namespaceHTMLElements=False, scripting=True)
    attrs, elements = collections.Counter(), collections.Counter()
    for el in doc.iter():
        if not isinstance(el.tag, str):
            continue  # comments
        tag = el.tag.rsplit("}", 1)[-1]
        elements[tag] += 1
        for name, value in el.attrib.items():
            attrs[(tag, (name if isinstance(name, str) else name[1]).rsplit("}", 1)[-1],
                   value)] += 1
    return attrs, elements


def scenario_corpus_html5lib(corpus):
    """Every saved page against html5lib, a parser that follows the HTML standard: after
    rewrite --remove '*.on*' it finds no event handler and everything else as before; and
    list --decode gives the values it gives for every img.src and a.href."""
    import collections
    pages_dir = os.path.join(corpus, "pages")
    if not os.path.isdir(pages_dir):
        print(f"SKIP: no corpus at {pages_dir}")
        return SKIP
    if html5lib_or_skip("SKIP: python3-html5lib is not installed") is None:
        return SKIP
    c = Checker()
    pages = sorted(os.listdir(pages_dir))
    handlers = decoded = changed = pages_with_handlers = 0
    for name in pages:
        path = os.path.join(pages_dir, name)
        with open(path, "rb") as f:
            original = f.read()
        before, elements_before = html5lib_attributes(original)
        p = run(["rewrite", "--remove", "*.on*", path])
        c.check(p.returncode == 0, f"{name}: --remove: status {p.returncode} {p.stderr!r}")
        after, elements_after = html5lib_attributes(p.stdout)
        on = collections.Counter({k: n for k, n in before.items() if k[1].lower().startswith("on")})
        handlers += sum(on.values())
        pages_with_handlers += bool(on)
        left = [k for k in after if k[1].lower().startswith("on")]
        c.check(not left, f"{name}: event handlers left: {left[:3]}")
        c.check(after == before - on,
                f"{name}: more changed than the handlers: lost {list((before - on - after))[:3]}, "
                f"new {list(after - (before - on))[:3]}")
        c.check(elements_after == elements_before, f"{name}: the elements changed")
        tags = html5lib_start_tags(original)
        for tag, attr in (("img", "src"), ("a", "href")):
            p = run(["list", "--decode", "-0", f"{tag}.{attr}", path])
            # Status 1: no value on the page, as grep.
            c.check(p.returncode == (0 if p.stdout else 1) and not p.stderr,
                    f"{name}: --decode: status {p.returncode} {p.stderr!r}")
            got = p.stdout.decode("utf-8", "replace").split("\0")[:-1]
            # Of an attribute given twice the tree keeps the first, and so does list.
            want = [next(v for n, v in attrs if n == attr) for t, attrs in tags
                    if t == tag and any(n == attr for n, _ in attrs)]
            decoded += len(got)
            raw = run(["list", "-0", f"{tag}.{attr}", path]).stdout.split(b"\0")[:-1]
            changed += sum(r != g for r, g in zip(raw, p.stdout.split(b"\0")[:-1]))
            if got != want:
                first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w),
                             min(len(got), len(want)))
                c.check(False, f"{name}: {tag}.{attr} --decode: {len(got)} values, html5lib "
                        f"{len(want)}; the first difference, at {first}: "
                        f"{got[first:first + 1]!r} against {want[first:first + 1]!r}")
    print(f"{len(pages)} pages: {handlers} event handlers on {pages_with_handlers} pages removed, "
          f"{decoded} img.src and a.href values decoded ({changed} changed by it), as html5lib "
          f"reads them")
    return c.result()


def scenario_setvalue_html5lib():
    """A value set with --set (through SetParamValue) is one attribute to an HTML5 parser, under
    both syntaxes and whatever quote the parameter had, and that parser reads it as the value
    with its character references decoded and its CRs read as LFs, as it reads all HTML."""
    html5lib = html5lib_or_skip("SKIP: python3-html5lib is not installed")
    if html5lib is None:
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
    ap.add_argument("--source", help="the source tree")
    ap.add_argument("--python-path", default="", help="where the built Python module lies")
    ap.add_argument("--manpage", help="the manual page's source, quillkit.h2m")
    ap.add_argument("--sanitized", action="store_true", help="a sanitized build: no memory bound")
    ap.add_argument("what")
    ap.add_argument("file", nargs="?")
    a = ap.parse_args()
    QUILLKIT = os.path.abspath(a.quillkit)
    if a.what == "table":
        return table(a.file)
    if a.what == "corpus":
        return scenario_corpus(a.reference, a.corpus)
    if a.what == "corpus-html5lib":
        return scenario_corpus_html5lib(a.corpus)
    if a.what == "recipes":
        return scenario_recipes(a.readme)
    if a.what == "readme-tool":
        return scenario_readme_tool(a.readme, a.manpage)
    if a.what == "first-screen":
        return scenario_first_screen(a.readme, a.source, a.python_path, a.sanitized)
    if a.what == "completion":
        return scenario_completion(a.source)
    if a.what == "budget":
        return scenario_budget(a.sanitized)
    return {"inplace": scenario_inplace, "untouched": scenario_untouched, "order": scenario_order, "pipe": scenario_pipe,
            "progress-tty": scenario_progress_tty, "threads": scenario_threads,
            "links": scenario_links, "types": scenario_types, "closed": scenario_closed, "tree": scenario_tree,
            "signals": scenario_signals,
            "setvalue-html5lib": scenario_setvalue_html5lib}[a.what]()


if __name__ == "__main__":
    sys.exit(main())
