#!/bin/sh
# install_test.sh BUILD-DIR SOURCE-DIR: `make install` puts the programs,
# their pages, the documentation with the examples and the completions into
# a scratch PREFIX (and under DESTDIR), and `make uninstall` with the same
# PREFIX takes every one of them away again, leaving another package's file
# where it is.
set -u
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
bad() { echo "$*"; fail=1; }

# check DESTDIR PREFIX
check() {
    root=$1$2
    mkdir -p "$root/bin" && echo "another package's" > "$root/bin/other"
    # What `make install` runs, without its build step: this build is the
    # one under test and is built already.
    DESTDIR=$1 cmake --install "$build" --prefix "$2" > "$work/install.log" 2>&1 ||
        { cat "$work/install.log"; bad "install into $root failed"; return; }
    for f in bin/ambrel share/man/man1/ambrel.1.gz share/man/man5/ekl.5.gz \
             share/doc/lexsuite/README.md share/doc/lexsuite/copyright \
             share/doc/lexsuite/examples/rotokas/rotokas.sfl \
             share/bash-completion/completions/ambrel; do
        [ -f "$root/$f" ] || bad "make install left no $f in $root"
    done
    for p in "$root"/bin/*; do
        name=$(basename "$p")
        [ "$name" = other ] && continue
        [ -f "$root/share/bash-completion/completions/$name" ] || bad "no completion for $name"
    done
    DESTDIR=$1 env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$src" uninstall BUILD="$build" PREFIX="$2" > "$work/uninstall.log" 2>&1 ||
        { cat "$work/uninstall.log"; bad "make uninstall from $root failed"; }
    left=$(cd "$root" && find . ! -type d ! -path ./bin/other)
    [ -z "$left" ] && [ ! -d "$root/share/doc/lexsuite" ] ||
        bad "make uninstall left behind in $root: $left"
    [ -f "$root/bin/other" ] || bad "make uninstall removed another package's file"
}

check "" "$work/prefix"
check "$work/dest" /usr
exit $fail
