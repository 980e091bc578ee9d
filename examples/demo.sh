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
# show CMD...: print the command, then run it
show() { echo; echo "\$ $*"; "$@"; }
for step in $steps; do
    echo "== $(basename "$step" .sh)"
    . "$step"
done
echo
echo "Demo finished (scratch directory $work removed)."
