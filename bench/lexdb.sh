#!/bin/sh
# The EKL engine against SQLite in one binary (fill, lookup, scan, as ratios
# EKL / SQLite), then the memory that a fill adds, in a process of its own.
build=${1:-build-bench}
bin=$(cd "$build" && pwd)/bench/lexdb_bench
work=$(mktemp -d "${TMPDIR:-/tmp}/lexdb-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin" all "$work" || exit 1
"$bin" memory "$work" || exit 1
