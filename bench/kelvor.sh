#!/bin/sh
# kelvor's Find (base-form and annotation patterns with stars over a mapping
# of a full 1023K file) against SQLite answering the same patterns with GLOB
# over the same pairs, the two taking turns in one binary.  Goal: the median
# ratio of the pairs at most 0.5; the binary ends non-zero when it is missed.
build=${1:-build-bench}
bin=$(cd "$build" && pwd)/bench/kelvor_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvor-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" "$work" ${KELVOR_BENCH_PAIRS:-15}
