# PASS/FAIL bookkeeping shared by the Wine test scripts (sourced).
passed=0
failed=0

check() {  # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then
        echo "PASS: $what"
        passed=$((passed + 1))
    else
        echo "FAIL: $what"
        failed=$((failed + 1))
    fi
}

same() {  # same ACTUAL EXPECTED, telling both when they differ
    [ "$1" == "$2" ] && return 0
    printf '  got:      %q\n  expected: %q\n' "$1" "$2" >&2
    return 1
}
