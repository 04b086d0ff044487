#!/bin/sh
# From nothing to a tested library: installs what is missing, builds the
# Release configuration and runs its tests, then builds and runs the tests once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, and fuzzes each
# still-image export for a short while.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sh "$root/scripts/install-deps.sh"

sh "$root/scripts/build.sh" release
(cd "$root/build/release" && ctest --output-on-failure -j "$jobs")

sh "$root/scripts/build.sh" sanitize -DKELVO_SANITIZE=ON -DKELVO_BUILD_BENCH=OFF -DKELVO_BUILD_EXAMPLES=OFF
(cd "$root/build/sanitize" && \
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j "$jobs")

# Each export's fuzz target for a short fixed time (a minute in all).
sh "$root/scripts/fuzz.sh" 12
