# Shared by the host tier's shell checks (sourced): failures are counted, and check_summary ends the script
# with the total.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected '$2', got '$1'"; }
# The exit status of a command, whatever it is, without ending the script under set -e.
status_of() {
    set +e
    "$@" > /dev/null 2>&1
    local status=$?
    set -e
    echo $status
}
stderr_of() { "$@" 2>&1 > /dev/null || true; }
# $1: what passed, for the closing line.
check_summary() {
    if [ $failures -ne 0 ]; then
        echo "$failures failures"
        exit 1
    fi
    echo "$1: all checks passed"
}
