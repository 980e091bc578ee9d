#!/bin/sh
# Makes sure the tools and libraries a target needs are here: "build" (the
# default: programs and tests), "bench" or "fuzz".  As root it installs what
# is missing with apt-get; otherwise it names the packages and stops.
what=${1:-build}
missing=""
need() {  # need PACKAGE TEST-COMMAND
    if ! sh -c "$2" >/dev/null 2>&1; then missing="$missing $1"; fi
}
need cmake "command -v cmake"
need ninja-build "command -v ninja"
need g++ "command -v g++"
need libgtest-dev "test -f /usr/include/gtest/gtest.h"
# Unicode normalisation, character classes and widths.
need libutf8proc-dev "test -f /usr/include/utf8proc.h"
# kelvor draws its screen with ncursesw; its tests run it inside tmux.
need libncurses-dev "test -f /usr/include/ncursesw/curses.h || test -f /usr/include/curses.h"
need tmux "command -v tmux"
# The manual pages are checked with groff and mandoc; the package is made by
# CPack, which asks dpkg-shlibdeps for its dependencies (dpkg-buildflags
# gives the build its flags), and checked by lintian.
need groff-base "command -v groff"
need mandoc "command -v mandoc"
need dpkg-dev "command -v dpkg-shlibdeps"
need lintian "command -v lintian"
case "$what" in
bench)
    need libbenchmark-dev "test -f /usr/include/benchmark/benchmark.h"
    need libsqlite3-dev "test -f /usr/include/sqlite3.h"
    need sqlite3 "command -v sqlite3" ;;
fuzz)
    need clang "command -v clang++"
    need libclang-rt-14-dev "ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" ;;
esac
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq $missing >/dev/null || exit 1
    exit 0
fi
echo "Missing packages:$missing"
echo "Install them with: sudo apt-get install$missing"
exit 1
