#!/bin/sh
# Runs every bench/<name>.sh with the benchmark build directory as argument.
build=${1:-build-bench}
here=$(dirname "$0")
status=0
for s in "$here"/*.sh; do
    [ "$(basename "$s")" = run.sh ] && continue
    echo "== $(basename "$s" .sh)"
    sh "$s" "$build" || status=1
done
exit $status
