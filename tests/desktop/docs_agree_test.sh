#!/usr/bin/env bash
# The manual pages, the AppStream release and the programs tell the same
# story: every accelerator of the resource script and every key the help's
# keys panel names is in korvelin(1), every
# option that korvelin-snapshot --help lists is in korvelin-snapshot(1), and
# the one version number of the build is what --version prints, what the
# window titles and the AppStream release carry and what both pages name.
set -u
snap=${1:?usage: docs_agree_test.sh korvelin-snapshot korvelin.rc man-dir metainfo version help-file}
rc=$2 mandir=$3 metainfo=$4 version=$5 help=$6
command -v man >/dev/null || { echo "SKIP: man is not installed (package man-db)"; exit 77; }
checks=0 failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { checks=$((checks + 1)); }
page() { MANWIDTH=200 man -l "$mandir/$1" 2>/dev/null; }

keys=$(page korvelin.1 | sed -n '/^KEYS/,/^[A-Z]/p')
# Accelerator lines of the script: "X", MI_EXIT, AF_CHAR | AF_ALT
accelerators=$(sed -n 's/^ *"\(.\)", *[A-Z_0-9]*, *\(AF_CHAR[A-Z_ |]*\).*/\1 \2/p' "$rc" |
    while read -r key flags; do
        prefix=""
        case "$flags" in *AF_CONTROL*) prefix="Ctrl+" ;; esac
        case "$flags" in *AF_ALT*) prefix="${prefix}Alt+" ;; esac
        echo "$prefix$(tr a-z A-Z <<<"$key")"
    done | sort -u)
for key in $accelerators; do
    check
    grep -q -- "$key" <<<"$keys" || fail "korvelin(1) does not list the accelerator $key"
done
[ "$checks" -ge 8 ] || fail "found only $checks accelerators in $rc"

# The keys panel (1000) of the help file: its {b|KEY} marks.
helpkeys=$(sed -n '/^\.panel 1000 /,/^\.panel /p' "$help" | grep -o '{b|[^}]*}' | sed 's/^{b|//;s/}$//' | sort -u)
[ -n "$helpkeys" ] || fail "the help file's keys panel names no key"
while IFS= read -r key; do
    [ -n "$key" ] || continue
    check
    grep -qF -- "$key" <<<"$keys" || fail "korvelin(1) does not list the key $key of the keys help"
done <<<"$helpkeys"

options=$(page korvelin-snapshot.1 | sed -n '/^OPTIONS/,/^[A-Z]/p')
for option in $("$snap" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    check
    grep -q -- "$option" <<<"$options" || fail "korvelin-snapshot(1) does not describe $option"
done

check
out=$("$snap" --version)
[ "$out" = "korvelin-snapshot $version" ] || fail "--version printed '$out', not 'korvelin-snapshot $version'"
check
titles=$(grep -c "KORVELIN v$version[\" ]" "$rc")
[ "$titles" -eq 3 ] || fail "$titles of the 3 title and product strings of $rc carry v$version"
check
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream release is not $version"
for p in korvelin.1 korvelin-snapshot.1; do
    check
    grep -q "^\.TH .*\"KORVELIN $version\"" "$mandir/$p" || fail "$p does not name version $version"
done

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
