#!/usr/bin/env bash
# `cmake --install` of the build tree into a fresh prefix: exactly the files
# of installed-files.txt; AppStream finds the desktop entry, the icon and the
# programs its description names (appstreamcli validate-tree); the manual
# pages format without a warning; the installed snapshot program runs from
# its new place and tells its version.
set -u
build=${1:?usage: install_tree_test.sh build-dir installed-files.txt po-dir}
list=${2:?usage: install_tree_test.sh build-dir installed-files.txt po-dir}
podir=${3:?usage: install_tree_test.sh build-dir installed-files.txt po-dir}
skip() { echo "SKIP: $*"; exit 77; }
command -v appstreamcli >/dev/null || skip "appstreamcli is not installed (package appstream)"
command -v man >/dev/null || skip "man is not installed (package man-db)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checks=0 failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }

cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; echo "FAIL: cmake --install failed"; exit 1; }
(cd "$work/usr" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$work/have"
# The list, and a compiled catalog for every po/*.po (their number grows).
{ grep -v '^#' "$list"; for po in "$podir"/*.po; do
    [ -e "$po" ] && echo "share/locale/$(basename "$po" .po)/LC_MESSAGES/korvelin.mo"; done; } |
    LC_ALL=C sort >"$work/want"
check
if ! diff -u "$work/want" "$work/have" >"$work/diff"; then
    fail "the installed files differ from $list (- missing, + not listed):"
    cat "$work/diff"
fi

check
if ! appstreamcli validate-tree --no-net "$work" >"$work/tree.log" 2>&1; then
    fail "appstreamcli validate-tree rejects the installed tree:"
    cat "$work/tree.log"
fi

for page in "$work"/usr/share/man/man1/*.1.gz; do
    check
    # The check lintian makes: groff's warnings while formatting the page.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
        man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
done

check
out=$("$work/usr/bin/korvelin-snapshot" --version 2>&1) || fail "the installed korvelin-snapshot --version failed: $out"
grep -qx 'korvelin-snapshot [0-9][0-9.]*' <<<"$out" || fail "the installed --version printed '$out'"
check
"$work/usr/bin/korvelin-snapshot" >/dev/null || fail "the installed korvelin-snapshot did not take a snapshot"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
