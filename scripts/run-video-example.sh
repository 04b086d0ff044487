#!/bin/sh
# From a fresh clone to a video through kelvo-video: installs what is missing
# (and ffmpeg, which decodes and encodes around it), builds the library and the
# example program kelvo-video only (build/example; no tests or benchmarks),
# makes a two-second clip that pans across data/coffee.jpg and runs it through
# kelvo-video, writing build/coffee-pan-2x.mp4 (and the clips before and after
# as YUV4MPEG2 beside it). Without arguments the mode is
# --2x; arguments replace it and go to kelvo-video (see
# build/example/examples/kelvo-video --help), for example --deinterlace-2x --tff.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
sh "$root/scripts/install-deps.sh"
if ! command -v ffmpeg >/dev/null 2>&1; then
    echo "installing: ffmpeg"
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq ffmpeg
fi
cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release \
    -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build/example" -j "$jobs" --target kelvo-video
[ $# -gt 0 ] || set -- --2x
clip="$root/build/coffee-pan.y4m" result="$root/build/coffee-pan-2x.y4m" out="$root/build/coffee-pan-2x.mp4"
# 48 frames at 24 a second of a 320 x 240 window moving 3 pixels right and 1
# down a frame, as YUV4MPEG2; kelvo-video's result is encoded by ffmpeg.
ffmpeg -loglevel error -y -loop 1 -i "$root/data/coffee.jpg" \
    -vf "crop=320:240:'40+3*n':'40+n',format=yuv420p" -r 24 -frames:v 48 -f yuv4mpegpipe "$clip"
"$root/build/example/examples/kelvo-video" "$@" "$clip" "$result"
ffmpeg -loglevel error -y -f yuv4mpegpipe -i "$result" -pix_fmt yuv420p "$out"
echo "wrote $out"
