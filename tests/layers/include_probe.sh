#!/usr/bin/env bash
# Whether a source that includes one header compiles with the include path of
# a target: the layers of platform/ are reachable only through the libraries
# that export them.
# Usage: include_probe.sh compiler "dir;dir;..." header yes|no
set -u
cxx=$1 dirs=$2 header=$3 want=$4
args=()
IFS=';' read -r -a list <<<"$dirs"
for d in "${list[@]}"; do
    [ -n "$d" ] && args+=("-I$d")
done
if printf '#include "%s"\n' "$header" |
    "$cxx" -std=c++20 -fsyntax-only -x c++ "${args[@]}" - 2>/dev/null; then
    got=yes
else
    got=no
fi
if [ "$got" != "$want" ]; then
    echo "FAIL: including \"$header\" compiles: $got (want $want) with ${args[*]}"
    exit 1
fi
