# Reporting helpers for the package test scripts and the Windows downloads' test (sourced). Each
# check prints "ok", "FAIL" or "skip" (with its reason) and what it looked at, and is counted; a
# package script ends with finish, which exits 1 when any check failed.

passed=0 failures=0 skipped=0

ok()
{
    echo "ok:   $*"
    passed=$((passed + 1))
}

# A check that could not run: counted apart, never as passed.
skip()
{
    echo "skip: $*"
    skipped=$((skipped + 1))
}

bad()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect DESCRIPTION COMMAND...: the command must succeed.
expect()
{
    local what="$1"; shift
    if "$@"; then ok "$what"; else bad "$what"; fi
}

# expect_equal DESCRIPTION EXPECTED ACTUAL
expect_equal()
{
    if [ "$2" = "$3" ]; then
        ok "$1"
    else
        bad "$1"
        diff <(echo "$2") <(echo "$3") | sed 's/^/      /' || true
    fi
}

finish()
{
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}

# The package files CPack left in a folder; stops the test when either is missing.
find_packages()
{
    deb=$(ls "$1"/tormel-calvane_*_*.deb 2>/dev/null | head -n 1 || true)
    archive=$(ls "$1"/TormelCalvane-*-linux-*.tar.gz 2>/dev/null | head -n 1 || true)
    if [ -z "$deb" ] || [ -z "$archive" ]; then
        echo "FAIL: no package in $1: run scripts/package.sh first"
        exit 1
    fi
}
