# SPDX-License-Identifier: MIT
"""The figures of a benchmark run: its timings, first calls, instruction
counts and memory, read from their files and measured against each other."""

import json
import os
import statistics

SHAPES = ["wide", "deep", "text", "attrs", "ns", "mixed"]
MARKUP_SHAPES = ["mixed", "wide", "attrs", "ns"]
TARGET_SIZE = 10
# The small documents' rows (bench.cpp --small): named small.OPERATION,
# their size in bytes, their time per document.
SMALL = "small."
SMALL_SHAPES = ["wide", "attrs", "ns", "mixed"]
SMALL_SIZES = {200: "200 B", 2000: "2 KB"}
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
        """The sizes in MB of the large documents' rows."""
        return sorted({key[2] for key in list(self.samples) + list(self.errors)
                       if not key[0].startswith(SMALL)})

    def small_sizes(self):
        """The sizes in bytes of the small documents' rows."""
        return sorted({key[2] for key in list(self.samples) + list(self.errors)
                       if key[0].startswith(SMALL)})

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


def json_lines(path):
    """The objects of a file of one JSON object a line; none without a path."""
    if not path:
        return
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.strip():
                yield json.loads(line)


def load_cold(path):
    """The cold-call runs: one object a line from scripts/bench's
    measure_cold, each holding tagtree_bench_cold's output as "times"."""
    if not path or not os.path.exists(path):
        return []
    return list(json_lines(path))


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


def load_memory(path):
    return {(e["library"], e["shape"], e["size_mb"]): e for e in json_lines(path)}


MIB = 1024 * 1024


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


def load_tool_memory(path):
    """(shape, size) -> {command: entry} of a tool memory run."""
    entries = {}
    for e in json_lines(path):
        entries.setdefault((e["shape"], e["size_mb"]), {})[e["command"]] = e
    return entries
