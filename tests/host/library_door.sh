#!/bin/bash
# Every library the bootstrapper loads, and every routine it looks up outside its own image, goes through
# env/LibraryLoading: the elevated process's loading policy stays one file to review. This lists the
# loader calls anywhere else in the product's folders.
set -euo pipefail
root=${1:?usage: library_door.sh SOURCE_DIR}
. "$(dirname "$0")/check_lib.sh"

allowed='^env/LibraryLoading\.(h|cpp):'
calls=$(cd "$root" && grep -rnE '\b(LoadLibrary(Ex)?[AW]?|LoadPackagedLibrary|GetProcAddress)[[:space:]]*\(' \
    --include='*.cpp' --include='*.h' app arj env framework handoff log ui || true)
[ -n "$(grep -E "^env/LibraryLoading\.cpp:" <<< "$calls")" ] || fail "the door itself loads nothing: the search is wrong"
stray=$(grep -vE "$allowed" <<< "$calls" || true)
[ -z "$stray" ] || fail "loader calls outside env/LibraryLoading:"$'\n'"$stray"
check_summary "library door"
