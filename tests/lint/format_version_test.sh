#!/usr/bin/env bash
# format-sources --check under clang-format versions other than the one the
# sources are formatted with: it skips with the reason (exit 77) and never
# fails on layout alone; under the right version it checks.
set -u
script=${1:?usage: format_version_test.sh path/to/format-sources}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
row() { # what version-line want-status|fail output-pattern
    local what=$1 line=$2 want=$3 pattern=$4 out status
    printf '#!/bin/sh\n[ "$1" = --version ] && { echo "%s"; exit 0; }\nexit 1\n' "$line" >"$work/cf"
    chmod +x "$work/cf"
    out=$(CLANG_FORMAT="$work/cf" bash "$script" --check 2>&1)
    status=$?
    local ok=1
    if [ "$want" = fail ]; then
        [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || ok=0
    else
        [ "$status" -eq "$want" ] || ok=0
    fi
    if [ "$ok" -eq 0 ] || ! grep -q -- "$pattern" <<<"$out"; then
        echo "FAIL $what: status $status (want $want), output: $out"
        failures=$((failures + 1))
    fi
}
want=$(sed -n 's/^# The sources are formatted with clang-format \([0-9][0-9]*\).*/\1/p' \
    "$(dirname "$script")/../.clang-format")
[ -n "$want" ] || { echo "FAIL: .clang-format names no clang-format version"; exit 1; }
row "a newer version" "Ubuntu clang-format version $((want + 4)).1.3 (1ubuntu1)" 77 \
    "SKIP: .* is version $((want + 4)); the sources are formatted with clang-format $want"
row "an older version" "clang-format version $((want - 1)).0.1" 77 "is version $((want - 1))"
row "no version at all" "something else" 77 "is version unknown"
# The right version runs the check itself, which this stand-in fails.
row "the right version" "Debian clang-format version $want.0.6" fail ""
echo "$((4 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
