#!/bin/sh
# The sample workflow: each examples/demo.d/NN-name.sh runs in turn in one
# scratch directory, with the built programs on PATH and the examples folder
# in $EXAMPLES.  The source tree is left as it was.
set -e
bin=$(cd "${1:-build/bin}" && pwd)
EXAMPLES=$(cd "$(dirname "$0")" && pwd)
export EXAMPLES
PATH="$bin:$PATH"
export PATH
work=$(mktemp -d "${TMPDIR:-/tmp}/lexdemo-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
steps=$(ls "$EXAMPLES"/demo.d/*.sh 2>/dev/null || true)
if [ -z "$steps" ]; then
    echo "No program exists yet: nothing to demonstrate."
    exit 0
fi
# word ARG: ARG as it is typed at a shell prompt, quoted where it must be.
word() {
    case $1 in
        '' | *[!A-Za-z0-9_./,:=+%@-]*) printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")" ;;
        *) printf '%s' "$1" ;;
    esac
}
# show CMD...: print the command as a person would type it, then run it.  A
# pipeline is run as `show sh -c 'LINE'` and shown as LINE.
show() {
    echo
    if [ $# -eq 3 ] && [ "$1" = sh ] && [ "$2" = -c ]; then
        echo "\$ $3"
    else
        line='$'
        for arg; do line="$line $(word "$arg")"; done
        echo "$line"
    fi
    "$@"
}
for step in $steps; do
    echo "== $(basename "$step" .sh)"
    . "$step"
done
echo
echo "Demo finished (scratch directory $work removed)."
