#!/bin/sh
# From a fresh clone to an enhanced photograph: installs what is missing, builds
# the library and the example program kelvo-enhance only (build/example; no
# tests or benchmarks) and runs it on data/coffee.jpg, writing
# build/coffee-enhanced.jpg. Extra arguments go to the example (see
# build/example/examples/kelvo-enhance --help).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sh "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release \
    -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/example" -j "$jobs" --target kelvo-enhance
"$root/build/example/examples/kelvo-enhance" "$@" "$root/data/coffee.jpg" "$root/build/coffee-enhanced.jpg"
