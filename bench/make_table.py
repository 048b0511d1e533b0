#!/usr/bin/env python3
"""Turns one benchmark run into docs/performance.md.

    make_table.py --times RUN.json... --memory MEMORY.jsonl
                  [--memory-mipsel MIPSEL.jsonl] --out FILE.md
    make_table.py --memory MEMORY.jsonl --memory-mipsel MIPSEL.jsonl --into FILE.md

RUN.json are Google Benchmark's JSON outputs of tagtree_bench; MEMORY.jsonl
holds one object per line from tagtree_bench_memory, MIPSEL.jsonl the same
from its 32-bit MIPS build run under qemu. --into rewrites only the 32-bit
section of an existing table. Exits 1 when a
benchmark failed for any reason other than a peer refusing the document or
an output too large to write, so a broken benchmark cannot pass unnoticed.
"""

import argparse
import json
import statistics
import sys

SHAPES = ["wide", "deep", "text", "attrs", "ns", "mixed"]
TARGET_SHAPES = ["mixed", "wide", "attrs"]
TARGET_SIZE = 10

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
    "pugixml.parse", "pugixml.parse_free", "pugixml.save",
    "pugixml.iterate_depth", "pugixml.find_tags", "pugixml.find_tags_with_attribute",
    "tinyxml2.parse", "tinyxml2.parse_free", "tinyxml2.print",
]

# What each operation is held against: expat's floor for its mode, and the
# peers' matching operation.
FLOOR = {
    "tagtree.parse": "expat.floor_ns", "tagtree.parse_free": "expat.floor_ns",
    "tagtree.load_file": "expat.floor_ns",
    "tagtree.parse_no_ns": "expat.floor", "tagtree.parse_free_no_ns": "expat.floor",
    "tagtree.load_file_no_ns": "expat.floor",
    "libxml2.parse": "expat.floor", "libxml2.parse_free": "expat.floor",
    "pugixml.parse": "expat.floor", "pugixml.parse_free": "expat.floor",
    "tinyxml2.parse": "expat.floor", "tinyxml2.parse_free": "expat.floor",
}
PARSE_PEERS = {p: f"{p}.parse" for p in ("libxml2", "pugixml", "tinyxml2")}
PARSE_FREE_PEERS = {p: f"{p}.parse_free" for p in ("libxml2", "pugixml", "tinyxml2")}
WRITE_PEERS = {"libxml2": "libxml2.dump", "pugixml": "pugixml.save", "tinyxml2": "tinyxml2.print"}
PEERS = {
    "tagtree.parse": PARSE_PEERS, "tagtree.parse_no_ns": PARSE_PEERS,
    "tagtree.load_file": PARSE_PEERS, "tagtree.load_file_no_ns": PARSE_PEERS,
    "tagtree.parse_free": PARSE_FREE_PEERS, "tagtree.parse_free_no_ns": PARSE_FREE_PEERS,
    "tagtree.get_xml": WRITE_PEERS, "tagtree.get_xml_escape_newline": WRITE_PEERS,
    "tagtree.save_file": WRITE_PEERS,
    "tagtree.iterate_depth": {"pugixml": "pugixml.iterate_depth"},
    "tagtree.find_tags": {"pugixml": "pugixml.find_tags"},
    "tagtree.find_tags_with_attribute": {"pugixml": "pugixml.find_tags_with_attribute"},
}
# Indented output of a deep chain grows with the square of its depth.
QUADRATIC = {("deep", op) for op in ("tagtree.get_xml", "tagtree.get_xml_escape_newline",
                                      "tagtree.save_file", "libxml2.dump", "pugixml.save",
                                      "tinyxml2.print")}
UNIT_SECONDS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


class Run:
    """The medians of one benchmark run, by (operation, shape, size)."""

    def __init__(self, data):
        self.context = data.get("context", {})
        medians = {}
        self.doc_bytes = {}
        self.errors = {}
        for entry in data.get("benchmarks", []):
            parts = entry.get("run_name", entry["name"]).split("/")
            key = (parts[0], parts[1], int(parts[2]))
            if entry.get("error_occurred"):
                self.errors[key] = entry.get("error_message", "failed")
                continue
            if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") != "median":
                continue
            seconds = entry["real_time"] * UNIT_SECONDS[entry.get("time_unit", "ns")]
            medians.setdefault(key, []).append(seconds)
            if "doc_bytes" in entry:
                self.doc_bytes[(key[1], key[2])] = entry["doc_bytes"]
        # A benchmark run in several passes gets the median of its passes.
        self.median = {key: statistics.median(values) for key, values in medians.items()}

    def sizes(self):
        return sorted({key[2] for key in list(self.median) + list(self.errors)})

    def time(self, op, shape, size):
        return self.median.get((op, shape, size))

    def ratio(self, op, other, shape, size):
        a, b = self.time(op, shape, size), self.time(other, shape, size)
        return a / b if a is not None and b else None

    def growth(self, op, shape, small, large):
        a, b = self.time(op, shape, large), self.time(op, shape, small)
        return a / b if a is not None and b else None

    def failures(self):
        return {k: m for k, m in self.errors.items()
                if not (m.startswith("refused") or m.startswith("skipped"))}


def fmt_time(seconds):
    if seconds is None:
        return "–"
    ms = seconds * 1e3
    return f"{ms:.3g}" if ms < 100 else f"{ms:.0f}"


def fmt_ratio(value):
    return "–" if value is None else f"{value:.2f}"


def cell(run, op, shape, size):
    message = run.errors.get((op, shape, size))
    if message:
        return message.split(":")[0]
    return fmt_time(run.time(op, shape, size))


def throughput(run, op, shape, size):
    seconds = run.time(op, shape, size)
    doc = run.doc_bytes.get((shape, size))
    if not seconds or not doc:
        return "–"
    return f"{doc / seconds / 1e6:.0f}"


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


def check(results, label, values, limit, less_than=False, show_all=True):
    """Adds a target row; values are (value, where) pairs, judged by the worst."""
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


def targets(run, memory, sizes):
    """Rows of the targets table: (target, measured values, verdict)."""
    rows = []
    size = TARGET_SIZE if TARGET_SIZE in sizes else max(sizes)

    def ratios(op, other):
        return [(run.ratio(op, other, s, size), s) for s in TARGET_SHAPES]

    check(rows, "parse+free (namespace-aware) / expat floor ≤ 1.6",
          ratios("tagtree.parse_free", "expat.floor_ns"), 1.6)
    check(rows, "parse+free (plain) / expat floor ≤ 1.6",
          ratios("tagtree.parse_free_no_ns", "expat.floor"), 1.6)
    check(rows, "parse (namespace-aware) / expat floor ≤ 1.4",
          ratios("tagtree.parse", "expat.floor_ns"), 1.4)
    check(rows, "parse (plain) / expat floor ≤ 1.4",
          ratios("tagtree.parse_no_ns", "expat.floor"), 1.4)
    check(rows, "parse+free (namespace-aware) / libxml2 parse+free < 1",
          ratios("tagtree.parse_free", "libxml2.parse_free"), 1.0, less_than=True)
    check(rows, "parse+free (plain) / libxml2 parse+free < 1",
          ratios("tagtree.parse_free_no_ns", "libxml2.parse_free"), 1.0, less_than=True)
    check(rows, "parse (namespace-aware) / libxml2 parse < 1",
          ratios("tagtree.parse", "libxml2.parse"), 1.0, less_than=True)
    check(rows, "parse (plain) / libxml2 parse < 1",
          ratios("tagtree.parse_no_ns", "libxml2.parse"), 1.0, less_than=True)
    check(rows, "serialize / libxml2 indented dump < 1",
          ratios("tagtree.get_xml", "libxml2.dump"), 1.0, less_than=True)
    check(rows, "serialize (escaped line feeds) / libxml2 indented dump < 1",
          ratios("tagtree.get_xml_escape_newline", "libxml2.dump"), 1.0, less_than=True)
    check(rows, "serialize / pugixml indented save ≤ 1.2",
          ratios("tagtree.get_xml", "pugixml.save"), 1.2)
    check(rows, "serialize (escaped line feeds) / pugixml indented save ≤ 1.2",
          ratios("tagtree.get_xml_escape_newline", "pugixml.save"), 1.2)
    check(rows, "free / parse (namespace-aware) ≤ 0.25",
          ratios("tagtree.free", "tagtree.parse"), 0.25)

    if 10 in sizes and 100 in sizes:
        growths = []
        for shape in SHAPES:
            for op in OPERATIONS:
                if (shape, op) in QUADRATIC or not op.startswith("tagtree."):
                    continue
                growths.append((run.growth(op, shape, 10, 100), f"{op} on {shape}"))
        check(rows, "growth 10 MB → 100 MB ≤ 11, every shape and tagtree operation"
                    " (largest shown)", growths, 11, show_all=False)

    def memory_ratios(peer):
        values = []
        for (lib, shape, size_mb), entry in sorted(memory.items()):
            if lib not in ("tagtree", "tagtree_no_ns") or "held_bytes" not in entry:
                continue
            other = memory.get((peer, shape, size_mb))
            if other and other.get("held_bytes"):
                values.append((entry["held_bytes"] / other["held_bytes"],
                               f"{lib} on {shape} {size_mb} MB"))
        return values

    check(rows, "memory held / tinyxml2's ≤ 1.2, every document tinyxml2 accepts"
                " (largest shown)", memory_ratios("tinyxml2"), 1.2, show_all=False)
    check(rows, "memory held / libxml2's < 1, every document libxml2 accepts"
                " (largest shown)", memory_ratios("libxml2"), 1.0, less_than=True,
          show_all=False)
    return rows


ARENA_SHAPES = ["mixed", "wide", "attrs", "ns", "text"]
MEMORY_SHAPES = ["mixed", "wide", "attrs", "ns"]
PEER_LIBS = ["libxml2", "pugixml", "tinyxml2"]


def arena_targets(run, memory, sizes):
    """Rows of the parsed-document layout's targets, at 10 MB."""
    rows = []
    size = TARGET_SIZE if TARGET_SIZE in sizes else max(sizes)

    def ratios(op, other, shapes=ARENA_SHAPES):
        return [(run.ratio(op, other, s, size), s) for s in shapes]

    for mode, suffix, floor in (("namespace-aware", "", "expat.floor_ns"),
                                ("plain", "_no_ns", "expat.floor")):
        check(rows, f"parse+free ({mode}) / expat floor ≤ 1.3",
              ratios(f"tagtree.parse_free{suffix}", floor), 1.3)
        check(rows, f"parse ({mode}) / expat floor ≤ 1.2",
              ratios(f"tagtree.parse{suffix}", floor), 1.2)
    check(rows, "free / parse (namespace-aware) ≤ 0.05",
          ratios("tagtree.free", "tagtree.parse"), 0.05)

    def held(lib, shape):
        entry = memory.get((lib, shape, size))
        return entry.get("held_bytes") if entry else None

    for shapes, limit in ((MEMORY_SHAPES, 0.8), (["text"], 1.0)):
        values = []
        for lib in ("tagtree", "tagtree_no_ns"):
            for shape in shapes:
                mine, other = held(lib, shape), held("tinyxml2", shape)
                if mine and other:
                    values.append((mine / other, f"{lib} on {shape}"))
        check(rows, f"memory held / tinyxml2's ≤ {limit} ({', '.join(shapes)})", values, limit)
    check(rows, "serialize / pugixml indented save ≤ 1, every shape written",
          ratios("tagtree.get_xml", "pugixml.save", SHAPES), 1.0)
    check(rows, "serialize (escaped line feeds) / pugixml indented save ≤ 1, every shape"
                " written", ratios("tagtree.get_xml_escape_newline", "pugixml.save", SHAPES), 1.0)
    return rows


def draw_charts(run, memory, sizes, folder, prefix):
    """SVG charts of the run; returns the file names written (none without
    matplotlib)."""
    try:
        import matplotlib
        matplotlib.use("svg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("make_table: python3-matplotlib is missing, no charts drawn", file=sys.stderr)
        return []
    import os
    plt.rcParams["svg.hashsalt"] = "tagtree"  # the same run draws the same file
    plt.rcParams["svg.fonttype"] = "none"
    size = TARGET_SIZE if TARGET_SIZE in sizes else max(sizes)
    shapes = [s for s in SHAPES if any(k[1] == s for k in run.median)]
    written = []

    def save(fig, name):
        fig.tight_layout()
        fig.savefig(os.path.join(folder, prefix + name), metadata={"Date": None})
        plt.close(fig)
        written.append(prefix + name)

    def bars(ax, series, labels):
        width = 0.8 / len(series)
        for i, (label, values) in enumerate(series):
            xs = [x + (i - (len(series) - 1) / 2) * width for x in range(len(labels))]
            ax.bar(xs, [v if v is not None else 0 for v in values], width, label=label)
        ax.set_xticks(range(len(labels)), labels)

    parse_free = [
        ("tagtree (namespace-aware)", "tagtree.parse_free", "expat.floor_ns"),
        ("tagtree (plain)", "tagtree.parse_free_no_ns", "expat.floor"),
    ] + [(peer, f"{peer}.parse_free", "expat.floor") for peer in PEER_LIBS]
    fig, ax = plt.subplots(figsize=(9, 4))
    bars(ax, [(label, [run.ratio(op, floor, s, size) for s in shapes])
              for label, op, floor in parse_free], shapes)
    ax.axhline(1.0, color="black", linewidth=0.8)
    ax.axhline(1.3, color="gray", linestyle="--", linewidth=0.8, label="target 1.3")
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


def shape_table(run, shape, sizes):
    size = TARGET_SIZE if TARGET_SIZE in sizes else max(sizes)
    header = ["operation"] + [f"{s} MB (ms)" for s in sizes] + [
        f"{size} MB MB/s", "growth 10→100", "× expat floor", "× libxml2", "× pugixml",
        "× tinyxml2"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    notes = {}
    for op in OPERATIONS:
        row = [f"`{op}`"]
        for s in sizes:
            row.append(cell(run, op, shape, s))
            message = run.errors.get((op, shape, s))
            if message:
                notes.setdefault(message, []).append(f"{op} at {s} MB")
        row.append(throughput(run, op, shape, size))
        growth = run.growth(op, shape, 10, 100) if 10 in sizes and 100 in sizes else None
        row.append(fmt_ratio(growth))
        floor = FLOOR.get(op)
        row.append(fmt_ratio(run.ratio(op, floor, shape, size)) if floor else "")
        for peer in ("libxml2", "pugixml", "tinyxml2"):
            other = PEERS.get(op, {}).get(peer)
            row.append(fmt_ratio(run.ratio(op, other, shape, size)) if other else "")
        lines.append("| " + " | ".join(row) + " |")
    for message, where in notes.items():
        lines.append("")
        lines.append(f"- {message}: {', '.join(where)}")
    return lines


def memory_table(memory):
    libs = ["tagtree", "tagtree_no_ns", "libxml2", "pugixml", "tinyxml2"]
    header = ["document", "size (MB)"] + [f"{lib} (MB)" for lib in libs] + [
        "tagtree / tinyxml2", "tagtree / libxml2", "tagtree / pugixml",
        "tagtree peak growth (MB)"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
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
        lines.append("| " + " | ".join(row) + " |")
    return lines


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
    lines += ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]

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
        lines.append("| " + " | ".join(row) + " |")
    return lines


def replace_mipsel_section(path, section):
    """Puts the 32-bit section into a table file, in place of the old one or
    before the section on where the time goes (a new file holds it alone)."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().rstrip("\n").split("\n")
    except FileNotFoundError:
        lines = []
    if not lines:
        lines = section
    elif MIPSEL_TITLE in lines:
        start = lines.index(MIPSEL_TITLE)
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


def cost_table(run, memory, sizes):
    """Where parse and release time goes: the malloc calls a parse makes
    against the time it spends above expat's floor."""
    size = TARGET_SIZE if TARGET_SIZE in sizes else max(sizes)
    header = ["document", "malloc calls (tagtree)", "parse − floor (ms)", "per call (ns)",
              "free (ms)", "free per call (ns)", "tinyxml2 calls", "pugixml calls",
              "libxml2 calls"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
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
        lines.append("| " + " | ".join(row) + " |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--times", nargs="+", help="one or more JSON outputs of one run")
    parser.add_argument("--memory")
    parser.add_argument("--memory-mipsel")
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
        replace_mipsel_section(args.into, mipsel_section(memory, mipsel, args.mipsel_command))
        return report_memory_failures(memory, mipsel, {})
    if not args.times or not args.out:
        parser.error("--times and --out are needed unless --into is given")

    merged = {"benchmarks": []}
    for path in args.times:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        merged.setdefault("context", data.get("context", {}))
        merged["benchmarks"] += data.get("benchmarks", [])
    run = Run(merged)
    sizes = run.sizes()
    if not sizes:
        print("make_table: the run holds no benchmark", file=sys.stderr)
        return 1

    ctx = run.context
    caches = ", ".join(f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
                       for c in ctx.get("caches", []) if c.get("type") != "Instruction")
    load = f"{ctx['load_avg'][0]:.1f}" if ctx.get("load_avg") else "unknown"
    out = [
        "# Performance",
        "",
        f"Generated by `{args.command}` from one run on {ctx.get('date', 'an unknown date')}"
        f" ({ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz,"
        f" load average {load} at the start;"
        f" caches: {caches or 'unknown'}; libtagtree built Release)."
        + (f" The run took {args.elapsed / 60:.0f} minutes." if args.elapsed else "")
        + " Do not edit: run the command again.",
        "",
        "To reproduce: `scripts/bench` on Debian 12 as root installs what it needs"
        " (Google Benchmark, libxml2, pugixml, tinyxml2), builds Release, runs every"
        " benchmark at 1, 10 and 100 MB and the memory measurements, and writes this"
        " file; `scripts/bench --smoke` is the one-minute run that `scripts/test`"
        " makes.",
        "",
        "Times are medians of the repetitions, in milliseconds per operation on one"
        " document. Documents are generated at run time, the same bytes every run:"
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
        " the text."
        " Growth is the time at 100 MB over the time at 10 MB (linear is 10)."
        " A peer that rejects a document is shown as refused.",
        "",
        f"## Targets ({', '.join(TARGET_SHAPES)} at {TARGET_SIZE} MB unless said otherwise;"
        " judged by the worst)",
        "",
        "| target | measured | verdict |",
        "|---|---|---|",
    ]
    for label, value, verdict in targets(run, memory, sizes):
        out.append(f"| {label} | {value} | {verdict} |")
    out += [
        "",
        f"## Targets of the parsed-document layout ({', '.join(ARENA_SHAPES)} at"
        f" {TARGET_SIZE} MB unless said otherwise; judged by the worst)",
        "",
        "A parsed document lives in one arena (records, list cells and strings"
        " bump-allocated in large chunks). Where a target is missed, the notes"
        " below the charts say what bounds it.",
        "",
        "| target | measured | verdict |",
        "|---|---|---|",
    ]
    for label, value, verdict in arena_targets(run, memory, sizes):
        out.append(f"| {label} | {value} | {verdict} |")
    if args.load:
        out += ["", f"Machine load during the run: {args.load}"]
    import os
    folder = os.path.dirname(os.path.abspath(args.out))
    prefix = os.path.splitext(os.path.basename(args.out))[0] + "-"
    charts = draw_charts(run, memory, sizes, folder, prefix)
    if charts:
        out += ["", "## Charts", ""]
        out += [f"![{name}]({name})" for name in charts]
    if args.notes:
        with open(args.notes, encoding="utf-8") as f:
            out += ["", f.read().rstrip()]
    for shape in SHAPES:
        if not any(key[1] == shape for key in list(run.median) + list(run.errors)):
            continue
        out += ["", f"## `{shape}`", ""]
        out += shape_table(run, shape, sizes)
    if memory:
        out += [
            "", "## Memory held by a parsed document", "",
            "Heap bytes in use after the parse minus before, in a fresh process"
            " (glibc's count, chunk headers and GLib's list slices included; the"
            " caller's input string excluded). Peak growth is the rise of the peak"
            " resident size during the parse.", "",
        ]
        out += memory_table(memory)
        out += [
            "", "## Where the parse and release time goes", "",
            "A parsed document's records, list cells and strings come from its arena,"
            " a few large chunks, so a parse makes a few dozen malloc calls where"
            " tinyxml2 and libxml2 make one or more per node. The time a parse spends"
            " above expat's namespace-aware floor and the release time are shown per"
            " call for comparison with earlier runs. Calls counted in the memory run.", "",
        ]
        out += cost_table(run, memory, sizes)
    if tool:
        out += [""] + tool_section(tool, args.command)
    footprint = footprint_section(memory, mipsel)
    if footprint:
        out += [""] + footprint
    if mipsel:
        out += [""] + mipsel_section(memory, mipsel, args.mipsel_command)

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
