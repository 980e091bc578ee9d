#!/bin/sh
# Checks the harness (bench/lib_test.sh), then runs every benchmark script
# bench/<name>.sh with the build directory as argument, then names every
# figure that missed its goal and every script that failed.  Ends with
# status 1 when there is any.
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/lib_test.sh" "$build" || exit 1
BENCH_RESULTS=$(mktemp "${TMPDIR:-/tmp}/bench-results-XXXXXX") || exit 1
export BENCH_RESULTS
trap 'rm -f "$BENCH_RESULTS"' EXIT
for s in "$here"/*.sh; do
    name=$(basename "$s" .sh)
    case $name in lib | run | *_test) continue ;; esac
    echo "== $name"
    before=$(wc -l < "$BENCH_RESULTS")
    sh "$s" "$build"
    status=$?
    # A script that ends badly without saying why in a figure is named too.
    if [ "$status" -ne 0 ] &&
        ! tail -n +$((before + 1)) "$BENCH_RESULTS" | grep -q '^\(missed\|failed\) '; then
        echo "failed $name: ended with status $status" >> "$BENCH_RESULTS"
    fi
done

figures=$(grep -c -v '^failed ' "$BENCH_RESULTS")
missed=$(grep -c '^missed ' "$BENCH_RESULTS")
failed=$(grep -c '^failed ' "$BENCH_RESULTS")
echo "== summary: $figures figures, $missed missed their goals, $failed failed"
grep '^\(missed\|failed\) ' "$BENCH_RESULTS"
[ "$missed" -eq 0 ] && [ "$failed" -eq 0 ]
