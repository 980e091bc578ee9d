#!/bin/sh
# man_pages_test.sh MAN-DIR PROGRAM...: every page under MAN-DIR renders with
# no warning at all (groff -ww, as `man -l --warnings` would show them, and
# mandoc's checker down to its style messages), is titled with its own name
# and section, and every program has its page.
man=$1
shift
fail=0
for p in "$@"; do
    [ -f "$man/man1/$p.1" ] || { echo "no manual page for $p"; fail=1; }
done
for page in "$man"/man1/*.1 "$man"/man5/*.5; do
    out=$(LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>&1; mandoc -T lint -W style "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "$page:"
        echo "$out"
        fail=1
    fi
    name=$(basename "$page")
    title=$(echo "${name%.*}" | tr a-z A-Z)
    if ! grep -q "^\.TH \"\?$title\"\? ${name##*.} " "$page"; then
        echo "$page: .TH does not name $title in section ${name##*.}"
        fail=1
    fi
done
exit $fail
