#!/usr/bin/env bash
# After a CTest run of the test tree: checks that each test binary's shards and fresh processes
# ran every case it lists, once (with --check), and prints the number of test processes CTest
# started and the ten slowest cases, from the results each process wrote as GoogleTest XML.
# Usage: scripts/test_report.sh <build dir> <ctest log> [--check]
set -uo pipefail
build=$1
log=$2
check=${3:-}
results=$build/test-results

# "100% tests passed, 0 tests failed out of 57" or "... 3 tests failed out of 57".
processes=$(grep -Eo 'tests failed out of [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+$')
echo "test processes started by ctest: ${processes:-unknown}"

# Suite.Case of every <testcase> in the XML files given.
cases_run() {
    awk '/<testsuite /{ match($0, / name="[^"]*"/); suite = substr($0, RSTART + 7, RLENGTH - 8) }
         /<testcase /{ match($0, / name="[^"]*"/); print suite "." substr($0, RSTART + 7, RLENGTH - 8) }' "$@"
}

status=0
if [ "$check" = --check ]; then
    for entry in "$results"/binaries/*; do
        target=$(basename "$entry")
        binary=$(head -n 1 "$entry")
        listed=$(mktemp)
        ran=$(mktemp)
        # Suite lines end in '.', case lines are indented; a type or value parameter follows '#'.
        ASAN_OPTIONS=detect_leaks=0 "$binary" --gtest_list_tests |
            awk '/^[^ ]/{ suite = $1 } /^  /{ print suite $1 }' | sort >"$listed"
        shopt -s nullglob
        files=("$results/xml/$target"-*.xml)
        shopt -u nullglob
        if [ ${#files[@]} -gt 0 ]; then cases_run "${files[@]}" | sort >"$ran"; fi
        if ! cmp -s "$listed" "$ran"; then
            echo "== $target: its test processes did not run each of its cases once:" >&2
            echo "   (< listed but not run, > run but not listed or run twice)" >&2
            diff "$listed" "$ran" | grep '^[<>]' | head -n 20 >&2
            status=1
        fi
        rm -f "$listed" "$ran"
    done
    [ $status -eq 0 ] && echo "every listed case ran once: $(cat "$results"/xml/*.xml | grep -c '<testcase ')"
fi

# The program's boots, one line each in the boot log (app/tests/app_test_support.h): those that
# brought the sample's start level up and the start-up runs that ended before it. The checks of the
# running sample share a few named runs (app/tests/sample_run.h): a full run boots the level at most
# WYRM_MOST_SAMPLE_BOOTS times.
boots=${WYRM_BOOT_LOG:-$results/boots.log}
if [ -f "$boots" ]; then
    level_boots=$(grep -c '^level' "$boots")
    echo "sample boots: $level_boots with the start level up, $(grep -c '^start-up' "$boots") start-up runs without it"
    awk -F '\t' '$1 == "level" { print $3 }' "$boots" | sort | uniq -c | sed 's/^ */  /'
    most=${WYRM_MOST_SAMPLE_BOOTS:-10}
    if [ "$check" = --check ] && [ "$level_boots" -gt "$most" ]; then
        echo "== more than $most boots of the sample level: a new check joins a shared run" >&2
        status=1
    fi
    # A shared run boots once: a second boot is a check of it left out of its run's process
    # (wyrm_shared_process in app/CMakeLists.txt), which booted the run again in a shard.
    again=$(awk -F '\t' '$3 ~ /^sample run / { print $3 }' "$boots" | sort | uniq -d)
    if [ "$check" = --check ] && [ -n "$again" ]; then
        echo "== booted more than once (a check of the run is missing from its wyrm_shared_process line):" >&2
        echo "$again" | sed 's/^/   /' >&2
        status=1
    fi
fi

echo "the ten slowest test cases (seconds):"
awk '/<testsuite /{ match($0, / name="[^"]*"/); suite = substr($0, RSTART + 7, RLENGTH - 8) }
     /<testcase /{ match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
                   match($0, / time="[^"]*"/); print substr($0, RSTART + 7, RLENGTH - 8), suite "." name }' \
    "$results"/xml/*.xml 2>/dev/null | sort -rn | head -n 10 | awk '{ printf "  %8.2f  %s\n", $1, $2 }'

# The failed checks at the end, where a log cut in the middle still shows them: each failure's
# file:line and the lines after it, children's (death tests') included, and sanitizer reports.
failed=$(grep -l '<failure ' "$results"/xml/*.xml 2>/dev/null)
if [ -n "$failed" ]; then
    echo "the failed checks:"
    grep -h -o '<failure message="[^"]*"' $failed |
        sed 's/^<failure message="//; s/"$//; s/&#x0A;/\n/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&lt;/</g; s/&gt;/>/g; s/&amp;/\&/g' |
        grep -v 'app_test_support.h:[0-9]*' |
        grep -E -A4 '(^|\] )[^ ]+\.(cpp|h):[0-9]+(: |$)|ERROR: [A-Za-z]+Sanitizer|runtime error:' |
        head -n 80 | sed 's/^/  /'
fi
exit $status
