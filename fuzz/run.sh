#!/usr/bin/env bash
# fuzz/run.sh BUILD SECONDS: runs every libFuzzer target of BUILD for SECONDS,
# all at once, each on a working corpus in BUILD seeded from the repository.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
out=fuzz-out
mkdir -p "$out"
pids=()
names=()
while IFS= read -r -d '' exe; do
    name=$(basename "$exe")
    src=$(dirname "$(grep -l "$name" fuzz/*/CMakeLists.txt | head -n1)")
    work="$build/fuzz-corpus/$name"
    mkdir -p "$work"
    seeds=()
    for d in "$src"/corpus*; do [ -d "$d" ] && seeds+=("$d"); done
    echo "fuzzing $name for ${seconds}s (seeds: ${seeds[*]:-none})"
    "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$out/$name-" \
        -print_final_stats=1 "$work" "${seeds[@]}" >"$out/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
done < <(find "$build/fuzz" -type f -executable -name 'fuzz_*' -print0)
status=0
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
        echo "${names[$i]}: $(grep -E 'stat::number_of_executed_units' "$out/${names[$i]}.log" | awk '{print $2}') runs, no fault"
    else
        echo "${names[$i]}: FAULT, see $out/${names[$i]}.log"
        status=1
    fi
done
exit $status
