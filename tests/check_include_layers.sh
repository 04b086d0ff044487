#!/bin/sh
# Folders of src/ include only downward: the folder graph of the quoted
# includes has no cycle (a folder of src/video counts on its own, any other
# folder by its top-level name), and nothing outside src/api includes from it.
# Usage: check_include_layers.sh <src directory>
set -eu
src=${1:?usage: check_include_layers.sh <src directory>}
cd "$src"
status=0

edges=$(mktemp)
files=$(mktemp)
trap 'rm -f "$edges" "$files"' EXIT
find . \( -name '*.h' -o -name '*.cpp' \) | sed 's|^\./||' | sort > "$files"
# One line per include across folders: from-folder to-folder file header.
# Includes that name no file of src/ (public and system headers) are skipped.
awk 'function folder(path, p) {
         n = split(path, p, "/")
         if (p[1] == "video" && n > 2) return p[1] "/" p[2]
         return n > 1 ? p[1] : "."
     }
     NR == FNR { have[$0] = 1; next }
     /^[ \t]*#[ \t]*include[ \t]*"/ {
         inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
         if (!(inc in have)) next
         from = folder(FILENAME); to = folder(inc)
         if (from != to) print from, to, FILENAME, inc
     }' "$files" $(cat "$files") > "$edges"

upward=$(awk '$2 == "api" && $1 != "api" { print "  " $3 " includes " $4 }' "$edges")
if [ -n "$upward" ]; then
    echo "includes from api/ outside it:"
    echo "$upward"
    status=1
fi

if ! cut -d' ' -f1-2 "$edges" | sort -u | tsort > /dev/null 2>&1; then
    echo "the folders include each other in a circle:"
    cut -d' ' -f1-2 "$edges" | sort -u | tsort 2>&1 >/dev/null | sed 's/^/  /'
    # For each two folders that include each other, the includes that do it.
    awk '{ e[$1 " " $2] = e[$1 " " $2] "\n    " $3 " includes " $4 }
         END { for (k in e) { split(k, p, " "); r = p[2] " " p[1]; if (r in e) print "  " k ":" e[k] } }' "$edges"
    status=1
fi
exit $status
