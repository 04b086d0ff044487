#!/bin/sh
# From a fresh clone to an enhanced photograph: installs what is missing, builds
# the Release configuration and runs the example program kelvo-enhance on
# data/coffee.jpg, writing build/coffee-enhanced.jpg. Extra arguments go to the
# example (see build/release/examples/kelvo-enhance --help).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sh "$root/scripts/install-deps.sh"
sh "$root/scripts/build.sh" release
"$root/build/release/examples/kelvo-enhance" "$@" "$root/data/coffee.jpg" "$root/build/coffee-enhanced.jpg"
