#!/bin/sh
# Checks bench/lib.sh itself: bench/run.sh runs this before any benchmark,
# since a harness that miscounts would report figures that flatter.
#   sh bench/lib_test.sh BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build-bench}" && pwd) || exit 1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-lib-test-XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

# expect NAME GOT WANTED
expect() {
    if [ "$2" != "$3" ]; then
        echo "lib_test: $1: got \"$2\", wanted \"$3\"" >&2
        failures=$((failures + 1))
    fi
}

# in_lib SHELL-TEXT: runs the text in a fresh shell that has sourced the
# library (as a script in bench/ does) and entered its scratch directory;
# prints its output, then "status N" and what it recorded.
in_lib() {
    : > "$scratch/results"
    BENCH_RESULTS=$scratch/results BENCH_PAIRS=${pairs:-3} \
        sh -c '. "$1"; bench_init "$2"; eval "$3"' "$here/lib_test.sh" "$here/lib.sh" "$build" "$1" 2>&1
    echo "status $?"
    cat "$scratch/results"
}

# The library finds its own directory from $0, which in_lib sets to this
# script's path, in bench/.
printf '10 20\n30 40\n50 100\n20 20\n' > "$scratch/even"
printf '4 2\n1 1\n3 1\n' > "$scratch/odd"

# Median and range of the ratios; an even count takes the mean of the middle two.
out=$(in_lib 'bench_report even "<= 0.7" A B "'"$scratch/even"'"; bench_done')
expect "even count, met" "$out" "even: A / B = 0.625, range 0.5-1 over 4 pairs (medians 25 ns and 30 ns); goal <= 0.7: met, 2 of 4 pairs within
status 0
met even: A / B = 0.625, range 0.5-1 over 4 pairs (medians 25 ns and 30 ns); goal <= 0.7: met, 2 of 4 pairs within"

# A miss is printed, recorded and ends the script with status 1.
out=$(in_lib 'bench_report even "<= 0.6" A B "'"$scratch/even"'"; bench_done' | sed -n '2,3p')
expect "even count, missed" "$out" "status 1
missed even: A / B = 0.625, range 0.5-1 over 4 pairs (medians 25 ns and 30 ns); goal <= 0.6: MISSED, 2 of 4 pairs within"

# Goals the other way, strict comparisons, and no goal at all.
for case in ">= 2|met" "> 2|MISSED" ">= 2.5|MISSED" "-|"; do
    goal=${case%|*} verdict=${case#*|}
    out=$(in_lib 'bench_report odd "'"$goal"'" A B "'"$scratch/odd"'"' | head -n 1)
    case $verdict in
    "") expect "no goal" "$out" "odd: A / B = 2, range 1-3 over 3 pairs (medians 3 ns and 1 ns)" ;;
    *) expect "goal $goal" "${out#*goal $goal: }" "$verdict, $([ "$verdict" = met ] && echo 2 || echo 1) of 3 pairs within" ;;
    esac
done
out=$(in_lib 'bench_report odd - A B "'"$scratch/odd"'"; bench_done' | sed -n '2,3p')
expect "no goal recorded" "$out" "status 0
none odd: A / B = 2, range 1-3 over 3 pairs (medians 3 ns and 1 ns)"

# One value against its goal, at the limit.
out=$(in_lib 'bench_check memory 2048 "< 2048" KiB; bench_check memory 2047 "< 2048" KiB; bench_done')
expect "single values" "$out" "memory: 2048 KiB; goal < 2048 KiB: MISSED
memory: 2047 KiB; goal < 2048 KiB: met
status 1
missed memory: 2048 KiB; goal < 2048 KiB: MISSED
met memory: 2047 KiB; goal < 2048 KiB: met"

# Bad input ends the script as failed instead of passing as a figure.
for text in 'bench_report bad "<= x" A B "'"$scratch/odd"'"' \
    'printf "1 0\n" > zero; bench_report bad "<= 1" A B zero' \
    ': > none; bench_report bad "<= 1" A B none' \
    'bench_check bad fast "< 1" s'; do
    out=$(in_lib "$text; echo not reached" | tail -n 2)
    expect "bad input: $text" "$out" "status 1
failed bad: no figure"
done

# The pairs: a warm-up pair, then A first in the even pairs and B first in
# the odd ones; the preparation runs untimed before each run.
out=$(pairs=2 in_lib 'bench_before "echo a >> order" "echo b >> order"
    bench_pair order - A true B true >/dev/null; tr -d "\n" < order; echo')
expect "order of runs" "$(echo "$out" | head -n 1)" "abbaab"
out=$(pairs=2 in_lib 'bench_before "echo x >> order"
    bench_pair order - A true B true >/dev/null; tr -d "\n" < order; echo
    bench_pair once - A true B true >/dev/null; tr -d "\n" < order; echo')
expect "one preparation for both, for one pair only" "$(echo "$out" | head -n 2)" "xxxxxx
xxxxxx"

# The timer sees which side is slower, and the commands' output is kept.
out=$(in_lib 'bench_pair sleep "<= 1" slow "sleep 0.05" fast "echo done"; cat "$work/out-b"; bench_done')
expect "slower side" "$(echo "$out" | sed -n '1s/.*goal <= 1: \([A-Za-z]*\).*/\1/p')" "MISSED"
expect "output kept" "$(echo "$out" | sed -n 2p)" "done"

# A command that fails ends the script, named as failed, with its errors shown.
out=$(in_lib 'bench_pair broken "<= 1" A "sh -c \"echo oops >&2; exit 3\"" B true; echo not reached')
expect "failing command" "$out" "oops
broken: failed: A ended with status 3
status 1
failed broken: A ended with status 3"
out=$(in_lib 'bench_need /no/such/file; echo not reached' | tail -n 1)
expect "missing file" "$out" "failed lib_test: /no/such/file is missing"

[ "$failures" -eq 0 ] || { echo "lib_test: $failures failed" >&2; exit 1; }
echo "lib_test: bench/lib.sh checked"
