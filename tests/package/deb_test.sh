#!/bin/sh
# deb_test.sh BUILD-DIR SOURCE-DIR: builds the Debian package from the build,
# unpacks it into a scratch root with dpkg -x, and runs every packaged
# program's --version from there.  A program of the suite that the source
# tree does not hold yet is skipped, and the test says so.
set -u
build=$1
src=$2
suite="ambrel brastol quorel dromin pontak fennik sarvel kelvor zindar"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "$*"; fail=1; }
# same_page SOURCE SECTION: the package holds the page, compressed, unchanged.
same_page() {
    packed=$root/share/man/$2/$(basename "$1").gz
    if [ ! -f "$packed" ]; then
        bad "$(basename "$1") is not in the package"
    elif ! gzip -dc "$packed" | cmp -s - "$1"; then
        bad "$packed differs from $1"
    fi
}

if ! (cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out") \
        >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    exit 1
fi
set -- "$work"/out/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "cpack made no single .deb:" "$@"; exit 1; }
deb=$1
dpkg-deb --field "$deb" Package Version Architecture Depends
[ "$(dpkg-deb --field "$deb" Package)" = lexsuite ] || bad "package is not named lexsuite"
dpkg -x "$deb" "$work/root" || exit 1
root=$work/root/usr

for p in $suite; do
    if [ ! -d "$src/programs/$p" ]; then
        echo "skipped $p: not in this source tree yet"
        continue
    fi
    [ -x "$root/bin/$p" ] || { bad "$p is not in the package"; continue; }
    same_page "$src/man/man1/$p.1" man1
    out=$(cd "$work" && "$root/bin/$p" --version 2>&1)
    status=$?
    case "$out" in
        "$p version "*) [ $status -eq 0 ] || bad "$p --version ended with $status" ;;
        *) bad "$p --version printed: $out" ;;
    esac
    echo "$out"
done
# Only the programs: no test helper or library rides along.
for f in "$root"/bin/*; do
    case " $suite " in *" $(basename "$f") "*) ;; *) bad "unexpected file in the package: $f" ;; esac
done
for page in "$src"/man/man5/*.5; do
    same_page "$page" man5
done
exit $fail
