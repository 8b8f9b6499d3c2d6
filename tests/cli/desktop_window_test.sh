#!/usr/bin/env bash
# The program's window is tied to its menu entry. The program is installed
# into a temporary prefix and started as the menu entry starts it (the
# entry's command, through the launcher), until its first-run setup shows:
#   x11      on a real X server (run it under xvfb-run): the window's class
#            (WM_CLASS, which docks and task bars match against the entry's
#            StartupWMClass) is the one the installed entry names;
#   wayland  natively under a headless weston of its own, through Qt's
#            Wayland plugin: the window's app id (what the compositor
#            matches against the entries' names) is the installed entry's
#            name.
#
# Usage: desktop_window_test.sh x11|wayland BUILD_DIR
# Exit status 77 (skipped) without the display server or its tools; under
# CI=true a failure instead.
set -euo pipefail

mode=$1
build=$(readlink -f "$2")

source "$(dirname "$0")/../common/missing.sh"
case "$mode" in
    x11)
        [ -n "${DISPLAY:-}" ] || missing "no X server (run under xvfb-run)"
        for tool in xprop xwininfo; do
            command -v "$tool" >/dev/null || missing "no $tool"
        done
        ;;
    wayland)
        command -v weston >/dev/null || missing "no weston"
        qt_plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || true)
        ls "$qt_plugins"/platforms/libqwayland-generic.so >/dev/null 2>&1 ||
            missing "no Wayland plugin of Qt (qt6-wayland)"
        ;;
    *)
        echo "usage: $0 x11|wayland BUILD_DIR" >&2
        exit 2
        ;;
esac

tmp=$(mktemp -d "${TMPDIR:-/tmp}/trelm-window-XXXXXX")
program_pid=
weston_pid=
cleanup() {
    local pid
    for pid in "$program_pid" "$weston_pid"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$tmp/prefix
for component in library program; do
    cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null ||
        fail "cmake --install --component $component"
done
entry=$prefix/share/applications/quarnloader.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/$exec_line" ] || fail "the menu entry's command '$exec_line' is not installed"

# As the menu starts it, without the splash, so that the first-run setup is
# the first window. Its port map holds one port on the network, which the
# setup lists without opening anything: no serial port is probed, and there
# is no "no COM port" message before the setup.
start_program() {
    mkdir -p "$tmp/home"
    mkdir -p -m 700 "$tmp/ports"
    echo socket://127.0.0.1:9 >"$tmp/ports/com1"
    env HOME="$tmp/home" XDG_DATA_HOME= TRELM_PORTS="$tmp/ports" "$@" \
        "$prefix/bin/$exec_line" -Embedding >"$tmp/program.log" 2>&1 &
    program_pid=$!
}

# Waits up to 30 s for the command to succeed while the program runs.
wait_for() {
    for _ in $(seq 300); do
        "$@" && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended: $(cat "$tmp/program.log")"
        sleep 0.1
    done
    fail "not within 30 s: $*: $(cat "$tmp/program.log")"
}

if [ "$mode" = x11 ]; then
    wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ -n "$wanted" ] || fail "the menu entry names no StartupWMClass"
    start_program QT_QPA_PLATFORM=xcb
    # The mapped top-level window with the first-run setup's title.
    find_setup_window() {
        local id
        for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }'); do
            if xprop -id "$id" WM_NAME 2>/dev/null | grep -q '"Setup Quarn-Loader"' &&
                xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
                window=$id
                return 0
            fi
        done
        return 1
    }
    window=
    wait_for find_setup_window
    wm_class=$(xprop -id "$window" WM_CLASS)
    echo "$wm_class"
    # WM_CLASS(STRING) = "instance", "class"
    class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
    instance=$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", .*$/\1/p' <<<"$wm_class")
    [ "$class" = "$wanted" ] ||
        fail "the window's class is '$class', the menu entry's StartupWMClass '$wanted'"
    [ "$instance" = "$wanted" ] || fail "the window's instance name is '$instance', not '$wanted'"
else
    wanted=$(basename "$entry" .desktop)
    runtime=$tmp/runtime
    mkdir -m 700 "$runtime"
    XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=quarn-test \
        --idle-time=0 >"$tmp/weston.log" 2>&1 &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$runtime/quarn-test" ] && break
        kill -0 "$weston_pid" 2>/dev/null || fail "weston ended: $(cat "$tmp/weston.log")"
        sleep 0.1
    done
    [ -S "$runtime/quarn-test" ] || fail "weston did not come up: $(cat "$tmp/weston.log")"
    # The client's side of the Wayland protocol, as it goes to the compositor.
    start_program XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=quarn-test QT_QPA_PLATFORM=wayland \
        WAYLAND_DEBUG=client
    setup_titled() {
        grep -q 'xdg_toplevel@[0-9]*\.set_title("Setup Quarn-Loader")' "$tmp/program.log"
    }
    wait_for setup_titled
    app_ids=$(grep -o 'xdg_toplevel@[0-9]*\.set_app_id("[^"]*")' "$tmp/program.log" |
        sed 's/.*set_app_id("\(.*\)")/\1/' | sort -u)
    echo "app ids: $app_ids"
    [ "$app_ids" = "$wanted" ] || fail "the window's app id is '$app_ids', the menu entry is $wanted.desktop"
fi
echo "desktop window test ($mode) passed"
