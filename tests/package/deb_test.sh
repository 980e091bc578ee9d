#!/bin/sh
# deb_test.sh BUILD-DIR SOURCE-DIR [hardened|plain]: builds the Debian package from the build,
# has lintian check it, unpacks it into a scratch root with dpkg -x, and runs
# every packaged program's --version from there; the programs are stripped
# and link the system's C++ runtime, and the documentation, examples and
# bash completions are there.  A program of the suite that the source tree
# does not hold yet is skipped, and the test says so.  A "plain" build (one
# for the sanitizers, without Debian's build flags) is not asked for the
# hardening.
set -u
build=$1
src=$2
flags=${3:-hardened}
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

# Clean at lintian's default level (errors and warnings), and none of the
# hardening or section notes that it gives as information only.
lint=$(lintian --display-info --fail-on error,warning "$deb" 2>&1)
status=$?
echo "$lint" | grep -v '^running with root privileges'
[ $status -eq 0 ] || bad "lintian found errors or warnings (status $status)"
echo "$lint" | grep -q 'binary-has-unneeded-section' && bad "lintian: programs with unneeded sections"
if [ "$flags" = hardened ]; then
    echo "$lint" | grep -q 'hardening-' && bad "lintian: programs without hardening"
else
    echo "not checked for hardening: a build without Debian's build flags"
fi

dpkg -x "$deb" "$work/root" || exit 1
root=$work/root/usr
doc=$root/share/doc/lexsuite

for p in $suite; do
    if [ ! -d "$src/programs/$p" ]; then
        echo "skipped $p: not in this source tree yet"
        continue
    fi
    [ -x "$root/bin/$p" ] || { bad "$p is not in the package"; continue; }
    same_page "$src/man/man1/$p.1" man1
    cmp -s "$root/share/bash-completion/completions/$p" "$src/packaging/bash-completion/lexsuite" ||
        bad "$p has no bash completion in the package"
    # The shared C++ runtime, so that its updates reach the program.
    readelf -d "$root/bin/$p" | grep -q 'NEEDED.*libstdc++' ||
        bad "$p does not link the shared C++ runtime"
    readelf -S "$root/bin/$p" | grep -q '\.symtab\|\.debug_\|\.comment' &&
        bad "$p keeps symbols, debug information or a .comment section"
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

# The documentation: the licence as the source has it, the changelog whose
# newest entry is the package's version, the README, and the examples
# unchanged but for the demo driver, which runs a build tree's programs.
cmp -s "$doc/copyright" "$src/packaging/debian/copyright" || bad "no copyright file in the package"
version=$(dpkg-deb --field "$deb" Version)
gzip -dc "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 | grep -q "^lexsuite ($version) " ||
    bad "changelog.Debian.gz does not begin with version $version"
gzip -dc "$doc/README.md.gz" 2>/dev/null | cmp -s - "$src/README.md" || bad "no README in the package"
(cd "$src/examples" && find . -type f ! -name demo.sh ! -path './demo.d/*') | while read -r f; do
    cmp -s "$src/examples/$f" "$doc/examples/$f" || echo "examples/$f"
done > "$work/examples.missing"
[ -s "$work/examples.missing" ] && bad "examples not in the package: $(cat "$work/examples.missing")"
[ -e "$doc/examples/demo.sh" ] && bad "the demo driver is in the package"
exit $fail
