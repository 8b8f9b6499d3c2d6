#!/usr/bin/env bash
# Builds everything and runs every test. Installs missing packages first:
# those of the build, of the tests and of the package tests, so that no test
# is skipped for want of a program. Under CI=true a test that is skipped all
# the same fails the run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
quarn_ensure_packages "${QUARN_BUILD_PACKAGES[@]}" "${QUARN_TEST_PACKAGES[@]}" \
    "${QUARN_PACKAGE_TEST_PACKAGES[@]}"
# Tests that need an ordinary user run their programs as uid 65534 when the
# suite runs as root: what the build makes must be readable by others.
umask 022
cmake -S . -B build -G Ninja
cmake --build build
if [ "$(id -u)" -eq 0 ] &&
    ! setpriv --reuid=65534 --regid=65534 --clear-groups test -r build/CMakeCache.txt; then
    echo "test.sh: uid 65534 cannot read $(pwd)/build; the tests that run as an ordinary" \
        "user need every folder on the way to let others in (chmod o+x)" >&2
    [ "${CI:-}" = true ] && exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j2 "$@" 2>&1 |
    tee "$log" || status=$?
if [ "${CI:-}" = true ] && grep -q '(Skipped)$' "$log"; then
    echo "test.sh: CI=true: a skipped test is a failure (see the list above)" >&2
    exit 1
fi
exit "$status"
