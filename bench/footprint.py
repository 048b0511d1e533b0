#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a device must hold to run libtagtree and each peer: the stripped
sizes of the files shipped and of the run-time libraries they need, on
32-bit MIPS, as a section of docs/performance.md.

    footprint.py --build DIR --sysroot DIR (--into FILE.md | --out FILE.md)
                 [--strip PROGRAM] [--command TEXT]

DIR is a mipsel build folder (libtagtree.so.0, stowage/libstowage.so,
tools/tagtree); the peers and every run-time library come from the sysroot
of Debian's mipsel packages that scripts/mipsel.sh makes. Every file is
stripped (strip --strip-all, the mipsel binutils') into a scratch copy and
measured; the libraries needed are followed through their NEEDED entries
(readelf reads any ELF target). --into puts the section into an existing
file in place of the old one (at the end when there is none); --out writes
it alone.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page import replace_section  # noqa: E402  (the page's one way to put a section in)

TITLE = "## Footprint on 32-bit MIPS"
LIB_DIRS = ["lib/mipsel-linux-gnu", "usr/lib/mipsel-linux-gnu"]
# On every device already; listed apart.
LIBC = {"libc.so.6", "ld.so.1"}
CXX_RUNTIME = {"libstdc++.so.6", "libgcc_s.so.1"}


def needed(path):
    out = subprocess.run(["readelf", "-d", path], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


class Finder:
    """Resolves library names in the build's folders, then the sysroot's."""

    def __init__(self, build, sysroot, strip):
        self.dirs = [build, os.path.join(build, "stowage")] + [
            os.path.join(sysroot, d) for d in LIB_DIRS]
        self.strip = strip
        self.scratch = tempfile.mkdtemp()
        self.sizes = {}

    def path(self, name):
        for d in self.dirs:
            p = os.path.join(d, name)
            if os.path.exists(p):
                return os.path.realpath(p)
        sys.exit(f"footprint.py: {name} is in none of {', '.join(self.dirs)}")

    def stripped_size(self, path):
        if path not in self.sizes:
            copy = os.path.join(self.scratch, f"{len(self.sizes)}-{os.path.basename(path)}")
            subprocess.run([self.strip, "--strip-all", "-o", copy, path], check=True)
            self.sizes[path] = os.path.getsize(copy)
            os.unlink(copy)
        return self.sizes[path]

    def closure(self, files, shipped):
        """The names of every library the files need, directly or not,
        but for the shipped ones, in the order first met."""
        seen, order, todo = set(shipped), [], list(files)
        while todo:
            for name in needed(todo.pop(0)):
                if name not in seen:
                    seen.add(name)
                    order.append(name)
                    todo.append(self.path(name))
        return order


def size(n):
    return f"{n / 1024:.0f} KiB" if n < 1024 * 1024 else f"{n / 1024 / 1024:.2f} MiB"


def section(args):
    finder = Finder(args.build, args.sysroot, args.strip)
    build = lambda *p: os.path.join(args.build, *p)
    # What each package ships, by the name a program or library needs it by.
    rows = [
        ("libtagtree", [("libtagtree.so.0", build("libtagtree.so.0")),
                        ("libstowage.so", build("stowage", "libstowage.so"))]),
        ("tagtree (the tool, with libtagtree)",
         [("tagtree", build("tools", "tagtree")),
          ("libtagtree.so.0", build("libtagtree.so.0")),
          ("libstowage.so", build("stowage", "libstowage.so"))]),
        ("pugixml", [("libpugixml.so.1", finder.path("libpugixml.so.1"))]),
        ("tinyxml2", [("libtinyxml2.so.9", finder.path("libtinyxml2.so.9"))]),
        ("libxml2", [("libxml2.so.2", finder.path("libxml2.so.2"))]),
        ("expat (what libtagtree reads with)", [("libexpat.so.1", finder.path("libexpat.so.1"))]),
    ]
    libc_total = sum(finder.stripped_size(finder.path(n)) for n in sorted(LIBC))
    build_type = "?"
    with open(build("CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                build_type = line.strip().split("=", 1)[1] or "without a build type"
    lines = [
        TITLE, "",
        f"Measured by `{args.command}`: the stripped size (`strip --strip-all`) of each"
        f" library's own files on 32-bit little-endian MIPS (o32; libtagtree built {build_type},"
        " the peers from Debian's mipsel packages), and of every run-time"
        " library they need, followed through their `NEEDED` entries. libc and the"
        f" dynamic loader ({size(libc_total)} together) are on every device and left out"
        " of the sums.", "",
        "| library | its files | run-time libraries it needs (beyond libc) | C++ run-time |"
        " files + run-time |",
        "|---|---|---|---|---|",
    ]
    for label, files in rows:
        own = sum(finder.stripped_size(p) for _, p in files)
        names = finder.closure([p for _, p in files], [n for n, _ in files])
        extra = [n for n in names if n not in LIBC]
        extra_sizes = {n: finder.stripped_size(finder.path(n)) for n in extra}
        shown_files = ", ".join(f"{n} {size(finder.stripped_size(p))}" for n, p in files)
        shown_needs = ", ".join(f"{n} {size(extra_sizes[n])}" for n in extra) or "none"
        cxx = "yes" if CXX_RUNTIME & set(names) else "no"
        total = own + sum(extra_sizes.values())
        lines.append(f"| {label} | {shown_files} | {shown_needs} | {cxx} | {size(total)} |")
    os.rmdir(finder.scratch)
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--sysroot", required=True)
    parser.add_argument("--strip", default="mipsel-linux-gnu-strip")
    parser.add_argument("--command", default="bench/footprint.py")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--into")
    where.add_argument("--out")
    args = parser.parse_args()
    lines = section(args)
    if args.into:
        replace_section(args.into, TITLE, lines)
    else:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
