#!/usr/bin/env bash
# Prints the slowest build steps (compiles, links, generators) of the last build of a Ninja
# build tree, from its .ninja_log, the time spent per target, and the slowest tests of the
# tree's ctest runs.
#   scripts/slowest_units.sh [build dir (default build/test)] [count (default 20)]
# Times are wall-clock, so they depend on what else ran at the same time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/build/test}
count=${2:-20}
log=$dir/.ninja_log
if [ ! -f "$log" ]; then
    echo "no $log: build the tree with Ninja first" >&2
    exit 1
fi

# Within one build the entries come in finishing order; an end time lower than the one before
# starts the next build. Only the last build's entries are kept.
awk -F'\t' -v count="$count" '
    /^#/ { next }
    NF >= 4 {
        if ($2 + 0 < last) n = 0
        last = $2 + 0
        start[n] = $1; end[n] = $2; out[n] = $4; ++n
    }
    END {
        if (n == 0) { print "no build steps in the log" > "/dev/stderr"; exit 1 }
        first = start[0]; final = 0; busy = 0
        for (i = 0; i < n; ++i) {
            if (start[i] < first) first = start[i]
            if (end[i] > final) final = end[i]
            busy += end[i] - start[i]
            target = out[i]
            if (match(target, /CMakeFiles\/[^\/]+\.dir\//)) target = substr(target, RSTART + 11, RLENGTH - 16)
            else sub(/^.*\//, "", target)
            per[target] += end[i] - start[i]
        }
        printf "%d steps, %.1f s from first start to last end, %.1f s of step time\n\n",
               n, (final - first) / 1000, busy / 1000
        printf "slowest %d steps (s):\n", count
        for (i = 0; i < n; ++i) printf "%9.1f  %s\n", (end[i] - start[i]) / 1000, out[i] | "sort -rn | head -n " count
        close("sort -rn | head -n " count)
        printf "\nslowest %d targets, step time summed (s):\n", count
        for (t in per) printf "%9.1f  %s\n", per[t] / 1000, t | "sort -rn | head -n " count
    }' "$log"

# CTest keeps each test's mean time over its runs.
costs=$dir/Testing/Temporary/CTestCostData.txt
if [ -f "$costs" ]; then
    printf '\nslowest %d tests, mean of their runs (s):\n' "$count"
    awk 'NF == 3 && $1 != "---" { printf "%9.2f  %s\n", $3, $1 }' "$costs" | sort -rn | head -n "$count"
fi
