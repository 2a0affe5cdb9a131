#!/usr/bin/env bash
# The product's folders are layers, lowest first: framework/ and arj/, env/, log/, handoff/, ui/, app/. A file
# includes headers of its own folder and of lower layers only; tools/ and the tests may include any. Prints
# every include that reaches upwards (or sideways into the other folder of the lowest layer) and fails on one.
# $1: the source tree's root.
set -euo pipefail
cd "$1"

folders=(framework arj env log handoff ui app)
files=$(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) | sort)
if [ -z "$files" ]; then
    echo "FAIL: no source files found under $1"
    exit 1
fi

# shellcheck disable=SC2086 # one argument per file name; the names hold no blanks
awk -v count="$(wc -l <<< "$files")" '
BEGIN {
    rank["framework"] = 0; rank["arj"] = 0; rank["env"] = 1; rank["log"] = 2
    rank["handoff"] = 3; rank["ui"] = 4; rank["app"] = 5
}
FNR == 1 { split(FILENAME, parts, "/"); own = parts[1] }
/^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    split(target, to, "/")
    if ((to[1] in rank) && to[1] != own && rank[to[1]] >= rank[own]) {
        printf "FAIL: %s:%d includes %s (layer %s above or beside %s)\n", FILENAME, FNR, target, to[1], own
        failures++
    }
}
END {
    if (failures) { printf "%d includes across layers\n", failures; exit 1 }
    printf "layers: %d files, every include downwards\n", count
}' $files
