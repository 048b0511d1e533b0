# SPDX-License-Identifier: MIT
"""The charts of the page, drawn with matplotlib."""

import os
import sys

from measure import PEER_LIBS, measure_ratio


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
