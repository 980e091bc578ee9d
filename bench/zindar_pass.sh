#!/bin/sh
# zindar -i on a glossed text of about 20 MB (fennik's preparation of the
# Rotokas sentences, glossed by the run) and a 1023K lexicon 80% full (fuller,
# each answer would stop at the engine's "becoming full" notice), driven in
# tmux as a person types:
#  - a key press (the menu's highlight moved) from the key sent to the
#    screen showing it, paired against the same key in kelvor's main menu
#    on the same lexicon: goal at most 2 times;
#  - an answer (a typed annotation stored: the lexicon replaced, then the
#    whole text) from Enter to the screen on the next piece, at 2 MB and at
#    20 MB, against writing that text once (copied and pushed to the disk):
#    goal at most 2 times at 20 MB, i.e. no cost that grows with the text
#    beyond writing it.
# Times include tmux's own round trip (a capture every few milliseconds).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$prog_bin/fennik" "$prog_bin/zindar" "$prog_bin/kelvor" "$bench_bin/lexicon_gen" \
    "$bench_bin/synced_copy" tmux
plain_mb=${ZINDAR_PASS_PLAIN_MB:-4}  # plain text that glosses to some 20 MB
gen=$bench_repo/bench/interlinear/text_gen.sh
cp "$bench_repo/examples/fennik/rotokas.ekm" .
"$bench_bin/lexicon_gen" full ROTOKAS.EKL "${ZINDAR_PASS_FULL:-80}" > made 2> made.err || { cat made.err >&2; bench_fail zindar_pass "lexicon_gen"; }
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
sh "$gen" "$bench_data/rotokas.dic" "$plain_mb" > all.txt || bench_fail zindar_pass "text_gen"
make_text() {  # make_text lines name: the first lines of the plain text, prepared
    head -n "$1" all.txt > plain.txt
    "$prog_bin/fennik" -m rotokas plain.txt "$2" </dev/null >/dev/null 2>&1 || bench_fail zindar_pass "fennik"
    rm -f plain.txt
}
lines=$(wc -l < all.txt)
make_text "$lines" BIG
make_text $((lines / 10)) SMALL

sock=zindar-pass-bench-$$
tm() { tmux -L "$sock" "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
now() { date +%s%N; }
row() { tm capture-pane -p -t "$1" | sed -n "$(($2 + 1))p"; }
# wait_change SESSION ROW BEFORE: until the row differs from BEFORE (30 s at most).
wait_change() {
    _wc_n=0
    while [ "$(row "$1" "$2")" = "$3" ]; do
        _wc_n=$((_wc_n + 1))
        [ $_wc_n -gt 20000 ] && bench_fail zindar_pass "no change on row $2 of $1"
    done
}
wait_text() {  # wait_text SESSION TEXT
    _wt_n=0
    until tm capture-pane -p -t "$1" | grep -qF "$2"; do
        _wt_n=$((_wt_n + 1))
        [ $_wt_n -gt 3000 ] && { tm capture-pane -p -t "$1" >&2; bench_fail zindar_pass "no \"$2\" in $1"; }
        sleep 0.05
    done
}
# press SESSION KEY ROW: nanoseconds from the key to row ROW changing.
press() {
    _p_before=$(row "$1" "$3")
    _p_start=$(now)
    tm send-keys -t "$1" "$2"
    wait_change "$1" "$3" "$_p_before"
    echo $(($(now) - _p_start))
}
start() {  # start SESSION COMMAND
    tm new-session -d -s "$1" -x 80 -y 25 "cd '$work' && LANG=C.UTF-8 $2; sleep 600"
}

cp BIG.EKX PASS.EKX
start zindar "'$prog_bin/zindar' -i pass"
wait_text zindar "│Piece:"
start kelvor "'$prog_bin/kelvor' rotokas"
wait_text kelvor "Press any key to continue"
tm send-keys -t kelvor Space
wait_text kelvor "│Parameters"
# Keys: the highlight goes right and back, on the help row (22) of each.
: > keys.times
k=0
while [ $k -le "$bench_pairs" ]; do
    for key in Right Left; do
        if [ $((k % 2)) -eq 0 ]; then
            a=$(press zindar $key 22); b=$(press kelvor $key 22)
        else
            b=$(press kelvor $key 22); a=$(press zindar $key 22)
        fi
        [ $k -gt 0 ] && echo "$a $b" >> keys.times  # the first pair warms up
    done
    k=$((k + 1))
done
bench_report "zindar -i / kelvor, a key press on a 1023K lexicon ($(wc -c < PASS.EKX) bytes of text)" "<= 2" \
    "zindar" "kelvor" keys.times
tm kill-session -t kelvor

# answer SESSION: one typed gloss stored, from Enter to the next piece (a
# part of speech, whose range set would refuse it, is skipped first).
answer() {
    while row "$1" 3 | grep -qF '\ps'; do
        _a_before=$(row "$1" 4)
        tm send-keys -t "$1" s
        wait_change "$1" 4 "$_a_before"
    done
    tm send-keys -t "$1" t
    wait_text "$1" "Annotation of"
    tm send-keys -t "$1" -l "x"
    wait_text "$1" "': x"
    press "$1" Enter 3
}
write_once() {  # write_once FILE: nanoseconds to copy it and push it to the disk
    rm -f COPY.EKX
    _w_start=$(now)
    "$bench_bin/synced_copy" "$1" COPY.EKX || bench_fail zindar_pass "synced_copy"
    echo $(($(now) - _w_start))
}
answers() {  # answers SESSION TEXT NAME
    : > "$3.times"
    k=0
    while [ $k -le "$bench_pairs" ]; do
        if [ $((k % 2)) -eq 0 ]; then a=$(answer "$1"); b=$(write_once "$2")
        else b=$(write_once "$2"); a=$(answer "$1"); fi
        [ $k -gt 0 ] && echo "$a $b" >> "$3.times"
        k=$((k + 1))
    done
}
answers zindar PASS.EKX big
big_size=$(wc -c < PASS.EKX)
tm kill-session -t zindar
cp SMALL.EKX PASS.EKX
start small "'$prog_bin/zindar' -i pass"
wait_text small "│Piece:"
answers small PASS.EKX small
# No goal for the small text: there the fixed costs (tmux's round trip, the
# lexicon's replacement) outweigh the text; the large one shows the growth.
bench_report "zindar -i, an answer on $(wc -c < PASS.EKX) bytes of text / writing the text once" "-" \
    "answer" "write once" small.times
bench_report "zindar -i, an answer on $big_size bytes of text / writing the text once" "<= 2" \
    "answer" "write once" big.times
bench_done
