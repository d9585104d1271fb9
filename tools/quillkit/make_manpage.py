#!/usr/bin/env python3
"""Writes the manual page quillkit.1 from the tool's own --help-all and --version and the sections
of quillkit.h2m that the help has no room for.

    make_manpage.py QUILLKIT SECTIONS OUTPUT

The options come from the help, so the page never lists one the tool lacks or misses one it has:
those that every command takes once, under COMMON OPTIONS, then each command's own.
"""

import re
import subprocess
import sys


def roff(text):
    """Plain text as roff: backslashes and dashes escaped, no line starting with a control dot."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def read_help(quillkit):
    """[(command, summary, [(names, argument, description)])], the tool's own options first."""
    text = subprocess.run([quillkit, "--help-all"], check=True, stdout=subprocess.PIPE,
                          text=True).stdout
    commands, current, option = [], None, None
    for line in text.splitlines():
        if not line.strip():
            continue
        m = re.match(r"^(rewrite|list|links)$", line)
        if m:
            current = [m.group(1), "", []]
            commands.append(current)
            continue
        if line.startswith("Options:"):
            current = ["", "", []]
            commands.append(current)
            continue
        if current is None:
            continue
        m = re.match(r"^ +(-[^ ,]*(?:, ?-[^ ,]+)*)(?: ([^ ]+))?(?:  +(.*))?$", line)
        if m:
            option = [m.group(1).replace(",", ", ").replace(",  ", ", "), m.group(2) or "",
                      m.group(3) or ""]
            current[2].append(option)
        elif re.match(r"^ {20,}\S", line) and option is not None:
            option[2] = (option[2] + " " + line.strip()).strip()
        elif re.match(r"^  \S", line) and not current[1] and current[0]:
            current[1] = line.strip()
        elif line.strip() in ("Positionals:", "Options:"):
            option = None
    return commands


def sections(path):
    """{SECTION: roff text} of the include file, in its order."""
    found, name = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"^\[([A-Z ]+)\]$", line.rstrip("\n"))
            if m:
                name = m.group(1)
                found[name] = ""
            elif name:
                found[name] += line
    return {k: v.strip("\n") + "\n" for k, v in found.items()}


def option_list(options):
    out = []
    for names, argument, description in options:
        if names.startswith("FILE") or names.startswith("TAG.PARAM"):
            continue
        shown = ", ".join(f"\\fB{roff(n)}\\fR" for n in names.split(", "))
        if argument:
            shown += f" \\fI{roff(argument)}\\fR"
        out.append(f".TP\n{shown}\n{roff(description)}\n")
    return "".join(out)


def main(quillkit, include, output):
    commands = read_help(quillkit)
    version = subprocess.run([quillkit, "--version"], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.split()[-1]
    text = sections(include)
    own = [c for c in commands if not c[0]]
    per = {c[0]: c for c in commands if c[0]}
    names = {c: [o[0] for o in per[c][2]] for c in per}
    common = [o for o in per["rewrite"][2] if all(o[0] in names[c] for c in names)]
    listing = [o for o in per["links"][2] if o[0] in names["list"] and o not in common]
    page = [f'.TH QUILLKIT 1 "" "quillkit {version}" "User Commands"\n',
            ".SH NAME\nquillkit \\- rewrite and list the parameters of HTML tags\n",
            ".SH SYNOPSIS\n" + text["SYNOPSIS"],
            ".SH DESCRIPTION\n" + text["DESCRIPTION"],
            ".SH COMMANDS\n" + "".join(f".TP\n\\fB{c}\\fR\n{roff(per[c][1])}\n" for c in per),
            ".SH OPTIONS\n" + option_list(own[0][2] if own else []),
            ".SS Common options\nEvery command takes these.\n" + option_list(common),
            ".SS Options of rewrite\n" + option_list([o for o in per["rewrite"][2]
                                                       if o not in common]),
            ".SS Options of list and links\n" + option_list(listing),
            ".SS Options of list only\n" + option_list([o for o in per["list"][2]
                                                         if o not in common and o not in listing])]
    for name in text:
        if name not in ("SYNOPSIS", "DESCRIPTION"):
            page.append(f".SH {name}\n{text[name]}")
    with open(output, "w", encoding="utf-8") as f:
        f.write("".join(page))


if __name__ == "__main__":
    main(*sys.argv[1:])
