#!/bin/sh
# From nothing to a tested library: installs what is missing, builds the
# Release configuration and runs its tests on each code path (KELVO_CPU=avx2,
# the best path this processor has, then KELVO_CPU=baseline), then builds and
# runs the tests once more under AddressSanitizer and UndefinedBehaviorSanitizer
# on the best path, and fuzzes each still-image export for a short while.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sh "$root/scripts/install-deps.sh"

sh "$root/scripts/build.sh" release
for path in avx2 baseline; do
    echo "== Release tests, KELVO_CPU=$path"
    (cd "$root/build/release" && KELVO_CPU=$path ctest --output-on-failure -j "$jobs")
done

sh "$root/scripts/build.sh" sanitize -DKELVO_SANITIZE=ON -DKELVO_BUILD_BENCH=OFF -DKELVO_BUILD_EXAMPLES=OFF
(cd "$root/build/sanitize" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs")

# Each export's fuzz target for a short fixed time (a minute in all).
sh "$root/scripts/fuzz.sh" 12
