#!/bin/sh
# Runs each fuzz target for a bounded time; findings land in fuzz/findings/.
build=$1; seconds=${2:-60}
mkdir -p fuzz/findings
for t in "$build"/fuzz/*_fuzz; do
    [ -x "$t" ] || continue
    name=$(basename "$t")
    mkdir -p "$build/corpus/$name"
    seeds="fuzz/seeds/$name"; [ -d "$seeds" ] || seeds=""
    echo "== $name ($seconds s)"
    "$t" -max_total_time="$seconds" -artifact_prefix=fuzz/findings/ "$build/corpus/$name" $seeds || exit 1
done
