#!/usr/bin/env python3
"""The tables of scripts/bench, from what its steps left behind.

  bench_report.py [--json FILE] [--instructions FILE] [--peers FILE]

--json: parse_bench's Google Benchmark output: every case with its MB/s (median and best of the
    repetitions), its ratio to the memchr copy of its set, tags per second, allocations per tag,
    then the flat-cost table of the shapes.
--instructions: the counts of scripts/bench --instructions, one case a line:
    CASE INSTRUCTIONS BYTES TAGS ALLOCATIONS (callgrind over one pass after a warm-up pass).
--peers: the RESULT lines of the lol-html harness (lolbench), each followed by list=fits|all.

Then the held figures: per page set the cases the core is held to, with their ratio, their
instructions per tag and their ratio to lol-html in the same sitting, against their targets.
"""
import argparse
import json
import re
import statistics
import sys

# The cases the core is held to, by job (the part of a case's name after its set), in the order
# the table shows them, with their targets: the ratio to the memchr copy of the same pages in the
# same run, and for the picture job through OnTag its instructions per tag and its ratio to
# lol-html's selector job.
HELD = [
    ("pictures_tsHTML_ontag_keep", "OnTag picture job, tsHTML, KeepSource", 0.50),
    ("unchanged_tsHTML_ontag_keep", "OnTag handler that changes nothing", 0.55),
    ("no_handler_tsHTML_keep", "no handler, tsHTML, KeepSource", 0.70),
    ("pictures_tsHTML_keep", "OnHTMLTag picture job, tsHTML, KeepSource", 0.25),
    ("pictures", "tsSimple, every tag rebuilt (the default output)", 0.30),
]
INSTRUCTIONS_GOAL = {"pictures_tsHTML_ontag_keep": 650}
PEER_GOAL = {"pictures_tsHTML_ontag_keep": 4.0}
ALLOCS_GOAL = 0.10
# Which lol-html job a case is set beside: a handler's against lol-html's selector job, no
# handler against lol-html's.
PEER_MODE_SEL, PEER_MODE_NONE = "selectors", "nohandler"
LOL_LABELS = {"selectors": "lol-html(native):selectors", "all": "lol-html(native)",
              "nohandler": "lol-html(native):nohandler"}
# The page sets of the peers' lists.
SET_OF_LIST = {"fits": "corpus", "all": "corpus-all"}


def fmt(v, f):
    return "-" if v is None else f % v


def met(v, goal, op):
    if v is None:
        return ""
    return "met" if (v >= goal if op == ">=" else v <= goal) else "not met"


class Timed:
    """The repetitions of parse_bench's cases."""

    def __init__(self, path):
        self.runs, self.failed = {}, {}
        try:
            doc = json.load(open(path))
        except (OSError, ValueError):
            print("bench_report: no benchmark results in %s" % path, file=sys.stderr)
            return
        for b in doc["benchmarks"]:
            if b.get("error_occurred"):
                self.failed[b["run_name"]] = b.get("error_message", "")
            elif b.get("run_type") == "iteration":
                self.runs.setdefault(b["run_name"], []).append(b)

    # Median and best come from the repetitions themselves: the library's aggregates of a rate
    # counter are not the median of the rates.
    def med(self, name, key):
        return statistics.median(r[key] for r in self.runs[name]) if name in self.runs else None

    def ratio(self, name):
        """The case's median MB/s over the median of its set's memchr copy."""
        base = self.med("Memchr/" + name.split("/")[1], "MB")
        mb = self.med(name, "MB")
        return mb / base if base and mb is not None else None

    def allocs(self, name):
        return self.runs[name][0].get("allocs_per_tag") if name in self.runs else None


def read_instructions(path):
    counts = {}
    for line in open(path):
        f = line.split()
        if len(f) == 5:
            counts[f[0]] = dict(zip(("instructions", "bytes", "tags", "allocs"), map(int, f[1:])))
    return counts


def read_peers(path):
    """lol-html's results by (list, mode): MB/s, its ratio to its own memchr copy, that copy."""
    peers = {}
    for line in open(path):
        if not line.startswith("RESULT"):
            continue
        kv = dict(re.findall(r"(\w+)=(\S+)", line))
        # The harness names its job lol-html(native)[:MODE]; no mode is a handler on every element.
        peer = kv.get("peer", "")
        mode = peer.split(":", 1)[1] if ":" in peer else "all"
        if not peer.startswith("lol-html(native)") or mode not in LOL_LABELS:
            continue
        if "mbps" in kv and "list" in kv:
            peers[(kv["list"], mode)] = {
                "mbps": float(kv["mbps"]), "ratio": float(kv.get("ratio_median", "nan")),
                "memchr": float(kv.get("memchr_mbps", "nan")), "files": int(kv["files"]),
                "errors": int(kv.get("errors", "0"))}
    return peers


def case_order(name):
    kinds = ["Memchr", "Tokenize", "Pass", "ParseString"]
    s, kind = name.split("/")[1], name.split("/")[0]
    if s.startswith("shape-"):
        shape, size = s[len("shape-"):].rsplit("-", 1)
        key = (3, shape, size != "64KiB")
    else:
        key = ({"corpus": 0, "corpus-all": 1}.get(s, 2), s, False)
    return key + (kinds.index(kind) if kind in kinds else len(kinds), name)


def print_cases(t):
    print("%-48s %9s %9s %8s %10s %11s" % ("case", "MB/s med", "MB/s best", "x memchr", "Mtags/s",
                                           "allocs/tag"))
    for name in sorted(t.runs, key=case_order):
        mb = [r["MB"] for r in t.runs[name]]
        tags = t.med(name, "tags_per_s")
        print("%-48s %9.1f %9.1f %8s %10s %11s" % (
            name, statistics.median(mb), max(mb), fmt(t.ratio(name), "%.3f"),
            fmt(tags / 1e6 if tags is not None else None, "%.2f"), fmt(t.allocs(name), "%.3f")))
    for name, msg in t.failed.items():
        print("%-48s FAILED: %s" % (name, msg))


def print_flat_cost(t):
    shapes = sorted({n.split("/")[1][len("shape-"):].rsplit("-", 1)[0] for n in t.runs
                     if n.split("/")[1].startswith("shape-")})
    if not shapes:
        return
    print()
    print("flat cost: ParseString with the pictures handler, MB/s at 16 MiB over 64 KiB (target >= 0.85)")
    print("%-12s %10s %10s %8s %10s %10s" % ("shape", "64 KiB", "16 MiB", "16M/64K", "x memchr", "x memchr"))
    print("%-12s %10s %10s %8s %10s %10s" % ("", "MB/s", "MB/s", "", "64 KiB", "16 MiB"))
    for s in shapes:
        small, big = "ParseString/shape-%s-64KiB/pictures" % s, "ParseString/shape-%s-16MiB/pictures" % s
        a, b = t.med(small, "MB"), t.med(big, "MB")
        print("%-12s %10s %10s %8s %10s %10s" % (
            s, fmt(a, "%.1f"), fmt(b, "%.1f"), fmt(b / a if a and b else None, "%.3f"),
            fmt(t.ratio(small), "%.3f"), fmt(t.ratio(big), "%.3f")))


def print_instructions(counts):
    print("%-48s %13s %9s %8s %11s  %s" % ("case", "instructions", "per byte", "per tag",
                                           "allocs/tag", "target"))
    for name, c in counts.items():
        job = name.split("/", 2)[2] if name.count("/") >= 2 else ""
        per_tag = c["instructions"] / c["tags"] if c["tags"] else None
        goal = INSTRUCTIONS_GOAL.get(job)
        print(("%-48s %13s %9.1f %8s %11s  %s" % (
            name, "{:,}".format(c["instructions"]), c["instructions"] / c["bytes"],
            fmt(per_tag, "%.0f"), fmt(c["allocs"] / c["tags"] if c["tags"] else None, "%.3f"),
            "<= %d %s" % (goal, met(per_tag, goal, "<=")) if goal else "")).rstrip())


def print_held(t, counts, peers):
    """Per page set, the held cases with every figure this sitting has of them."""
    sets = []
    for s in ("corpus", "corpus-all", "synthetic"):
        names = ["ParseString/%s/%s" % (s, job) for job, _, _ in HELD]
        if (t and any(n in t.runs for n in names)) or any(n in counts for n in names):
            sets.append(s)
    if not sets:
        return
    print()
    print("held figures (ParseString/SET/JOB):")
    for job, what, _ in HELD:
        print("  %-28s %s" % (job, what))
    print("x memchr: median MB/s over the median of the memchr copy of the same pages in the same run;")
    print("instr/tag: callgrind, one pass after a warm-up pass; x lol-html: x memchr over lol-html's own")
    print("x memchr in the same sitting, beside its selector job (sel) or, without a handler, its nohandler job")
    def out(*cells):
        print(("  %-28s %8s %8s %-14s %9s %-13s %10s %10s %-14s" % cells).rstrip())
    for s in sets:
        lst = next((l for l, v in SET_OF_LIST.items() if v == s), None)
        memchr = t.med("Memchr/" + s, "MB") if t else None
        print()
        out(s, "MB/s", "x memchr", "target", "instr/tag", "target", "allocs/tag",
                     "x lol-html", "target")
        if memchr is not None:
            out("Memchr", "%.1f" % memchr, "1.000", "", "", "", "", "", "")
        for job, _, goal in HELD:
            name = "ParseString/%s/%s" % (s, job)
            r = t.ratio(name) if t else None
            mb = t.med(name, "MB") if t else None
            c = counts.get(name)
            per_tag = c["instructions"] / c["tags"] if c and c["tags"] else None
            if mb is None and per_tag is None:
                continue
            allocs = t.allocs(name) if t else None
            if allocs is None and c and c["tags"]:
                allocs = c["allocs"] / c["tags"]
            mode = PEER_MODE_NONE if job.startswith("no_handler") else PEER_MODE_SEL
            peer = peers.get((lst, mode)) if lst else None
            vs = r / peer["ratio"] if r is not None and peer and peer["ratio"] == peer["ratio"] else None
            igoal, pgoal = INSTRUCTIONS_GOAL.get(job), PEER_GOAL.get(job)
            out(
                job, fmt(mb, "%.1f"), fmt(r, "%.3f"),
                ">=%.2f %s" % (goal, met(r, goal, ">=")) if r is not None else "",
                fmt(per_tag, "%.0f"),
                "<=%d %s" % (igoal, met(per_tag, igoal, "<=")) if igoal and per_tag else "",
                fmt(allocs, "%.3f") + ("" if allocs is None or allocs <= ALLOCS_GOAL else " >%.2f" % ALLOCS_GOAL),
                fmt(vs, "%.2f") + (" " + mode[:3] if vs is not None else ""),
                ">=%.1f %s" % (pgoal, met(vs, pgoal, ">=")) if pgoal and vs is not None else "")
        for mode in ("selectors", "all", "nohandler"):
            p = peers.get((lst, mode)) if lst else None
            if p:
                print("  %-28s %8.1f %8.3f   its own memchr copy %.1f MB/s, %d pages%s" % (
                    LOL_LABELS[mode], p["mbps"], p["ratio"], p["memchr"], p["files"],
                    ", %d errors" % p["errors"] if p["errors"] else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--json")
    ap.add_argument("--instructions")
    ap.add_argument("--peers")
    a = ap.parse_args()
    t = Timed(a.json) if a.json else None
    counts = read_instructions(a.instructions) if a.instructions else {}
    peers = read_peers(a.peers) if a.peers else {}
    if t:
        print_cases(t)
        print_flat_cost(t)
        tok = t.ratio("Tokenize/corpus")
        if tok is not None:
            print()
            print("Tokenize/corpus x memchr %.3f  target >= 0.25 %s" % (tok, met(tok, 0.25, ">=")))
    elif counts:
        print_instructions(counts)
    print_held(t, counts, peers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
