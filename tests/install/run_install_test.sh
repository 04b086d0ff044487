#!/bin/sh
# Installs the built libraries into a scratch prefix, then builds and runs tiny
# C hosts against them twice: through find_package(kelvo) (targets kelvo::kelvo
# and kelvo::kelvo_video) and through pkg-config (kelvo, kelvo_video).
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
"$work/host/kelvo_c_video_host"

libdir=$(dirname "$(find "$work/prefix" -name kelvo.pc | head -n 1)")
for pair in "kelvo c_host.c" "kelvo_video c_video_host.c"; do
    set -- $pair
    PKG_CONFIG_PATH="$libdir" cc -std=c99 -Wall -Wextra -Werror -o "$work/pc_$1" \
        "$src_dir/$2" $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs "$1")
    LD_LIBRARY_PATH="$(dirname "$libdir")" "$work/pc_$1"
    # With the prefix's library directory as run path, no variable is needed.
    PKG_CONFIG_PATH="$libdir" cc -std=c99 -Wall -Wextra -Werror -o "$work/pc_rpath_$1" \
        "$src_dir/$2" $(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs "$1") \
        -Wl,-rpath,"$(PKG_CONFIG_PATH="$libdir" pkg-config --variable=libdir "$1")"
    env -u LD_LIBRARY_PATH "$work/pc_rpath_$1"
done

# The example programs, when built, are installed beside the library and find
# it through their run path, also after the prefix has moved.
if [ -x "$build_dir/examples/kelvo-enhance" ]; then
    mv "$work/prefix" "$work/moved"
    for tool in kelvo-enhance kelvo-video; do
        env -u LD_LIBRARY_PATH "$work/moved/bin/$tool" --help >/dev/null
        env -u LD_LIBRARY_PATH ldd "$work/moved/bin/$tool" | grep -q "$work/moved/.*libkelvo"
    done
fi
echo "install test passed"
