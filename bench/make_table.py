#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns one benchmark run into docs/performance.md.

    make_table.py --times RUN.json... --memory MEMORY.jsonl
                  [--memory-mipsel MIPSEL.jsonl] --out FILE.md
    make_table.py --memory MEMORY.jsonl --memory-mipsel MIPSEL.jsonl --into FILE.md

RUN.json are Google Benchmark's JSON outputs of tagtree_bench, every
repetition of every operation in them; MEMORY.jsonl holds one object per
line from tagtree_bench_memory, MIPSEL.jsonl the same from its 32-bit MIPS
build run under qemu. --into rewrites only the 32-bit section of an
existing table. Exits 1 when a benchmark failed for any reason other than
a peer refusing the document or an output too large to write, so a broken
benchmark cannot pass unnoticed.

Each job has a file of its own: measure.py reads the files and measures
one figure against another, judge.py holds the targets and their verdicts,
page.py writes the page and charts.py draws its charts. The page is a list
of sections (page.SECTIONS): each is a function of the page that returns
its lines, so a new set of figures is a new function in that list. Targets
are rows of judge.TARGETS: a label, what is measured on one shape, and the
limit per shape. A target is judged only from rows whose spread
(slowest repetition over fastest) is at most SPREAD_LIMIT; otherwise the
page says so instead of a verdict.
"""

import argparse
import json
import sys

from measure import Run, load_memory, load_tool_memory
from page import (
    MIPSEL_TITLE, Page, SECTIONS, TOOL_TITLE, mipsel_section, replace_section, tool_section)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--times", nargs="+", help="one or more JSON outputs of one run")
    parser.add_argument("--memory")
    parser.add_argument("--memory-mipsel")
    parser.add_argument("--cold", help="first calls of fresh processes, one JSON a line")
    parser.add_argument("--instructions", help="callgrind's counts, one JSON a line")
    parser.add_argument("--out")
    parser.add_argument("--into", help="a table file whose 32-bit section (or, with"
                        " --tool-memory alone, whose tool section) is rewritten")
    parser.add_argument("--tool-memory", help="the tagtree tool's peak memory, one JSON a line")
    parser.add_argument("--tool-command", default="scripts/bench --tool-memory")
    parser.add_argument("--command", default="scripts/bench")
    parser.add_argument("--mipsel-command", default="scripts/bench --mipsel-memory")
    parser.add_argument("--elapsed", type=float, help="seconds the whole run took")
    parser.add_argument("--load", help="what else ran on the machine during the run")
    parser.add_argument("--notes", help="a Markdown file of notes shown after the charts")
    args = parser.parse_args()

    memory = load_memory(args.memory)
    mipsel = load_memory(args.memory_mipsel)
    tool = load_tool_memory(args.tool_memory)
    if args.into and tool and not mipsel:
        replace_section(args.into, TOOL_TITLE, tool_section(tool, args.tool_command))
        return 0
    if args.into:
        if not mipsel:
            print("make_table: --into needs --memory-mipsel", file=sys.stderr)
            return 1
        replace_section(args.into, MIPSEL_TITLE, mipsel_section(memory, mipsel, args.mipsel_command))
        return report_memory_failures(memory, mipsel, {})
    if not args.times or not args.out:
        parser.error("--times and --out are needed unless --into is given")

    outputs = []
    for path in args.times:
        with open(path, encoding="utf-8") as f:
            outputs.append(json.load(f))
    run = Run(outputs)
    if not run.sizes():
        print("make_table: the run holds no benchmark", file=sys.stderr)
        return 1

    page = Page(run, memory, mipsel, tool, args)
    out = []
    for section in SECTIONS:
        out += section(page)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")

    failures = run.failures()
    for (op, shape, size), message in sorted(failures.items()):
        print(f"make_table: {op} on {shape} at {size} MB failed: {message}", file=sys.stderr)
    return report_memory_failures(memory, mipsel, failures)


def report_memory_failures(memory, mipsel, failures):
    """Names tagtree's failed memory measurements; 1 if anything failed."""
    for bits, entries in (("64-bit", memory), ("32-bit", mipsel)):
        for (lib, shape, size), entry in sorted(entries.items()):
            if lib.startswith("tagtree") and "error" in entry:
                print(f"make_table: {bits} memory of {lib} on {shape} at {size} MB:"
                      f" {entry['error']}", file=sys.stderr)
                failures[(bits, lib, shape, size)] = entry["error"]
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
