#!/bin/sh
# Builds the libFuzzer targets of the still-image exports with clang (under
# AddressSanitizer and UndefinedBehaviorSanitizer) into build/fuzz and runs each
# for the given number of seconds (default 12), starting from the seed corpus in
# fuzz/corpus. New inputs go to build/fuzz/corpus; a crash leaves its input in
# build/fuzz/findings and makes the script fail.
# Usage: scripts/fuzz.sh [seconds per target]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-12}
jobs=$(nproc 2>/dev/null || echo 2)
out="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=Release -DKELVO_BUILD_FUZZ=ON \
    -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF -DKELVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$out" -j "$jobs" --target noise_fuzz dejpeg_fuzz yuv_edge_fuzz kelvo_rgb3_fuzz kelvo_rgb_fuzz
mkdir -p "$out/findings"
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export OMP_WAIT_POLICY="${OMP_WAIT_POLICY:-passive}"
# Each target runs in a process of its own; as many run at once as there are
# processors (each still fuzzes for the full time given).
fuzz_one() {
    name=$1
    corpus="$out/corpus/$name"
    mkdir -p "$corpus"
    rc=0
    "$out/fuzz/${name}_fuzz" "$corpus" "$root/fuzz/corpus/$name" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=4096 -malloc_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/findings/${name}-" \
        >"$out/$name.log" 2>&1 || rc=$?
    echo "$rc" >"$out/$name.status"
}
targets="noise dejpeg yuv_edge kelvo_rgb3 kelvo_rgb"
running=0
for name in $targets; do
    fuzz_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait
status=0
for name in $targets; do
    log="$out/$name.log"
    if [ "$(cat "$out/$name.status")" = 0 ]; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        cov=$(sed -n 's/^#[0-9]*[[:space:]]*DONE[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, features \2/p' "$log")
        echo "fuzz $name: ${runs:-?} runs in ${seconds} s, ${cov:-coverage not reported}, corpus $(ls "$out/corpus/$name" | wc -l) inputs"
    else
        echo "fuzz $name: FAILED (log $log)"
        tail -n 40 "$log"
        status=1
    fi
done
exit $status
