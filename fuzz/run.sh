#!/bin/sh
# Runs each fuzz target for a bounded time; findings land in fuzz/findings/.
build=$1; seconds=${2:-60}
mkdir -p fuzz/findings
for t in "$build"/fuzz/*_fuzz; do
    [ -x "$t" ] || continue
    name=$(basename "$t")
    mkdir -p "$build/corpus/$name"
    seeds="fuzz/seeds/$name"; [ -d "$seeds" ] || seeds=""
    # The SFL reader's fatal reports leave the field it was reading behind
    # (a process ending there frees nothing); the harness goes on instead.
    leaks=""; [ "$name" = sfl_reader_fuzz ] && leaks="-detect_leaks=0"
    echo "== $name ($seconds s)"
    "$t" -max_total_time="$seconds" $leaks -artifact_prefix=fuzz/findings/ "$build/corpus/$name" $seeds || exit 1
done
