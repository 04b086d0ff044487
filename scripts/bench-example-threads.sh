#!/bin/sh
# kelvo-enhance on a 12-megapixel photograph (data/chelsea.ppm mirrored into
# 4000 x 3000) while two busy loops started here keep two processors busy:
# prints the time on one thread, on all threads (the program's own passive
# waiting) and on all threads with the runtime's spinning forced back on.
# Usage: sh scripts/bench-example-threads.sh [path/to/kelvo-enhance]
# (default: builds build/example as scripts/run-example.sh does). Needs python3.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
if [ -z "$program" ]; then
    cmake -S "$root" -B "$root/build/example" -DCMAKE_BUILD_TYPE=Release \
        -DKELVO_BUILD_TESTS=OFF -DKELVO_BUILD_BENCH=OFF >/dev/null
    cmake --build "$root/build/example" -j "$(nproc)" --target kelvo-enhance >/dev/null
    program="$root/build/example/examples/kelvo-enhance"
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

python3 - "$root/data/chelsea.ppm" "$work/photo.ppm" <<'PY'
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
PY

sh -c 'while :; do :; done' &
busy1=$!
sh -c 'while :; do :; done' &
busy2=$!

run() {
    start=$(date +%s.%N)
    env "$@" "$program" --quiet "$work/photo.ppm" "$work/out.jpg"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f s\n", $2 - $1 }'
}
echo "kelvo-enhance, 4000 x 3000, $(nproc) processors, two of them kept busy:"
printf "  1 thread:                             "; run OMP_NUM_THREADS=1
printf "  all threads (passive waiting):        "; run OMP_NUM_THREADS="$(nproc)"
printf '  all threads, OMP_WAIT_POLICY=active: '; run OMP_NUM_THREADS="$(nproc)" OMP_WAIT_POLICY=active
