#!/bin/sh
# uninstall.sh BUILD-DIR PREFIX: removes from PREFIX (under $DESTDIR, when
# set) every file that `make install PREFIX=PREFIX` puts there from this
# build, and the directories of the suite's own (share/doc/lexsuite); files
# of other packages, and shared directories such as PREFIX/bin, stay.  The
# list is what the build installs now, staged in a scratch directory, so that
# it does not hang on the manifest of an earlier install somewhere else.
set -u
build=$1
case $2 in
    /*) prefix=$2 ;;
    *) prefix=$(pwd)/$2 ;;
esac
stage=$(mktemp -d "${TMPDIR:-/tmp}/lexsuite-uninstall-XXXXXX") || exit 1
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null || exit 1
target=${DESTDIR:-}$prefix
# Deepest entries first, so that a directory is empty when its turn comes.
(cd "$stage$prefix" && find . -depth ! -name . | sed 's|^\./||') > "$stage/.list" || exit 1
status=0
while IFS= read -r path; do
    if [ -d "$stage$prefix/$path" ] && [ ! -L "$stage$prefix/$path" ]; then
        case /$path/ in
            */lexsuite/*) [ -d "$target/$path" ] && rmdir "$target/$path" 2>/dev/null ;;
        esac
    elif [ -e "$target/$path" ] || [ -L "$target/$path" ]; then
        echo "-- Removing: $target/$path"
        rm -f "$target/$path" || status=1
    fi
done < "$stage/.list"
exit $status
