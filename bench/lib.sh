# bench/lib.sh: paired timing and goal checks for the scripts in bench/.
#
# Every figure is a ratio of two runs made side by side: the two commands
# run in turn, pair after pair, so that whatever else the machine is doing
# weighs on both alike.  A script in bench/ sources this file and calls:
#
#   bench_init BUILD-DIR
#       Sets $prog_bin (the programs), $bench_bin (the benchmark helpers) and
#       $bench_data (examples/rotokas), makes a scratch directory $work that
#       is removed at exit, and changes into it.
#   bench_need FILE-OR-COMMAND...
#       Stops the script with an error unless each exists: a benchmark never
#       quietly falls back to other data or skips its reference.
#   bench_before PREPARE-A [PREPARE-B]
#       Shell text run, untimed, before every run of the next bench_pair's
#       first and of its second command (a fresh copy of an input file, say);
#       PREPARE-B is PREPARE-A unless given, and either may be empty.  One
#       text that readies both sides leaves the same work behind each of them
#       (dirty pages that the disk must take, say).  It holds for that one
#       bench_pair only.
#   bench_pair NAME GOAL LABEL-A COMMAND-A LABEL-B COMMAND-B
#       Runs one warm-up pair, then $BENCH_PAIRS pairs (11 unless set) of
#       the two commands, A first in one pair and B first in the next, and
#       reports the median and range of the per-pair ratios time(A) / time(B)
#       against GOAL.  Each command is shell text evaluated at every run, as
#       typed at a prompt: its standard input is /dev/null, its standard
#       output goes to $work/out-a or $work/out-b and its error output to
#       $work/err-a or $work/err-b (the last run's stay for checks) unless it
#       redirects them itself.  It is timed by bench/bench_timer, process
#       start and end included, so give each side one process: a shell
#       pipeline or "sh -c" on one side only would weigh on that side alone.
#       A command that fails ends the script with its error output.
#   bench_report NAME GOAL LABEL-A LABEL-B TIMES-FILE
#       The same figure from pairs timed elsewhere (a benchmark inside one
#       binary): one line "A-NANOSECONDS B-NANOSECONDS" per pair.
#   bench_check NAME VALUE GOAL UNIT
#       One measured value (a size, say) against its goal.
#   bench_done
#       Ends the script: status 1 when any figure missed its goal.
#
# GOAL is a comparison and a number, "<= 0.25", ">= 0.1", "< 2048", or "-"
# for a figure that has none; the median is what meets it or misses it.
# For a goal that wants the first side faster, make A the tool measured and
# B its reference (">=" goals read the other way: A the reference).  Each
# figure is printed on one line and, when $BENCH_RESULTS names a file
# (bench/run.sh sets it), appended there after a word for its outcome: met,
# missed, none or failed.
#
# Example:
#   . "$(dirname "$0")/lib.sh"
#   bench_init "$1"
#   bench_need sqlite3
#   bench_before 'cp EMPTY.EKL BENCH.EKL; rm -f pairs.db'
#   bench_pair "import" "<= 0.25" dromin '"$prog_bin/dromin" bench' \
#       sqlite3 'sqlite3 pairs.db ".import --csv pairs.csv pairs"'
#   bench_done

bench_repo=$(cd "$(dirname "$0")/.." && pwd)
bench_data=$bench_repo/examples/rotokas
bench_pairs=${BENCH_PAIRS:-11}
bench_missed=0
bench_before_a=
bench_before_b=

bench_init() {
    case $bench_pairs in
    '' | *[!0-9]* | 0) echo "BENCH_PAIRS must be a positive number, not \"$bench_pairs\"" >&2; exit 1 ;;
    esac
    bench_build=$(cd "${1:-build-bench}" 2>/dev/null && pwd) || {
        echo "$(basename "$0" .sh): no build directory ${1:-build-bench}" >&2
        exit 1
    }
    prog_bin=$bench_build/bin
    bench_bin=$bench_build/bench
    bench_need "$bench_bin/bench_timer"
    work=$(mktemp -d "${TMPDIR:-/tmp}/bench-$(basename "$0" .sh)-XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
    cd "$work" || exit 1
}

bench_need() {
    for _bn_what in "$@"; do
        case $_bn_what in
        */*) [ -e "$_bn_what" ] ;;
        *) command -v "$_bn_what" >/dev/null 2>&1 ;;
        esac || bench_fail "$(basename "$0" .sh)" "$_bn_what is missing"
    done
}

# bench_fail NAME MESSAGE: records the figure as failed and ends the script.
bench_fail() {
    echo "$1: failed: $2" >&2
    [ -n "$BENCH_RESULTS" ] && echo "failed $1: $2" >> "$BENCH_RESULTS"
    exit 1
}

bench_before() {
    bench_before_a=$1
    bench_before_b=${2-$1}
}

# _bench_run a|b: one timed run of that side of the current bench_pair.
_bench_run() {
    if [ "$1" = a ]; then
        _bn_prepare=$bench_before_a _bn_label=$_bn_label_a _bn_command=$_bn_command_a
    else
        _bn_prepare=$bench_before_b _bn_label=$_bn_label_b _bn_command=$_bn_command_b
    fi
    if [ -n "$_bn_prepare" ]; then
        eval "$_bn_prepare" || bench_fail "$_bn_name" "preparing $_bn_label"
    fi
    rm -f "$work/.time"
    eval "\"\$bench_bin/bench_timer\" \"\$work/.time\" $_bn_command" \
        </dev/null >"$work/out-$1" 2>"$work/err-$1"
    _bn_status=$?
    if [ "$_bn_status" -ne 0 ]; then
        tail -n 5 "$work/err-$1" >&2
        bench_fail "$_bn_name" "$_bn_label ended with status $_bn_status"
    fi
    read -r _bn_time < "$work/.time"
    eval "_bn_time_$1=\$_bn_time"
}

bench_pair() {
    _bn_name=$1 _bn_goal=$2
    _bn_label_a=$3 _bn_command_a=$4 _bn_label_b=$5 _bn_command_b=$6
    : > "$work/.pairs"
    _bn_i=0
    while [ "$_bn_i" -le "$bench_pairs" ]; do
        if [ $((_bn_i % 2)) -eq 0 ]; then
            _bench_run a
            _bench_run b
        else
            _bench_run b
            _bench_run a
        fi
        [ "$_bn_i" -gt 0 ] && echo "$_bn_time_a $_bn_time_b" >> "$work/.pairs"
        _bn_i=$((_bn_i + 1))
    done
    bench_before_a= bench_before_b=
    bench_report "$_bn_name" "$_bn_goal" "$_bn_label_a" "$_bn_label_b" "$work/.pairs"
}

# _bench_outcome NAME LINE AWK-STATUS: prints and records one figure.
_bench_outcome() {
    case $3 in
    0) _bn_word=met ;;
    1) _bn_word=missed; bench_missed=$((bench_missed + 1)) ;;
    3) _bn_word=none ;;
    *) bench_fail "$1" "${2:-no figure}" ;;
    esac
    echo "$2"
    [ -n "$BENCH_RESULTS" ] && echo "$_bn_word $2" >> "$BENCH_RESULTS"
    return 0
}

# The goal test shared by bench_report and bench_check, in awk: meets(value)
# is 1 or 0, verdict(value) the end of the figure's line (with the goal's
# unit when the variable unit is set).  Exit codes: 0 met, 1 missed,
# 2 bad input, 3 no goal.
_bench_goal_awk='
function parse_goal(g) {
    if (g == "-") { has_goal = 0; return 1 }
    has_goal = 1
    n = split(g, part, " ")
    op = part[1]; limit = part[2]
    return n == 2 && (op == "<=" || op == "<" || op == ">=" || op == ">") && limit ~ /^[0-9.]+$/
}
function meets(v) {
    return (op == "<=" && v <= limit) || (op == "<" && v < limit) || \
           (op == ">=" && v >= limit) || (op == ">" && v > limit)
}
function verdict(v) {
    if (!has_goal) { code = 3; return "" }
    code = meets(v) ? 0 : 1
    return sprintf("; goal %s%s: %s", goal, unit == "" ? "" : " " unit, code ? "MISSED" : "met")
}'

bench_report() {
    _bn_line=$(awk -v name="$1" -v goal="$2" -v la="$3" -v lb="$4" "$_bench_goal_awk"'
function shown(ns) {
    if (ns >= 1e9) return sprintf("%.2f s", ns / 1e9)
    if (ns >= 1e6) return sprintf("%.1f ms", ns / 1e6)
    if (ns >= 1e3) return sprintf("%.1f us", ns / 1e3)
    return sprintf("%d ns", ns)
}
function sort(x, k,    i, j, t) {
    for (i = 2; i <= k; i++)
        for (j = i; j > 1 && x[j - 1] > x[j]; j--) { t = x[j]; x[j] = x[j - 1]; x[j - 1] = t }
}
function median(x, k) { return k % 2 ? x[(k + 1) / 2] : (x[k / 2] + x[k / 2 + 1]) / 2 }
NF == 2 && $1 > 0 && $2 > 0 { k++; r[k] = $1 / $2; a[k] = $1; b[k] = $2; next }
{ bad = 1 }
END {
    if (bad || k == 0 || !parse_goal(goal)) exit 2
    within = 0
    for (i = 1; i <= k; i++) within += meets(r[i])
    sort(r, k); sort(a, k); sort(b, k)
    m = median(r, k)
    line = sprintf("%s: %s / %s = %.4g, range %.4g-%.4g over %d pairs (medians %s and %s)", \
                   name, la, lb, m, r[1], r[k], k, shown(median(a, k)), shown(median(b, k)))
    line = line verdict(m)
    if (has_goal) line = line sprintf(", %d of %d pairs within", within, k)
    print line
    exit code
}' "$5")
    _bench_outcome "$1" "$_bn_line" $?
}

bench_check() {
    _bn_line=$(awk -v name="$1" -v value="$2" -v goal="$3" -v unit="$4" "$_bench_goal_awk"'
BEGIN {
    if (value !~ /^[0-9.]+$/ || !parse_goal(goal)) exit 2
    print name ": " value " " unit verdict(value + 0)
    exit code
}')
    _bench_outcome "$1" "$_bn_line" $?
}

bench_done() {
    [ "$bench_missed" -eq 0 ] || exit 1
    exit 0
}
