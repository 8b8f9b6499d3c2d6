# Sourced by the shell tests. `missing WHAT` ends a test that cannot run here
# because a program or package is missing: skipped (exit status 77) on a
# developer's machine, failed under CI=true, where ./test.sh has installed
# everything a test needs, so that a missing install step is never hidden.
missing() {
    echo "skipped: $*"
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $* (CI=true: ./test.sh installs what every test needs)" >&2
        exit 1
    fi
    exit 77
}
