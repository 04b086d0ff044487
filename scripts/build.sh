#!/bin/sh
# Configures and builds kelvo into build/<name>.
# Usage: scripts/build.sh [name] [extra cmake arguments...]   (name: release)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:-release}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$root/build/$name" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$root/build/$name" -j "$jobs"
