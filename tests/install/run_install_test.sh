#!/bin/sh
# Installs the built library into a scratch prefix, then builds and runs a tiny
# C host against it twice: through find_package(kelvo) and through pkg-config.
set -eu
build_dir=$1
src_dir=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

cmake -S "$src_dir" -B "$work/host" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/host" >/dev/null
"$work/host/kelvo_c_host"

libdir=$(dirname "$(find "$work/prefix" -name kelvo.pc | head -n 1)")
PKG_CONFIG_PATH="$libdir" cc -std=c99 -Wall -Wextra -Werror -o "$work/pc_host" \
    "$src_dir/c_host.c" $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs kelvo)
LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/pc_host"
echo "install test passed"
