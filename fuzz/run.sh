#!/usr/bin/env bash
# fuzz/run.sh BUILD SECONDS [NAME...]: runs the libFuzzer targets of BUILD
# (all, or those named) for SECONDS, all at once, each on a working corpus in
# BUILD seeded from its corpus folder in the repository. Crashes land in fuzz-out/.
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-600}
shift 2 || true
out=fuzz-out
mkdir -p "$out"
[ -s "$build/fuzzers.txt" ] || { echo "no fuzz targets in $build (configure with -DKORV_FUZZ=ON)" >&2; exit 1; }
pids=()
names=()
while read -r exe seeds; do
    name=$(basename "$exe")
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then
        continue
    fi
    work="$build/fuzz-corpus/$name"
    mkdir -p "$work"
    echo "fuzzing $name for ${seconds}s (seeds: $seeds)"
    "$exe" -max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$out/$name-" \
        -print_final_stats=1 "$work" $seeds >"$out/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
done <"$build/fuzzers.txt"
status=0
for i in "${!pids[@]}"; do
    log="$out/${names[$i]}.log"
    if wait "${pids[$i]}"; then
        echo "${names[$i]}: $(awk '/stat::number_of_executed_units/ {print $2}' "$log") runs in ${seconds}s, no fault"
    else
        echo "${names[$i]}: FAULT, see $log"
        status=1
    fi
done
exit $status
