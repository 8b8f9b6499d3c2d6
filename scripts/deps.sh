# Installs the Debian packages the build and the tests need, only those that
# are missing. Sourced by run.sh and test.sh.
quarn_ensure_packages() {
    local missing=()
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# (x11-utils: xprop and xwininfo read a window's properties in the tests
# under Xvfb; pcmanfm, openbox and xdotool: the drag of device files onto a
# real file manager under a window manager; libxcb1-dev: the program answers
# a file manager's request for dragged files through the X connection;
# nettle-dev and nlohmann-json3-dev: SHA-256 and JSON of the load set.)
QUARN_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config python3 libgtest-dev libgmock-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-serialport-dev libgl-dev tzdata xvfb xauth
    x11-utils libxcb1-dev pcmanfm openbox xdotool nettle-dev nlohmann-json3-dev)

# What the tests start or read beyond the build: ser2net (the serial device
# server in front of the emulator), python3-jsonschema (the JSON Schemas of
# trelmctl's output and records checked against real output),
# bash-completion (trelmctl's completion tried in bash), systemd
# (systemd-analyze verify of the station unit), util-linux (setpriv: tests
# that need an ordinary user run as uid 65534 when started as root) and
# bsdutils (script: a terminal for trelmctl's progress).
QUARN_TEST_PACKAGES=(ser2net python3-jsonschema bash-completion systemd util-linux bsdutils)

# What the package tests need beyond the build: dpkg-shlibdeps, dpkg-gensymbols
# and the file utility for CPack's Debian packages, mmdebstrap for the clean
# Debian root, Debian's checks of packages, menu entries and AppStream
# metainfo (lintian, desktop-file-validate, appstreamcli validate and compose),
# and a Wayland compositor with Qt's Wayland plugin for the program's window.
QUARN_PACKAGE_TEST_PACKAGES=(dpkg-dev file mmdebstrap lintian desktop-file-utils appstream
    appstream-compose weston qt6-wayland)
