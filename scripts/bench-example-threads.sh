#!/bin/sh
# The example programs while two busy loops started here keep two processors
# busy: kelvo-enhance on a 12-megapixel photograph (data/chelsea.ppm mirrored
# into 4000 x 3000), and kelvo-video --2x on 20 frames of a 320 x 240 pan
# across the same photo. Prints the time of each on one thread, on all threads
# (the programs' own passive waiting) and on all threads with the runtime's
# spinning forced back on; all threads should never be slower than one.
# Usage: sh scripts/bench-example-threads.sh [path/to/kelvo-enhance [path/to/kelvo-video]]
# (default: builds build/example as scripts/run-example.sh does). Needs python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
enhance=${1:-}
video=${2:-}
if [ -z "$enhance" ] || [ -z "$video" ]; then
    cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release \
        -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/build/example" -j "$(nproc)" --target kelvo-enhance kelvo-video >/dev/null
    [ -n "$enhance" ] || enhance="$root/build/example/examples/kelvo-enhance"
    [ -n "$video" ] || video="$root/build/example/examples/kelvo-video"
fi
work=$(mktemp -d)
busy1=""
busy2=""
cleanup() {
    [ -n "$busy1" ] && kill "$busy1" 2>/dev/null
    [ -n "$busy2" ] && kill "$busy2" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The 12-megapixel photo, and 20 frames of 320 x 240, 4:2:0, BT.601 video range,
# of a window moving 3 pixels right and 1 down a frame.
python3 - "$root/data/chelsea.ppm" "$work/photo.ppm" "$work/pan.y4m" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    start = at
    while not data[at:at + 1].isspace():
        at += 1
    fields.append(data[start:at])
at += 1
w, h = int(fields[1]), int(fields[2])
rows = [data[at + y * w * 3: at + (y + 1) * w * 3] for y in range(h)]
flipped = [b"".join(r[x * 3:x * 3 + 3] for x in range(w - 1, -1, -1)) for r in rows]
W, H = 4000, 3000
with open(sys.argv[2], "wb") as out:
    out.write(b"P6\n%d %d\n255\n" % (W, H))
    for y in range(H):
        k, r = divmod(y, h)
        src = r if k % 2 == 0 else h - 1 - r
        pair = rows[src] + flipped[src]
        line = pair * (W // (2 * w) + 1)
        out.write(line[:W * 3])
W, H, N = 320, 240, 20
def px(x, y):
    o = at + (y * w + x) * 3
    return data[o], data[o + 1], data[o + 2]
clamp = lambda v: max(0, min(255, int(round(v))))
with open(sys.argv[3], "wb") as out:
    out.write(b"YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n" % (W, H))
    for n in range(N):
        x0, y0 = 3 * n, n
        Y, U, V = bytearray(W * H), bytearray(W * H // 4), bytearray(W * H // 4)
        for y in range(H):
            for x in range(W):
                r, g, b = px(x0 + x, y0 + y)
                Y[y * W + x] = clamp(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255)
        for y in range(H // 2):
            for x in range(W // 2):
                r, g, b = px(x0 + 2 * x, y0 + 2 * y)
                U[y * W // 2 + x] = clamp(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255)
                V[y * W // 2 + x] = clamp(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255)
        out.write(b"FRAME\n" + bytes(Y) + bytes(U) + bytes(V))
PY

sh -c 'while :; do :; done' &
busy1=$!
sh -c 'while :; do :; done' &
busy2=$!

# run PROGRAM ARGS... -- ENV...: the wall time of one run of PROGRAM with ENV set.
run() {
    args=""
    while [ "$1" != "--" ]; do args="$args $1"; shift; done
    shift
    start=$(date +%s.%N)
    # shellcheck disable=SC2086
    env "$@" $args
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f s\n", $2 - $1 }'
}
three() {
    printf "  1 thread:                             "; run "$@" -- OMP_NUM_THREADS=1
    printf "  all threads (passive waiting):        "; run "$@" -- OMP_NUM_THREADS="$(nproc)"
    printf '  all threads, OMP_WAIT_POLICY=active: '; run "$@" -- OMP_NUM_THREADS="$(nproc)" OMP_WAIT_POLICY=active
}
echo "kelvo-enhance, 4000 x 3000, $(nproc) processors, two of them kept busy:"
three "$enhance" --quiet "$work/photo.ppm" "$work/out.jpg"
echo "kelvo-video --2x, 20 frames of 320 x 240, the same two processors kept busy:"
three "$video" --2x --quiet "$work/pan.y4m" "$work/pan-2x.y4m"
