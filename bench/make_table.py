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

The page is a list of sections (SECTIONS): each is a function of the page
that returns its lines, so a new set of figures is a new function in that
list. Targets are rows of TARGETS: a label, what is measured on one shape,
and the limit per shape. A target is judged only from rows whose spread
(slowest repetition over fastest) is at most SPREAD_LIMIT; otherwise the
page says so instead of a verdict.
"""

import argparse
import json
import os
import statistics
import sys

SHAPES = ["wide", "deep", "text", "attrs", "ns", "mixed"]
MARKUP_SHAPES = ["mixed", "wide", "attrs", "ns"]
TARGET_SIZE = 10
SPREAD_LIMIT = 1.2

OPERATIONS = [
    "expat.floor", "expat.floor_ns",
    "tagtree.parse", "tagtree.parse_no_ns",
    "tagtree.parse_free", "tagtree.parse_free_no_ns",
    "tagtree.load_file", "tagtree.load_file_no_ns",
    "tagtree.free",
    "tagtree.get_xml", "tagtree.get_xml_escape_newline", "tagtree.save_file",
    "tagtree.find_tags", "tagtree.find_tags_with_attribute", "tagtree.get_all_tags",
    "tagtree.iterate_depth", "tagtree.iterate_width",
    "libxml2.parse", "libxml2.parse_free", "libxml2.dump",
    "pugixml.parse", "pugixml.parse_free", "pugixml.save", "pugixml.load_file",
    "pugixml.free", "pugixml.save_file", "pugixml.iterate_depth", "pugixml.iterate_width",
    "pugixml.find_tags", "pugixml.find_tags_with_attribute",
    "tinyxml2.parse", "tinyxml2.parse_free", "tinyxml2.print", "tinyxml2.load_file",
    "tinyxml2.free", "tinyxml2.save_file", "tinyxml2.iterate_depth", "tinyxml2.iterate_width",
    "tinyxml2.find_tags", "tinyxml2.find_tags_with_attribute",
]

PEER_LIBS = ["libxml2", "pugixml", "tinyxml2"]
GROWTH_PEERS = ["pugixml", "tinyxml2"]

# What each operation is held against: expat's floor for its mode, and each
# peer's operation of the same kind (the depth walk also stands for the
# node list, which the peers do not have; their width walks are the
# benchmark's own, level by level, as they have none).
FLOOR = {
    "tagtree.parse": "expat.floor_ns", "tagtree.parse_free": "expat.floor_ns",
    "tagtree.load_file": "expat.floor_ns",
    "tagtree.parse_no_ns": "expat.floor", "tagtree.parse_free_no_ns": "expat.floor",
    "tagtree.load_file_no_ns": "expat.floor",
    "libxml2.parse": "expat.floor", "libxml2.parse_free": "expat.floor",
    "pugixml.parse": "expat.floor", "pugixml.parse_free": "expat.floor",
    "tinyxml2.parse": "expat.floor", "tinyxml2.parse_free": "expat.floor",
}
PEER_KIND = {
    "tagtree.parse": "parse", "tagtree.parse_no_ns": "parse",
    "tagtree.parse_free": "parse_free", "tagtree.parse_free_no_ns": "parse_free",
    "tagtree.load_file": "load_file", "tagtree.load_file_no_ns": "load_file",
    "tagtree.free": "free",
    "tagtree.get_xml": "write", "tagtree.get_xml_escape_newline": "write",
    "tagtree.save_file": "save_file",
    "tagtree.find_tags": "find_tags", "tagtree.find_tags_with_attribute":
    "find_tags_with_attribute",
    "tagtree.get_all_tags": "iterate_depth", "tagtree.iterate_depth": "iterate_depth",
    "tagtree.iterate_width": "iterate_width",
}
WRITE_OPS = {"libxml2": "libxml2.dump", "pugixml": "pugixml.save", "tinyxml2": "tinyxml2.print"}


def peer_op(op, peer):
    """The peer's operation of the same kind as op, or None."""
    kind = PEER_KIND.get(op)
    if kind is None:
        return None
    if kind == "write":
        return WRITE_OPS[peer]
    if peer == "libxml2" and kind not in ("parse", "parse_free"):
        return None
    return f"{peer}.{kind}"


# Indented output of a deep chain grows with the square of its depth.
QUADRATIC = {("deep", op) for op in ("tagtree.get_xml", "tagtree.get_xml_escape_newline",
                                      "tagtree.save_file", "libxml2.dump", "pugixml.save",
                                      "pugixml.save_file", "tinyxml2.print", "tinyxml2.save_file")}
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class Run:
    """Every repetition of one benchmark run, by (operation, shape, size),
    from the JSON outputs of its processes, and by process."""

    def __init__(self, outputs):
        self.contexts = [data.get("context", {}) for data in outputs]
        self.samples = {}
        self.by_process = {}  # key -> {process: [seconds]}
        self.doc_bytes = {}
        self.out_bytes = {}
        self.errors = {}
        aggregates = {}
        processes = {}  # (shape, size) -> processes that timed it
        entries = []
        for index, data in enumerate(outputs):
            for entry in data.get("benchmarks", []):
                parts = entry.get("run_name", entry["name"]).split("/")
                key = (parts[0], parts[1], int(parts[2]))
                processes.setdefault((key[1], key[2]), set()).add(index)
                entries.append((key, entry, index))
        # How many processes timed a document of each size.
        self.passes = {}
        for (_, size), which in processes.items():
            self.passes[size] = max(self.passes.get(size, 0), len(which))
        for key, entry, index in entries:
            if entry.get("error_occurred"):
                self.errors[key] = entry.get("error_message", "failed")
                continue
            seconds = entry["real_time"] * UNIT_SECONDS[entry.get("time_unit", "ns")]
            if entry.get("run_type") == "aggregate":
                if entry.get("aggregate_name") == "median":
                    aggregates.setdefault(key, []).append(seconds)
                continue
            self.samples.setdefault(key, []).append(seconds)
            self.by_process.setdefault(key, {}).setdefault(index, []).append(seconds)
            if "doc_bytes" in entry:
                self.doc_bytes[(key[1], key[2])] = entry["doc_bytes"]
            if "out_bytes" in entry:
                self.out_bytes[key] = entry["out_bytes"]
        # A run written with aggregates only has no repetitions to judge.
        for key, values in aggregates.items():
            self.samples.setdefault(key, values)
            self.by_process.setdefault(key, {i: [v] for i, v in enumerate(values)})

    def sizes(self):
        return sorted({key[2] for key in list(self.samples) + list(self.errors)})

    def repetitions(self, size):
        """Repetitions of a row of that size in each process."""
        counts = [len(v) for k, v in self.samples.items() if k[2] == size]
        passes = self.passes.get(size, 1)
        return max(counts) // passes if counts else 0

    def time(self, op, shape, size):
        values = self.samples.get((op, shape, size))
        return statistics.median(values) if values else None

    def spread(self, op, shape, size):
        """The slowest repetition over the fastest, in the process where
        they differ most."""
        spreads = [max(v) / min(v) for v in self.by_process.get((op, shape, size), {}).values()
                   if v and min(v) > 0]
        return max(spreads) if spreads else None

    def process_medians(self, op, shape, size):
        """The median of the row in each process that timed it."""
        return {p: statistics.median(v)
                for p, v in self.by_process.get((op, shape, size), {}).items() if v}

    def failures(self):
        return {k: m for k, m in self.errors.items()
                if not (m.startswith("refused") or m.startswith("skipped"))}


class Measure:
    """A figure and the rows it comes from, with their worst spread."""

    def __init__(self, value, rows=(), spread=None):
        self.value = value
        self.rows = list(rows)
        self.spread = spread

    @property
    def judgeable(self):
        return self.value is not None and (self.spread is None or self.spread <= SPREAD_LIMIT)

    def spread_note(self):
        return f"spread {self.spread:.2f} of {', '.join(self.rows)}"


def measure_ratio(run, op, other, shape, size):
    """op's time over other's, taken side by side in each process that
    timed both, the median of those ratios. Its spread is the worst of
    the two rows' and of the ratios between processes: processes run at
    different times, and a change of the machine's load moves a whole
    process, which the ratio within it does not see."""
    mine, theirs = run.process_medians(op, shape, size), run.process_medians(other, shape, size)
    ratios = [mine[p] / theirs[p] for p in mine if p in theirs and theirs[p]]
    if not ratios:
        return Measure(None)
    spreads = [(run.spread(o, shape, size) or 1.0, o) for o in (op, other)]
    if min(ratios) > 0:
        spreads.append((max(ratios) / min(ratios), "the ratio between processes"))
    worst = max(s for s, _ in spreads)
    return Measure(statistics.median(ratios),
                   [w for s, w in spreads if s > SPREAD_LIMIT] or [op, other], worst)


def measure_growth(run, op, shape, small=10, large=100):
    """The time at large over the time at small (one process each or more,
    at different times of the run)."""
    a, b = run.time(op, shape, large), run.time(op, shape, small)
    if a is None or not b:
        return Measure(None)
    spreads = [(run.spread(op, shape, s) or 1.0, f"{op} at {s} MB") for s in (small, large)]
    worst = max(s for s, _ in spreads)
    return Measure(a / b, [w for s, w in spreads if s > SPREAD_LIMIT], worst)


def measure_growth_against(run, op, peer, shape, small=10, large=100):
    """tagtree's growth from 10 to 100 MB over the peer's on the document:
    the ratio to the peer at 100 MB over the ratio at 10 MB, each taken side
    by side."""
    at_large = measure_ratio(run, op, peer, shape, large)
    at_small = measure_ratio(run, op, peer, shape, small)
    if at_large.value is None or not at_small.value:
        return Measure(None)
    return Measure(at_large.value / at_small.value,
                   [f"{w} at {size} MB" for m, size in ((at_large, large), (at_small, small))
                    if m.spread > SPREAD_LIMIT for w in m.rows],
                   max(at_large.spread, at_small.spread))


def measure_memory(page, lib, peer, shape):
    mine = page.memory.get((lib, shape, page.size))
    other = page.memory.get((peer, shape, page.size))
    if not mine or not other or "held_bytes" not in mine or not other.get("held_bytes"):
        return Measure(None)
    return Measure(mine["held_bytes"] / other["held_bytes"])


class Target:
    """One target: measure(page, shape) gives a Measure, limits the bound
    per shape; less_than makes the bound strict."""

    def __init__(self, label, measure, limits, less_than=False):
        self.label = label
        self.measure = measure
        self.limits = limits
        self.less_than = less_than

    def meets(self, value, limit):
        return value < limit if self.less_than else value <= limit


def ratio_target(label, op, other, limits, **kwargs):
    return Target(label, lambda page, shape: measure_ratio(page.run, op, other, shape, page.size),
                  limits, **kwargs)


def every(shapes, limit):
    return {shape: limit for shape in shapes}


# The targets of this round, at TARGET_SIZE MB.
TARGETS = [
    ratio_target("parse+free (namespace-aware) ÷ expat's namespace-aware floor",
                 "tagtree.parse_free", "expat.floor_ns",
                 {"wide": 1.15, "mixed": 1.15, "attrs": 1.10, "text": 1.18, "ns": 1.0}),
    ratio_target("parse+free (plain) ÷ expat's floor", "tagtree.parse_free_no_ns", "expat.floor",
                 {"wide": 1.15, "mixed": 1.15, "attrs": 1.10, "text": 1.18, "ns": 1.12}),
    ratio_target("serialize ÷ pugixml's indented save", "tagtree.get_xml", "pugixml.save",
                 {"wide": 0.8, "mixed": 0.85, "attrs": 0.8, "text": 0.85, "ns": 1.3}),
    ratio_target("depth walk ÷ pugixml's", "tagtree.iterate_depth", "pugixml.iterate_depth",
                 every(SHAPES, 0.3)),
    ratio_target("find ÷ pugixml's", "tagtree.find_tags", "pugixml.find_tags",
                 every(SHAPES, 0.3)),
    ratio_target("release ÷ parse (namespace-aware)", "tagtree.free", "tagtree.parse",
                 every(MARKUP_SHAPES, 0.05)),
    Target("memory held ÷ tinyxml2's (namespace-aware)",
           lambda page, shape: measure_memory(page, "tagtree", "tinyxml2", shape),
           every(MARKUP_SHAPES, 0.8)),
    Target("memory held ÷ tinyxml2's (plain)",
           lambda page, shape: measure_memory(page, "tagtree_no_ns", "tinyxml2", shape),
           every(MARKUP_SHAPES, 0.8)),
]

# Earlier targets that still stand, at TARGET_SIZE MB.
STANDING_TARGETS = [
    ratio_target("parse+free (namespace-aware) ÷ libxml2's", "tagtree.parse_free",
                 "libxml2.parse_free", every(SHAPES, 1.0), less_than=True),
    ratio_target("parse+free (plain) ÷ libxml2's", "tagtree.parse_free_no_ns",
                 "libxml2.parse_free", every(SHAPES, 1.0), less_than=True),
    ratio_target("serialize ÷ libxml2's indented dump", "tagtree.get_xml", "libxml2.dump",
                 every(SHAPES, 1.0), less_than=True),
    Target("memory held ÷ libxml2's (namespace-aware)",
           lambda page, shape: measure_memory(page, "tagtree", "libxml2", shape),
           every(SHAPES, 1.0), less_than=True),
]

GROWTH_LIMIT = 1.1


class Page:
    """What the sections are drawn from."""

    def __init__(self, run, memory, mipsel, tool, args):
        self.run = run
        self.cold = load_cold(args.cold)
        self.memory = memory
        self.mipsel = mipsel
        self.tool = tool
        self.args = args
        self.sizes = run.sizes()
        self.size = TARGET_SIZE if TARGET_SIZE in self.sizes else max(self.sizes)
        self.shapes = [s for s in SHAPES
                       if any(k[1] == s for k in list(run.samples) + list(run.errors))]
        self.folder = os.path.dirname(os.path.abspath(args.out))
        self.prefix = os.path.splitext(os.path.basename(args.out))[0] + "-"

    def pinned(self):
        """The CPU every timing process ran on, or None when they were not
        all pinned to the same one."""
        cpus = {c.get("cpus") for c in self.run.contexts}
        if len(cpus) == 1:
            cpu = cpus.pop()
            if cpu and cpu.isdigit():
                return cpu
        return None


def fmt_time(seconds):
    if seconds is None:
        return "–"
    ms = seconds * 1e3
    return f"{ms:.3g}" if ms < 100 else f"{ms:.0f}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def fmt_measure(m):
    """A ratio, marked when its rows spread too much to judge it."""
    if m.value is None:
        return "–"
    return f"{m.value:.2f}" if m.judgeable else f"{m.value:.2f}†"


def table(header, rows):
    return (["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
            + ["| " + " | ".join(row) + " |" for row in rows])


def judge(target, page):
    """The cells of a target's row, one per shape, and its verdict."""
    cells, missed, unjudged, measured = {}, [], [], 0
    for shape, limit in target.limits.items():
        m = target.measure(page, shape)
        bound = f"{'<' if target.less_than else '≤'} {limit:g}"
        if m.value is None:
            cells[shape] = "–"
            continue
        measured += 1
        if not m.judgeable:
            cells[shape] = f"{m.value:.2f} ({bound}), no verdict: {m.spread_note()}"
            unjudged.append(shape)
        elif target.meets(m.value, limit):
            cells[shape] = f"{m.value:.2f} ({bound})"
        else:
            cells[shape] = f"**{m.value:.2f}** ({bound})"
            missed.append(shape)
    if not measured:
        verdict = "not measured"
    elif missed:
        verdict = "**missed** on " + ", ".join(missed)
    elif unjudged:
        verdict = "no verdict on " + ", ".join(unjudged) + f" (spread over {SPREAD_LIMIT})"
    else:
        verdict = "met"
    return cells, verdict


def targets_lines(page, targets):
    shapes = [s for s in SHAPES if any(s in t.limits for t in targets)]
    rows = []
    for target in targets:
        cells, verdict = judge(target, page)
        rows.append([target.label] + [cells.get(s, "") for s in shapes] + [verdict])
    return table(["target"] + [f"`{s}`" for s in shapes] + ["verdict"], rows)


# ---- sections -------------------------------------------------------------

def header_section(page):
    run, args = page.run, page.args
    ctx = run.contexts[0] if run.contexts else {}
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in ctx.get("caches", []) if c.get("type") != "Instruction")
    load = f"{ctx['load_avg'][0]:.1f}" if ctx.get("load_avg") else "unknown"
    cpu = page.pinned()
    pinning = (f"Every measuring process ran pinned to CPU {cpu} (`taskset -c {cpu}`)."
               if cpu else "The measuring processes were **not** pinned to one CPU: "
               + ", ".join(sorted({str(c.get('cpus')) for c in run.contexts})) + ".")
    return [
        "<!-- SPDX-License-Identifier: MIT -->",
        "# Performance",
        "",
        f"Generated by `{args.command}` from one run on {ctx.get('date', 'an unknown date')}"
        f" ({ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz,"
        f" load average {load} at the start;"
        f" caches: {caches or 'unknown'}; libtagtree built Release)."
        + (f" The run took {args.elapsed / 60:.0f} minutes." if args.elapsed and
           args.elapsed >= 120 else f" The run took {args.elapsed:.0f} s." if args.elapsed
           else "")
        + f" {pinning} Do not edit: run the command again.",
        "",
        "To reproduce: `scripts/bench` on Debian 12 as root installs what it needs"
        " (Google Benchmark, libxml2, pugixml, tinyxml2, valgrind), builds Release"
        " without the library's checks for valgrind, runs every benchmark at 1, 10"
        " and 100 MB, the first calls of fresh processes, callgrind's instruction"
        " counts and the memory measurements, and writes this file; `scripts/bench --smoke` is the one-minute run that `scripts/test`"
        " makes. `TAGTREE_BENCH_CPU` names the CPU to pin to (by default the last one"
        " the command may run on).",
        "",
        "Each operation runs several times in a row, after one untimed call, in"
        " each process that times a document, beside the peers' operations on the"
        " same document ("
        + "; ".join(f"{s} MB: {run.repetitions(s)} repetitions"
                    + (f" in each of {run.passes[s]} processes spread over the run"
                       if run.passes.get(s, 1) > 1 else " in one process")
                    for s in page.sizes)
        + ")."
        " Times are the medians of all repetitions, in milliseconds per operation on"
        " one document, each followed by its spread in parentheses: the slowest"
        " repetition over the fastest within one process. A ratio to the floor or"
        " to a peer is taken side by side, within each process, and the median of"
        " those is shown: the processes run at different times, and a machine whose"
        " load changes moves a whole process. A target is not judged from a row"
        f" whose spread is over {SPREAD_LIMIT}, nor from a ratio that differs more"
        " than that between processes (such ratios are marked †): the page says so"
        " instead."
        " Documents are generated at run time, the same bytes every run:"
        " `wide` (one root, many children with two attributes and short text),"
        " `deep` (one chain nested about 150,000 levels per MB), `text` (multi-line"
        " text full of entity and character references), `attrs` (elements with ten"
        " attributes each), `ns` (default and prefixed namespaces, namespaced"
        " attributes), `mixed` (records with attributes, text, comments and CDATA).",
        "",
        "The floor is expat with empty handlers in the same mode (namespace-aware"
        " expat for the namespace-aware operations). `parse` times the parse alone"
        " (the tree is released outside the timed part), `parse_free` both, `free`"
        " the release alone; every release is followed by glibc's deferred merge of"
        " the freed blocks, timed with it. Serializing times the call that returns"
        " the text. The peers' walks visit every element in document order through a"
        " callback, their searches collect the elements of the written name (and"
        " attribute value) that tagtree's search finds by the name it stores. Growth is the time at 100 MB over the"
        " time at 10 MB (linear is 10). A peer that rejects a document is shown as"
        " refused.",
    ]


def targets_section(page):
    out = ["", f"## Targets ({page.size} MB documents)", ""]
    out += targets_lines(page, TARGETS)
    out += ["", f"Standing from earlier rounds ({page.size} MB documents):", ""]
    out += targets_lines(page, STANDING_TARGETS)
    out += [""] + growth_target_lines(page)
    if page.args.load:
        out += ["", f"Machine load during the run: {page.args.load}"]
    return out


def summary_section(page):
    """The ratios the targets look at, for every shape, beside the bytes
    the writers produce."""
    run, size = page.run, page.size

    def ratio(op, other, shape):
        return fmt_measure(measure_ratio(run, op, other, shape, size))

    def bytes_ratio(shape):
        a = run.out_bytes.get(("tagtree.get_xml", shape, size))
        b = run.out_bytes.get(("pugixml.save", shape, size))
        return fmt_ratio(a / b if a and b else None)

    rows = []
    for shape in page.shapes:
        rows.append([f"`{shape}`",
                     ratio("tagtree.parse_free", "expat.floor_ns", shape),
                     ratio("tagtree.parse_free_no_ns", "expat.floor", shape),
                     ratio("tagtree.get_xml", "pugixml.save", shape), bytes_ratio(shape),
                     ratio("tagtree.iterate_depth", "pugixml.iterate_depth", shape),
                     ratio("tagtree.iterate_width", "pugixml.iterate_width", shape),
                     ratio("tagtree.find_tags", "pugixml.find_tags", shape)])
    return ["", f"## Against the floor and the peers ({size} MB documents)", ""] + table(
        ["shape", "parse+free ÷ floor, namespace-aware", "parse+free ÷ floor, plain",
         "serialize ÷ pugixml", "bytes written ÷ pugixml's", "depth walk ÷ pugixml",
         "width walk ÷ pugixml", "find ÷ pugixml"], rows)



def load_cold(path):
    """The cold-call runs: one object a line from scripts/bench's
    measure_cold, each holding tagtree_bench_cold's output as "times"."""
    entries = []
    if not path or not os.path.exists(path):
        return entries
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries


def cold_section(page):
    """The first parse, serialization and save of fresh processes beside
    their later calls, tagtree's and pugixml's, with the targets on them."""
    entries = page.cold
    if not entries:
        return []
    # (library, shape, size) -> {"parse": ([firsts], [laters]), ...}
    found = {}
    held = {}
    for e in entries:
        times = e["times"]
        if "error" in times:
            continue
        key = (times["library"], e["shape"], e["size_mb"])
        held.setdefault((e["shape"], e["size_mb"]), e.get("fragment", ""))
        for op in ("parse", "write", "save"):
            if op in times and times[op]:
                first, later = found.setdefault(key, {}).setdefault(op, ([], []))
                first.append(times[op][0])
                later.extend(times[op][1:])

    def med(values):
        return statistics.median(values) if values else None

    def first_later(lib, shape, size, op):
        got = found.get((lib, shape, size), {}).get(op)
        return (med(got[0]), med(got[1])) if got else (None, None)

    def ms(v):
        return "–" if v is None else (f"{v:.3g}" if v < 100 else f"{v:.0f}")

    def over(a, b):
        return a / b if a is not None and b else None

    rows = []
    first_later_ratios, against_pugixml = [], []
    shapes = [s for s in SHAPES if any(k[1] == s for k in found)]
    sizes = sorted({k[2] for k in found})
    for size in sizes:
        for shape in shapes:
            if ("tagtree", shape, size) not in found:
                continue
            row = [f"`{shape}`", f"{size}"]
            for op in ("parse", "write", "save"):
                first, later = first_later("tagtree", shape, size, op)
                row += [f"{ms(first)} / {ms(later)}", fmt_ratio(over(first, later))]
                if op == "write" and first is not None:
                    first_later_ratios.append((over(first, later), f"{shape} {size} MB"))
            p_first, p_later = first_later("pugixml", shape, size, "write")
            t_first, _ = first_later("tagtree", shape, size, "write")
            row += [f"{ms(p_first)} / {ms(p_later)}", fmt_ratio(over(t_first, p_first))]
            if t_first is not None and p_first:
                against_pugixml.append((over(t_first, p_first), f"{shape} {size} MB"))
            hold = held.get((shape, size), "").split()
            row.append(hold[2] if len(hold) > 2 else "–")
            rows.append(row)
    results = []
    check(results, "first `tagtree_get_xml` ÷ its later calls ≤ 1.2, every shape",
          first_later_ratios, 1.2, show_all=False)
    check(results, "first `tagtree_get_xml` ÷ pugixml's first indented save ≤ 1, every shape",
          against_pugixml, 1.0, show_all=False)
    out = ["", "## First calls in a fresh process", "",
           "Each process reads one document, then times its first parse"
           " (`tagtree_parse_string`, pugixml's `load_buffer`), the first indented"
           " serialization of that tree to a string (`tagtree_get_xml`, pugixml's"
           " `save` to a string) and the first save to a file, then three more of"
           " each (`tagtree_bench_cold`). tagtree's and pugixml's processes take"
           " turns, two of each per document, while another program"
           " (`tagtree_bench_fragment`) holds the machine's free memory cut into"
           " single pages, as a long-running machine's is: first ÷ later is the"
           " median first call over the median later one. The last column is"
           " what that program left free in runs of 2 MiB or more, in 2 MiB"
           " pages.", ""]
    out += table(["target", "measured", "verdict"], results)
    out += [""] + table(
        ["shape", "MB", "tagtree parse first / later (ms)", "first ÷ later",
         "`tagtree_get_xml` first / later (ms)", "first ÷ later",
         "`tagtree_save_file` first / later (ms)", "first ÷ later",
         "pugixml save first / later (ms)", "tagtree first ÷ pugixml first",
         "free 2 MiB pages"], rows)
    return out



COUNTED = ["floor", "floor_ns", "parse_free", "parse_free_no_ns", "load_file", "load_file_no_ns",
           "get_xml", "iterate_depth", "iterate_width", "find_tags"]


def instructions_section(page):
    """callgrind's instruction counts of one call per operation and shape,
    with the parses over expat's floor of their mode."""
    entries = load_cold(page.args.instructions)
    if not entries:
        return []
    counts = {(e["shape"], e["operation"]): e.get("instructions") for e in entries}
    size = entries[0].get("size_mb", 1)
    ops = [op for op in COUNTED if any(k[1] == op for k in counts)]
    shapes = [s for s in SHAPES if any(k[0] == s for k in counts)]
    floors = {"parse_free": "floor_ns", "load_file": "floor_ns",
              "parse_free_no_ns": "floor", "load_file_no_ns": "floor"}
    rows = []
    for shape in shapes:
        row = [f"`{shape}`"]
        for op in ops:
            n = counts.get((shape, op))
            cell_text = "–" if n is None else f"{n / 1e6:.2f}"
            floor = counts.get((shape, floors.get(op)))
            if n is not None and floor:
                cell_text += f" ({n / floor:.2f})"
            row.append(cell_text)
        rows.append(row)
    return ["", f"## Instructions per call ({size} MB documents)", "",
            "Millions of instructions of one call, counted by callgrind after one"
            " call not counted (`tagtree_bench_count`), on the native paths: the"
            " library built with `TAGTREE_VALGRIND_CHECKS=OFF` (no checked arena"
            " paths under valgrind) and GLib's slices kept (`G_SLICE` set empty)."
            " In parentheses: over expat's floor of the same mode (`floor_ns` for"
            " the namespace-aware operations). The parses include the release of"
            " the tree.", ""] + table(["shape"] + [f"`{op}`" for op in ops], rows)


def growth_measures(page):
    """(op, shape, peer) → tagtree's growth over the peer's, 10 → 100 MB."""
    result = {}
    for shape in page.shapes:
        for op in OPERATIONS:
            if not op.startswith("tagtree.") or (shape, op) in QUADRATIC:
                continue
            for peer in GROWTH_PEERS:
                other = peer_op(op, peer)
                if other:
                    m = measure_growth_against(page.run, op, other, shape)
                    if m.value is not None:
                        result[(op, shape, peer)] = m
    return result


def growth_target_lines(page):
    label = (f"growth 10 → 100 MB ÷ each peer's growth on the same document ≤ {GROWTH_LIMIT:g},"
             " every operation and shape (the peers: pugixml, tinyxml2)")
    measures = growth_measures(page)
    if not measures:
        return table(["target", "measured", "verdict"], [[label, "not measured", "–"]])
    judged = {k: m for k, m in measures.items() if m.judgeable}
    over = {k: m for k, m in judged.items() if m.value > GROWTH_LIMIT}
    unjudged = len(measures) - len(judged)
    if judged:
        (op, shape, peer), worst = max(judged.items(), key=lambda kv: kv[1].value)
        measured = f"{worst.value:.2f} (largest: {op} on `{shape}` against {peer})"
    else:
        measured = "–"
    if over:
        verdict = f"**missed**: {len(over)} of {len(judged)} over"
    elif unjudged:
        verdict = f"met where judged; no verdict on {unjudged} (spread over {SPREAD_LIMIT})"
    else:
        verdict = "met"
    notes = []
    if unjudged:
        notes = [f"{unjudged} of {len(measures)} comparisons not judged: a row's spread is"
                 f" over {SPREAD_LIMIT} (see the growth section)"]
    return table(["target", "measured", "verdict"], [[label, measured, verdict]]) + (
        [""] + notes if notes else [])


def growth_section(page):
    if 10 not in page.sizes or 100 not in page.sizes:
        return []
    measures = growth_measures(page)
    rows = []
    for op in OPERATIONS:
        if not op.startswith("tagtree."):
            continue
        cells = []
        for shape in page.shapes:
            parts = [fmt_measure(measures[(op, shape, peer)]) if (op, shape, peer) in measures
                     else "–" for peer in GROWTH_PEERS]
            cells.append(" / ".join(parts) if any(p != "–" for p in parts) else "")
        if any(cells):
            rows.append([f"`{op}`"] + cells)
    return ["", "## Growth from 10 to 100 MB against the peers", "",
            "tagtree's growth (the time at 100 MB over the time at 10 MB) divided by the"
            " growth of pugixml's / tinyxml2's operation of the same kind on the same"
            " documents, taken as the ratio to the peer at 100 MB over the ratio at"
            " 10 MB, each side by side: 1 grows as the peer does, less is better."
            f" † marks a ratio whose rows or processes spread over {SPREAD_LIMIT}.",
            ""] + table(
        ["operation"] + [f"`{s}`" for s in page.shapes], rows)


def charts_section(page):
    charts = draw_charts(page)
    if not charts:
        return []
    return ["", "## Charts", ""] + [f"![{name}]({name})" for name in charts]


def notes_section(page):
    if not page.args.notes:
        return []
    with open(page.args.notes, encoding="utf-8") as f:
        return ["", f.read().rstrip()]


def shapes_section(page):
    out = []
    for shape in page.shapes:
        out += ["", f"## `{shape}`", ""]
        out += shape_table(page, shape)
    return out


def memory_section(page):
    if not page.memory:
        return []
    return [
        "", "## Memory held by a parsed document", "",
        "Heap bytes in use after the parse minus before, in a fresh process"
        " (glibc's count, chunk headers and GLib's list slices included; the"
        " caller's input string excluded). Peak growth is the rise of the peak"
        " resident size during the parse.", "",
    ] + memory_table(page.memory)


def cost_section(page):
    if not page.memory:
        return []
    return [
        "", "## Where the parse and release time goes", "",
        "A parsed document's records, list cells and strings come from its arena,"
        " a few large chunks, so a parse makes a few dozen malloc calls where"
        " tinyxml2 and libxml2 make one or more per node. The time a parse spends"
        " above expat's namespace-aware floor and the release time are shown per"
        " call for comparison with earlier runs. Calls counted in the memory run.", "",
    ] + cost_table(page)


def tool_page_section(page):
    if not page.tool:
        return []
    return [""] + tool_section(page.tool, page.args.command)


def footprint_page_section(page):
    lines = footprint_section(page.memory, page.mipsel)
    return [""] + lines if lines else []


def mipsel_page_section(page):
    if not page.mipsel:
        return []
    return [""] + mipsel_section(page.memory, page.mipsel, page.args.mipsel_command)


SECTIONS = [
    header_section,
    targets_section,
    summary_section,
    cold_section,
    instructions_section,
    growth_section,
    charts_section,
    notes_section,
    shapes_section,
    memory_section,
    cost_section,
    tool_page_section,
    footprint_page_section,
    mipsel_page_section,
]


# ---- pieces of the sections -----------------------------------------------

def cell(run, op, shape, size):
    message = run.errors.get((op, shape, size))
    if message:
        return message.split(":")[0]
    t = run.time(op, shape, size)
    if t is None:
        return "–"
    spread = run.spread(op, shape, size)
    return fmt_time(t) + (f" ({spread:.2f})" if spread else "")


def throughput(run, op, shape, size):
    seconds = run.time(op, shape, size)
    doc = run.doc_bytes.get((shape, size))
    if not seconds or not doc:
        return "–"
    return f"{doc / seconds / 1e6:.0f}"


def shape_table(page, shape):
    run, sizes, size = page.run, page.sizes, page.size
    has_growth = 10 in sizes and 100 in sizes
    header = (["operation"] + [f"{s} MB (ms)" for s in sizes] + [f"{size} MB MB/s"]
              + (["growth 10→100"] if has_growth else [])
              + ["× expat floor"] + [f"× {peer}" for peer in PEER_LIBS])
    rows, notes = [], {}
    for op in OPERATIONS:
        if not any((op, shape, s) in run.samples or (op, shape, s) in run.errors
                   for s in sizes):
            continue
        row = [f"`{op}`"]
        for s in sizes:
            row.append(cell(run, op, shape, s))
            message = run.errors.get((op, shape, s))
            if message:
                notes.setdefault(message, []).append(f"{op} at {s} MB")
        row.append(throughput(run, op, shape, size))
        if has_growth:
            row.append(fmt_measure(measure_growth(run, op, shape)))
        floor = FLOOR.get(op)
        row.append(fmt_measure(measure_ratio(run, op, floor, shape, size)) if floor else "")
        for peer in PEER_LIBS:
            other = peer_op(op, peer) if op.startswith("tagtree.") else None
            row.append(fmt_measure(measure_ratio(run, op, other, shape, size)) if other else "")
        rows.append(row)
    lines = table(header, rows)
    for message, where in notes.items():
        lines += ["", f"- {message}: {', '.join(where)}"]
    return lines


def load_memory(path):
    rows = {}
    if not path:
        return rows
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if line:
                entry = json.loads(line)
                rows[(entry["library"], entry["shape"], entry["size_mb"])] = entry
    return rows


def draw_charts(page):
    """SVG charts of the run; returns the file names written (none without
    matplotlib)."""
    try:
        import matplotlib
        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("make_table: python3-matplotlib is missing, no charts drawn", file=sys.stderr)
        return []
    run, memory, sizes, size, shapes = page.run, page.memory, page.sizes, page.size, page.shapes
    plt.rcParams["svg.hashsalt"] = "tagtree"  # the same run draws the same file
    plt.rcParams["svg.fonttype"] = "none"
    written = []

    def save(fig, name):
        fig.tight_layout()
        fig.savefig(os.path.join(page.folder, page.prefix + name), metadata={"Date": None})
        plt.close(fig)
        written.append(page.prefix + name)

    def bars(ax, series, labels):
        width = 0.8 / len(series)
        for i, (label, values) in enumerate(series):
            xs = [x + (i - (len(series) - 1) / 2) * width for x in range(len(labels))]
            ax.bar(xs, [v if v is not None else 0 for v in values], width, label=label)
        ax.set_xticks(range(len(labels)), labels)

    def ratio(op, other, shape):
        return measure_ratio(run, op, other, shape, size).value

    parse_free = [
        ("tagtree (namespace-aware)", "tagtree.parse_free", "expat.floor_ns"),
        ("tagtree (plain)", "tagtree.parse_free_no_ns", "expat.floor"),
    ] + [(peer, f"{peer}.parse_free", "expat.floor") for peer in PEER_LIBS]
    fig, ax = plt.subplots(figsize=(9, 4))
    bars(ax, [(label, [ratio(op, floor, s) for s in shapes])
              for label, op, floor in parse_free], shapes)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.set_ylabel("× expat's floor (same mode)")
    ax.set_title(f"Parse and free, {size} MB documents")
    ax.legend(fontsize="small", ncol=3)
    save(fig, "parse-free.svg")

    if memory:
        fig, ax = plt.subplots(figsize=(9, 4))
        libs = ["tagtree", "tagtree_no_ns"] + PEER_LIBS
        series = []
        for lib in libs:
            values = []
            for s in shapes:
                entry = memory.get((lib, s, size))
                values.append(entry["held_bytes"] / 1e6 if entry and "held_bytes" in entry
                              else None)
            series.append((lib, values))
        bars(ax, series, shapes)
        ax.set_ylabel("MB held")
        ax.set_title(f"Memory held by one parsed {size} MB document")
        ax.legend(fontsize="small", ncol=3)
        save(fig, "memory.svg")

    if len(sizes) > 1:
        ops = ["tagtree.parse_free", "tagtree.free", "tagtree.get_xml", "tagtree.find_tags",
               "tagtree.iterate_depth", "tagtree.iterate_width"]
        columns = 3
        rows_count = (len(shapes) + columns - 1) // columns
        fig, axes = plt.subplots(rows_count, columns, figsize=(11, 3.2 * rows_count),
                                 squeeze=False)
        for index, shape in enumerate(shapes):
            ax = axes[index // columns][index % columns]
            for op in ops:
                points = [(s, run.time(op, shape, s)) for s in sizes]
                points = [(s, t * 1e3 / s) for s, t in points if t]
                if points:
                    ax.plot([p[0] for p in points], [p[1] for p in points], marker="o",
                            label=op.split(".", 1)[1])
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.set_xticks(sizes, [f"{s} MB" for s in sizes])
            ax.set_title(shape)
            ax.set_ylabel("ms per MB")
        for index in range(len(shapes), rows_count * columns):
            axes[index // columns][index % columns].axis("off")
        axes[0][0].legend(fontsize="x-small")
        fig.suptitle("Growth with the document size: flat is linear")
        save(fig, "growth.svg")
    return written


def memory_table(memory):
    libs = ["tagtree", "tagtree_no_ns", "libxml2", "pugixml", "tinyxml2"]
    header = ["document", "size (MB)"] + [f"{lib} (MB)" for lib in libs] + [
        "tagtree / tinyxml2", "tagtree / libxml2", "tagtree / pugixml",
        "tagtree peak growth (MB)"]
    rows = []
    docs = sorted({(shape, size) for (_, shape, size) in memory},
                  key=lambda d: (d[1], SHAPES.index(d[0]) if d[0] in SHAPES else 99))
    for shape, size in docs:
        entries = {lib: memory.get((lib, shape, size)) for lib in libs}
        first = next(e for e in entries.values() if e)
        row = [shape, f"{first['doc_bytes'] / 1e6:.1f}"]
        for lib in libs:
            e = entries[lib]
            if not e:
                row.append("–")
            elif "error" in e:
                row.append(e["error"])
            else:
                row.append(f"{e['held_bytes'] / 1e6:.1f}")
        mine = entries["tagtree"]
        for peer in ("tinyxml2", "libxml2", "pugixml"):
            other = entries[peer]
            if mine and other and "held_bytes" in mine and other.get("held_bytes"):
                row.append(f"{mine['held_bytes'] / other['held_bytes']:.2f}")
            else:
                row.append("–")
        peak = mine.get("peak_rss_growth") if mine else None
        row.append(f"{peak / 1e6:.1f}" if peak is not None else "–")
        rows.append(row)
    return table(header, rows)


def check(results, label, values, limit, less_than=False, show_all=True):
    """Adds a row of a target measured once per document (memory, which has
    no spread to judge); values are (value, where) pairs, judged by the
    worst."""
    values = [(v, where) for v, where in values if v is not None]
    if not values:
        results.append((label, "not measured", "–"))
        return
    value, where = max(values)
    ok = value < limit if less_than else value <= limit
    if show_all:
        measured = ", ".join(f"{w} {v:.2f}" for v, w in values)
    else:
        over = sum(1 for v, _ in values if not (v < limit if less_than else v <= limit))
        measured = f"{value:.2f} ({where})"
        if over > 1:
            measured += f"; {over} of {len(values)} over"
    results.append((label, measured, "met" if ok else "**missed**"))


FOOTPRINT_TITLE = "## Memory needed to read a document"
MIB = 1024 * 1024
# The readers compared, for a document in a string and in a file.
READERS = {
    "string": [("tagtree", "tagtree_parse_string"), ("tagtree_no_ns", "tagtree_parse_string_no_ns"),
               ("pugixml", "pugixml load_buffer"), ("tinyxml2", "tinyxml2 Parse"),
               ("libxml2", "libxml2 xmlReadMemory")],
    "file": [("tagtree_load_file", "tagtree_load_file"),
             ("tagtree_load_file_no_ns", "tagtree_load_file_no_ns"),
             ("pugixml_file", "pugixml load_file"), ("tinyxml2_file", "tinyxml2 LoadFile"),
             ("libxml2_file", "libxml2 xmlReadFile")],
}


def footprint_peak(entry, resident=True):
    """The peak of a read above what was in use before it: the heap's, or the
    resident size's where that is higher (untouched heap pages count only in
    the first)."""
    if not entry or "heap_peak_bytes" not in entry:
        return None
    peak = entry["heap_peak_bytes"]
    if resident and entry.get("peak_rss_growth") is not None:
        peak = max(peak, entry["peak_rss_growth"])
    return peak


def footprint_targets(memory, mipsel):
    """(label, measured, verdict) rows: the read's peak beyond what it keeps."""
    rows = []
    for source, lib, allowance, label in (
            ("string", "tagtree", 0, "`tagtree_parse_string`: peak ≤ held + 1 MiB beyond the"
             " caller's string"),
            ("file", "tagtree_load_file", 1, "`tagtree_load_file`: peak ≤ held + file size"
             " + 1 MiB")):
        for bits, entries, resident in (("64-bit", memory, True), ("32-bit", mipsel, False)):
            values = []
            for (name, shape, size), entry in sorted(entries.items()):
                if name not in (lib, lib + "_no_ns") or "error" in entry:
                    continue
                peak = footprint_peak(entry, resident)
                if peak is None:
                    continue
                beyond = peak - entry["held_bytes"] - allowance * entry["doc_bytes"]
                values.append((beyond / MIB, f"{name} on {shape} {size} MB"))
            if entries:
                check(rows, f"{label} ({bits}; MiB beyond, largest shown)", values, 1.0,
                      show_all=False)
    return rows


def footprint_tables(entries, resident):
    """One table per source: each reader's peak, tagtree's held memory and
    what its peak needs beyond that."""
    lines = []
    for source, readers in READERS.items():
        title = "From a string" if source == "string" else "From a file"
        extra = "held" if source == "string" else "held − file"
        header = ["document", "size (MB)", "tagtree held (MB)"] + [
            f"{label} peak (MB)" for _, label in readers] + [
            f"tagtree peak − {extra} (MiB)", "expat's own peak (MiB)"]
        lines += ["", f"{title}:", "", "| " + " | ".join(header) + " |",
                  "|" + "---|" * len(header)]
        docs = sorted({(shape, size) for (lib, shape, size) in entries
                       if lib == readers[0][0]},
                      key=lambda d: (d[1], SHAPES.index(d[0]) if d[0] in SHAPES else 99))
        for shape, size in docs:
            mine = entries.get((readers[0][0], shape, size))
            row = [shape, f"{mine['doc_bytes'] / 1e6:.1f}",
                   f"{mine['held_bytes'] / 1e6:.1f}" if "held_bytes" in mine else "–"]
            for lib, _ in readers:
                e = entries.get((lib, shape, size))
                peak = footprint_peak(e, resident)
                row.append(e["error"] if e and "error" in e else
                           f"{peak / 1e6:.1f}" if peak is not None else "–")
            peak = footprint_peak(mine, resident)
            if peak is not None and "held_bytes" in mine:
                beyond = peak - mine["held_bytes"]
                if source == "file":
                    beyond -= mine["doc_bytes"]
                row.append(f"{beyond / MIB:.2f}")
            else:
                row.append("–")
            floor = footprint_peak(entries.get(("expat", shape, size)), False)
            row.append(f"{floor / MIB:.2f}" if floor is not None else "–")
            lines.append("| " + " | ".join(row) + " |")
    return lines


def footprint_section(memory, mipsel):
    """The peak memory of reading, beside the peers, as lines of the table file."""
    if not any("heap_peak_bytes" in entry for entry in memory.values()):
        return []
    lines = [
        FOOTPRINT_TITLE, "",
        "What a read needs at its highest, above what was in use before it, beside"
        " what the tree keeps afterwards (one fresh process per reader and document):"
        " the heap's peak (every allocation's usable size counted as it happens) or,"
        " on x86-64, the peak resident size's growth where that is higher. A string"
        " is the caller's and counts for nobody; a file is written first, and its"
        " bytes in the page cache count for nobody either. expat's own peak is"
        " expat with empty handlers fed pieces of 64 KiB: its tables and its stack"
        " of open elements, which every expat-based reader needs on top of its"
        " tree (on `deep`, about 130 bytes per open element).", "",
        "| target | measured | verdict |", "|---|---|---|",
    ]
    for label, value, verdict in footprint_targets(memory, mipsel):
        lines.append(f"| {label} | {value} | {verdict} |")
    lines += ["", "### x86-64"]
    lines += footprint_tables(memory, True)
    if mipsel:
        lines += ["", "### 32-bit MIPS (under qemu, heap only)"]
        lines += footprint_tables(mipsel, False)
    return lines


MIPSEL_TITLE = "## Memory held on 32-bit MIPS"


def mipsel_section(memory, mipsel, command):
    """The 32-bit figures beside the 64-bit ones, as lines of the table file."""
    libs = ["tagtree", "tagtree_no_ns", "libxml2", "pugixml", "tinyxml2"]
    lines = [
        MIPSEL_TITLE, "",
        f"Measured by `{command}`: the same program and documents, cross-built for"
        " 32-bit little-endian MIPS (o32, Debian's mipsel packages of the peers) and"
        " run under qemu's user-mode emulator; heap bytes in use after the parse minus"
        " before, counted by the emulated program's own glibc. Each cell is 64-bit /"
        " 32-bit MB. Times and resident sizes under emulation mean nothing and are"
        " not shown. Documents of 100 MB are left out: the tree of the deep one does"
        " not fit in the address space of a 32-bit process.", "",
    ]
    header = ["document", "size (MB)"] + [f"{lib} (MB)" for lib in libs] + [
        "tagtree 32 / 64-bit", "tagtree / tinyxml2 (32-bit)", "tagtree / libxml2 (32-bit)"]

    def held(entries, lib, shape, size):
        e = entries.get((lib, shape, size))
        return e.get("held_bytes") if e else None

    def shown(entries, lib, shape, size):
        e = entries.get((lib, shape, size))
        if not e:
            return "–"
        return e["error"] if "error" in e else f"{e['held_bytes'] / 1e6:.1f}"

    def ratio(a, b):
        return f"{a / b:.2f}" if a is not None and b else "–"

    rows = []
    docs = sorted({(shape, size) for (_, shape, size) in mipsel},
                  key=lambda d: (d[1], SHAPES.index(d[0]) if d[0] in SHAPES else 99))
    for shape, size in docs:
        first = next(e for (lib, sh, sz), e in mipsel.items() if (sh, sz) == (shape, size))
        row = [shape, f"{first['doc_bytes'] / 1e6:.1f}"]
        for lib in libs:
            row.append(f"{shown(memory, lib, shape, size)} / {shown(mipsel, lib, shape, size)}")
        mine = held(mipsel, "tagtree", shape, size)
        row.append(ratio(mine, held(memory, "tagtree", shape, size)))
        row.append(ratio(mine, held(mipsel, "tinyxml2", shape, size)))
        row.append(ratio(mine, held(mipsel, "libxml2", shape, size)))
        rows.append(row)
    return lines + table(header, rows)


TOOL_TITLE = "## Memory of the tagtree tool"
TOOL_COMMANDS = [("check", "check"), ("get-value", "get (value)"),
                 ("get-attribute", "get (attribute)"), ("set", "set")]


def load_tool_memory(path):
    """(shape, size) -> {command: entry} of a tool memory run."""
    entries = {}
    if not path:
        return entries
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip():
                e = json.loads(line)
                entries.setdefault((e["shape"], e["size_mb"]), {})[e["command"]] = e
    return entries


def tool_section(tool, command):
    """The tool's peak resident size for check, get and set, beside the tree
    the library holds for the same document, as lines of the table file."""
    mib = 1024 * 1024
    lines = [
        TOOL_TITLE, "",
        f"Measured by `{command}`: the tool (`build-bench/tools/tagtree`, Release) run once"
        " per command and document, its peak resident size as GNU time reports it"
        " (everything the process touched: the program, its libraries, the document"
        " and the tree). `check` reads the file; `get` prints the first element's value"
        " or attribute; `set` edits one attribute of it in place and saves. The tree is"
        " what the library holds for the document (`tagtree_bench_memory`); the base is"
        " the peak of `tagtree --version`, what the program and its libraries take before"
        " any document, which the columns of multiples leave out (at 1 MB they mean"
        " little: the base and the tree's reserved but untouched pages outweigh the"
        " document). Targets: `check` ≤ 8 MiB on 100 MB, `set` ≤ tree + 3 × the file.", "",
    ]
    header = ["document", "size (MB)", "tree (MiB)"] + [f"{label} (MiB)" for _, label in
                                                          TOOL_COMMANDS] + [
        "set − base − tree (× file)", "get − base − tree (× file)", "verdict"]
    bases = {e.get("base_kb") for d in tool.values() for e in d.values() if e.get("base_kb")}
    if bases:
        lines += [f"Base: {max(bases) / 1024:.1f} MiB.", ""]
    lines += ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    docs = sorted(tool, key=lambda d: (d[1], SHAPES.index(d[0]) if d[0] in SHAPES else 99))
    for shape, size in docs:
        entries = tool[(shape, size)]
        first = next(iter(entries.values()))
        file_bytes = first["doc_bytes"]
        held = first["library"].get("held_bytes")
        base = first.get("base_kb", 0) * 1024
        row = [shape, f"{file_bytes / 1e6:.1f}", f"{held / mib:.1f}" if held else "–"]
        peaks = {}
        for name, _ in TOOL_COMMANDS:
            e = entries.get(name)
            kb = e.get("peak_kb") if e else None
            peaks[name] = kb * 1024 if kb is not None else None
            row.append(f"{peaks[name] / mib:.1f}" if kb is not None else "failed")

        def over_tree(name):
            if peaks.get(name) is None or not held:
                return "–"
            return f"{(peaks[name] - base - held) / file_bytes:.2f}"
        row += [over_tree("set"), over_tree("get-value")]
        verdicts = []
        if size >= 100 and peaks.get("check") is not None:
            verdicts.append("check met" if peaks["check"] <= 8 * mib else "**check missed**")
        if peaks.get("set") is not None and held:
            verdicts.append("set met" if peaks["set"] - base <= held + 3 * file_bytes
                            else "**set missed**")
        row.append(", ".join(verdicts) or "–")
        lines.append("| " + " | ".join(row) + " |")
    return lines


def replace_section(path, title, section):
    """Puts a section into a table file, in place of the old one of that
    title or before the section on where the time goes."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().rstrip("\n").split("\n")
    except FileNotFoundError:
        lines = []
    if not lines:
        lines = section
    elif title in lines:
        start = lines.index(title)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")),
                   len(lines))
        lines[start:end] = section + ([""] if end < len(lines) else [])
    else:
        at = next((i for i, line in enumerate(lines) if line.startswith("## Where")), None)
        if at is None:
            lines += [""] + section
        else:
            lines[at:at] = section + [""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def cost_table(page):
    """Where parse and release time goes: the malloc calls a parse makes
    against the time it spends above expat's floor."""
    run, memory, size = page.run, page.memory, page.size
    header = ["document", "malloc calls (tagtree)", "parse − floor (ms)", "per call (ns)",
              "free (ms)", "free per call (ns)", "tinyxml2 calls", "pugixml calls",
              "libxml2 calls"]
    rows = []
    for shape in SHAPES:
        mine = memory.get(("tagtree", shape, size))
        parse = run.time("tagtree.parse", shape, size)
        floor = run.time("expat.floor_ns", shape, size)
        free = run.time("tagtree.free", shape, size)
        if not mine or "allocations" not in mine or parse is None or floor is None:
            continue
        calls = mine["allocations"]
        row = [f"{shape} {size} MB", f"{calls:,}", fmt_time(parse - floor),
               f"{(parse - floor) / calls * 1e9:.0f}" if calls else "–",
               fmt_time(free), f"{free / calls * 1e9:.0f}" if calls and free else "–"]
        for peer in ("tinyxml2", "pugixml", "libxml2"):
            other = memory.get((peer, shape, size))
            row.append(f"{other['allocations']:,}" if other and "allocations" in other else
                       (other.get("error", "–") if other else "–"))
        rows.append(row)
    return table(header, rows)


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
