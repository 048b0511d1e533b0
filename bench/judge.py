# SPDX-License-Identifier: MIT
"""The targets the figures are judged by, and the verdicts."""

from measure import (
    MARKUP_SHAPES, MIB, SHAPES, SMALL_SHAPES, SMALL_SIZES, SPREAD_LIMIT, footprint_peak, measure_memory,
    measure_ratio)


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



def small_target(label, op, other, size, limit):
    return Target(label, lambda page, shape: measure_ratio(page.run, op, other, shape, size),
                  every(SMALL_SHAPES, limit))


# The small documents' targets: each read and released on its own, many in
# a row, per document.
SMALL_TARGETS = [
    small_target(f"{name} ({label}) ÷ expat's namespace-aware floor", op,
                 "small.expat.floor_ns", size, 1.05)
    for size, label in SMALL_SIZES.items()
    for name, op in (("parse+free, namespace-aware", "small.tagtree.parse_free"),
                     ("parse+free, plain", "small.tagtree.parse_free_no_ns"))
]

GROWTH_LIMIT = 1.1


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
