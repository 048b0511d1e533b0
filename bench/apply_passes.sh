#!/bin/sh
# SPDX-License-Identifier: MIT
# The cost of a script's edits: `tagtree apply` with one edit and with ten
# on one generated document of SIZE MB (default 100), each run three times
# in a fresh process, best time and peak resident size kept (GNU time).
# The ten edits, spread over the document, take one pass over it as one
# edit does: the report judges the time against 1.5 times one edit's, and
# the peak against the tree plus three times the file (the tree measured
# as `tagtree get`'s peak less the file it holds).
#   bench/apply_passes.sh PATH-TO-TAGTREE [SIZE-MB]
# TAGTREE_BENCH_CPU pins every run to one CPU.
set -eu
tool=$1
size=${2:-100}
[ -x /usr/bin/time ] || { echo "apply_passes: needs GNU time (/usr/bin/time)" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
pin=
[ -n "${TAGTREE_BENCH_CPU:-}" ] && pin="taskset -c $TAGTREE_BENCH_CPU"

# A configuration-like document: network entries of four lines, with a
# namespaced attribute declared on the root.
awk -v bytes=$((size * 1000000)) 'BEGIN {
    print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    print "<config xmlns:x=\"urn:x\">"
    for (i = 1; written < bytes; i++) {
        entry = sprintf("  <net id=\"n%d\" mtu=\"1500\" x:zone=\"lan\">\n    <iface name=\"eth%d\">up</iface>\n    <addr>10.0.%d.%d</addr>\n  </net>", i, i % 8, int(i / 256) % 256, i % 256)
        print entry
        written += length(entry) + 1
    }
    print "</config>"
    print i - 1 > "/dev/stderr"
}' >"$scratch/doc.xml" 2>"$scratch/count"
nets=$(cat "$scratch/count")
at() { echo $((nets * $1 / 10 + 1)); }
printf 'set /config/net[%s] mtu 9000\n' "$(at 0)" >"$scratch/one.txt"
cat >"$scratch/ten.txt" <<SCRIPT
set /config/net[$(at 0)] mtu 9000
set /config/net[$(at 2)] mtu 9000
set-text /config/net[$(at 3)]/iface down
set /config/net[$(at 4)]/iface name wlan0
rm /config/net[$(at 5)]/addr
add --text 10.1.1.1 /config/net[$(at 6)] addr
set /config/net[$(at 7)] x:zone wan
rm /config/net[$(at 8)] mtu
set /config/net[$(at 9)] mtu 1400
add /config net id=new mtu=1500
SCRIPT

# best COMMAND...: "SECONDS KB", the best time and the highest peak of three runs.
best() {
    for run in 1 2 3; do
        # shellcheck disable=SC2086
        $pin /usr/bin/time -f '%e %M' -o "$scratch/measure" "$tool" "$@" >/dev/null 2>"$scratch/err" ||
            { echo "apply_passes: $*: $(cat "$scratch/err")" >&2; exit 1; }
        cat "$scratch/measure"
    done | awk 'NR == 1 || $1 < t { t = $1 } $2 > m { m = $2 } END { print t, m }'
}
get_run=$(best get "$scratch/doc.xml" /config/net[1] mtu)
one_run=$(best apply -o "$scratch/out.xml" "$scratch/doc.xml" "$scratch/one.txt")
ten_run=$(best apply -o "$scratch/out.xml" "$scratch/doc.xml" "$scratch/ten.txt")
file_kb=$(($(stat -c %s "$scratch/doc.xml") / 1024))
echo "$get_run $one_run $ten_run" | awk -v size="$size" -v file="$file_kb" '{
    get_s = $1; get = $2; one_s = $3; one = $4; ten_s = $5; ten = $6
    mib = 1024
    tree = get - file
    budget = tree + 3 * file
    printf "tagtree apply on a %d MB document (%.0f MiB; its tree about %.0f MiB)\n", size, file / mib, tree / mib
    printf "  %-22s %8s %10s\n", "", "seconds", "peak MiB"
    printf "  %-22s %8.2f %10.0f\n", "get (parse only)", get_s, get / mib
    printf "  %-22s %8.2f %10.0f\n", "apply, one edit", one_s, one / mib
    printf "  %-22s %8.2f %10.0f\n", "apply, ten edits", ten_s, ten / mib
    printf "  ten edits: %.2f times one edit'"'"'s time (target 1.5), peak %.0f MiB of the %.0f MiB budget (tree + 3 x file)\n", ten_s / one_s, ten / mib, budget / mib
    exit !(ten_s <= 1.5 * one_s && ten <= budget)
}'
