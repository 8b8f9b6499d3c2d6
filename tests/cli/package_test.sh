#!/usr/bin/env bash
# Builds the Debian packages from the built tree into a temporary folder and
# checks them: one package per component with Debian's names, sections,
# descriptions and dependencies (the library and the tools without Qt), each
# file in its package and in no other, no library search path in the binaries,
# manual pages that cover every option the tools' --help lists, and that apt
# would install them here. Then what Debian's own tools say of them: lintian
# (any error, warning or information not overridden with a reason in
# packaging/lintian fails), desktop-file-validate, appstreamcli validate and
# compose; the hardening of every binary, the symbols file against the
# library's exports and the header, and the changelog, copyright file and
# metainfo against the package version.
#
# Usage: package_test.sh BUILD_DIR VERSION HAVE_PROGRAM(0|1) SOURCE_DIR
# Exit status 77 (skipped) without the Debian packaging tools; under CI=true
# a failure instead.
set -euo pipefail

build=$1
version=$2
have_program=$3
source_dir=$4

source "$(dirname "$0")/../common/missing.sh"
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-architecture dpkg-gensymbols dpkg-parsechangelog \
    readelf file lintian pkg-config systemd-analyze python3; do
    command -v "$tool" >/dev/null || missing "no $tool"
done
/usr/bin/python3 -c 'import jsonschema' 2>/dev/null || missing "no jsonschema for python3 (python3-jsonschema)"
[ -f /usr/share/bash-completion/bash_completion ] || missing "no bash-completion"
if [ "$have_program" = 1 ]; then
    for tool in desktop-file-validate appstreamcli; do
        command -v "$tool" >/dev/null || missing "no $tool"
    done
    [ -x /usr/libexec/appstreamcli-compose ] || missing "no appstreamcli compose"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/trelm-package-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

(cd "$build" && cpack -G DEB -B "$tmp/out") >"$tmp/cpack.log" 2>&1 || fail "cpack: $(cat "$tmp/cpack.log")"

packages=(libtrelm1 libtrelm-dev trelm-tools)
[ "$have_program" = 1 ] && packages+=(quarnloader)
made=$(cd "$tmp/out" && find . -maxdepth 1 -name '*.deb' -printf '%f\n' | sort)
wanted=$(for package in "${packages[@]}"; do echo "${package}_${version}_$(dpkg --print-architecture).deb"; done | sort)
[ "$made" = "$wanted" ] || fail "cpack made: $made; wanted: $wanted"

# package | section | Multi-Arch | dependencies it must have (;-separated,
# name[:relation]) | packages it must not depend on
table=(
    "libtrelm1|libs|same|libc6;libstdc++6|libtrelm1 libqt6core6"
    "libtrelm-dev|libdevel|same|libtrelm1:(= $version)|libqt6core6"
    "trelm-tools|comm|foreign|libtrelm1:(>= $version);libc6;libstdc++6|libqt6core6 libqt6gui6"
    "quarnloader|comm|no|libtrelm1:(>= $version);libqt6core6;libqt6gui6;libqt6widgets6;libqt6svg6;libqt6serialport6|"
)

for row in "${table[@]}"; do
    IFS='|' read -r package section multi needed refused <<<"$row"
    [ "$have_program" = 1 ] || [ "$package" != quarnloader ] || continue
    deb="$tmp/out/${package}_${version}_$(dpkg --print-architecture).deb"
    echo "== $package"
    dpkg-deb -f "$deb" Section Multi-Arch Depends Installed-Size
    [ "$(dpkg-deb -f "$deb" Section)" = "$section" ] || fail "$package: section $(dpkg-deb -f "$deb" Section)"
    got_multi=$(dpkg-deb -f "$deb" Multi-Arch)
    [ "${got_multi:-no}" = "$multi" ] || fail "$package: Multi-Arch '$got_multi'"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package: version $(dpkg-deb -f "$deb" Version)"
    # A short description and a long one after it.
    description=$(dpkg-deb -f "$deb" Description)
    [ "$(wc -l <<<"$description")" -ge 3 ] || fail "$package: no long description"
    summary=$(head -n 1 <<<"$description")
    [ "${#summary}" -le 80 ] || fail "$package: summary longer than 80 characters"

    depends=", $(dpkg-deb -f "$deb" Depends),"
    IFS=';' read -ra needs <<<"$needed"
    for need in "${needs[@]}"; do
        name=${need%%:*}
        relation=
        [ "$name" != "$need" ] && relation=" ${need#*:}"
        case "$depends" in
            *", $name$relation,"* | *", $name$relation "* ) ;;
            *", $name ("* | *", $name,"*) [ -z "$relation" ] || fail "$package: $name is not$relation in $depends" ;;
            *) fail "$package does not depend on $name: $depends" ;;
        esac
    done
    for refuse in $refused; do
        case "$depends" in *", $refuse "* | *", $refuse,"*) fail "$package depends on $refuse" ;; esac
    done
    # Each package the list names once.
    dupes=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | awk '{print $1}' | sort | uniq -d)
    [ -z "$dupes" ] || fail "$package names $dupes more than once"

    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed "s|^\./||" | sort >"$tmp/$package.files"
    dpkg-deb -x "$deb" "$tmp/root"
done

expect_files() {
    local package=$1
    shift
    for file in "$@"; do
        grep -qx -- "$file" "$tmp/$package.files" || fail "$file is not in $package"
    done
}
for package in "${packages[@]}"; do
    expect_files "$package" "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
done
expect_files libtrelm1 "$libdir/libtrelm.so.1" "$libdir/libtrelm.so.$version"
[ "$(wc -l <"$tmp/libtrelm1.files")" -eq 4 ] || fail "libtrelm1 holds more: $(cat "$tmp/libtrelm1.files")"
expect_files libtrelm-dev usr/include/trelm.h "$libdir/libtrelm.so" "$libdir/pkgconfig/trelm.pc" \
    "$libdir/cmake/trelm/trelmConfig.cmake" "$libdir/cmake/trelm/trelmConfigVersion.cmake" \
    "$libdir/cmake/trelm/trelmTargets.cmake"
expect_files trelm-tools usr/bin/trelmctl usr/bin/trelm-devsim \
    usr/share/man/man1/trelmctl.1.gz usr/share/man/man1/trelm-devsim.1.gz \
    usr/lib/udev/rules.d/60-trelm-usb-serial-latency.rules \
    usr/lib/systemd/system/trelm-station@.service usr/share/bash-completion/completions/trelmctl \
    usr/share/trelm/trelmctl-output.schema.json usr/share/trelm/trelmctl-record.schema.json
expect_files libtrelm-dev usr/include/trelm_version.h
# The udev rule sets the latency timer of the adapters that have one, and the
# advice that trelmctl and the program give names it.
rule=usr/lib/udev/rules.d/60-trelm-usb-serial-latency.rules
grep -qx 'ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTR{latency_timer}="1"' \
    "$tmp/root/$rule" || fail "$rule does not set the latency timer"
grep -q "${rule##*/}" "$source_dir/trelm/portmap/src/UsbDetails.cpp" ||
    fail "the latency advice does not name ${rule##*/}"
if [ "$have_program" = 1 ]; then
    expect_files quarnloader usr/bin/quarnui usr/bin/quarnloader usr/share/quarnloader/quarnloader.ini \
        usr/share/quarnloader/LANG_ENGLISH.txt usr/share/quarnloader/ERR_ENGLISH.txt \
        usr/share/quarnloader/splash.bmp usr/share/quarnloader/OemLogo.bmp \
        usr/share/applications/quarnloader.desktop usr/share/icons/hicolor/scalable/apps/quarnloader.svg \
        usr/share/man/man1/quarnui.1.gz usr/share/man/man1/quarnloader.1.gz
    for size in 16 24 32 48 64 128 256; do
        icon=usr/share/icons/hicolor/${size}x$size/apps/quarnloader.png
        expect_files quarnloader "$icon"
        file -b "$tmp/root/$icon" | grep -q "^PNG image data, $size x $size," ||
            fail "$icon: $(file -b "$tmp/root/$icon")"
    done
    [ "$(dpkg-deb -f "$tmp/out/quarnloader_${version}_$(dpkg --print-architecture).deb" Recommends)" = qt6-wayland ] ||
        fail "quarnloader does not recommend qt6-wayland"
fi
twice=$(cat "$tmp"/*.files | sort | uniq -d)
[ -z "$twice" ] || fail "in more than one package: $twice"

shlibs=$(dpkg-deb --ctrl-tarfile "$tmp/out/libtrelm1_${version}_$(dpkg --print-architecture).deb" |
    tar -xO ./shlibs)
[ "$shlibs" = "libtrelm 1 libtrelm1 (>= $version)" ] || fail "libtrelm1 shlibs: $shlibs"

# The symbols file in libtrelm1 is packaging/libtrelm1.symbols, and it names
# exactly the functions the library exports and trelm.h declares.
symbols_file=$source_dir/packaging/libtrelm1.symbols
dpkg-deb --ctrl-tarfile "$tmp/out/libtrelm1_${version}_$(dpkg --print-architecture).deb" |
    tar -xO ./symbols >"$tmp/symbols" || fail "libtrelm1 has no symbols file"
cmp -s "$tmp/symbols" "$symbols_file" || fail "libtrelm1's symbols file is not $symbols_file"
(cd "$tmp" && dpkg-gensymbols -c4 -plibtrelm1 -v"$version" -P"$tmp/root" \
    -e"$tmp/root/$libdir/libtrelm.so.$version" -I"$symbols_file" -O"$tmp/symbols.new") \
    </dev/null >"$tmp/gensymbols.log" 2>&1 ||
    fail "the library's exports differ from $symbols_file (add each new export there with the version that first has it): $(cat "$tmp/gensymbols.log")"
declared=$(grep -oE '^TRELM_API [^(]*\bTRELM_[A-Za-z0-9_]+\(' "$tmp/root/usr/include/trelm.h" |
    grep -oE 'TRELM_[A-Za-z0-9_]+\($' | tr -d '(' | sort)
listed=$(awk '/^ / { sub(/@.*/, "", $1); print $1 }' "$symbols_file" | grep -vE '^TRELM_[0-9]+$' | sort)
[ -n "$declared" ] || fail "trelm.h declares no functions"
[ "$declared" = "$listed" ] ||
    fail "trelm.h and $symbols_file name different functions: $(diff <(echo "$declared") <(echo "$listed"))"

# Installed under /usr the programs find the library in the loader's path.
# Every binary is hardened: read-only relocations bound at start, the stack
# protector and the C library's checking functions.
while read -r file; do
    if readelf -h "$tmp/root/$file" >/dev/null 2>&1; then
        ! readelf -d "$tmp/root/$file" | grep -qE 'RPATH|RUNPATH' ||
            fail "$file has a library search path: $(readelf -d "$tmp/root/$file" | grep -E 'RPATH|RUNPATH')"
        readelf -lW "$tmp/root/$file" | grep -q GNU_RELRO || fail "$file: no RELRO"
        readelf -dW "$tmp/root/$file" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' ||
            fail "$file: not bound at start (BIND_NOW)"
        imports=$(readelf --dyn-syms -W "$tmp/root/$file")
        grep -q ' __stack_chk_fail' <<<"$imports" || fail "$file: no stack protector"
        grep -qE ' __[a-z0-9_]+_chk\b' <<<"$imports" || fail "$file: no fortified C library calls"
    fi
done < <(cat "$tmp"/*.files)
# One version everywhere: every program, the header and pkg-config say the
# packages' version. quarnui answers --version without a display.
programs=(trelmctl trelm-devsim)
[ "$have_program" = 1 ] && programs+=(quarnui)
for tool in "${programs[@]}"; do
    said=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LD_LIBRARY_PATH="$tmp/root/$libdir" \
        "$tmp/root/usr/bin/$tool" --version 2>&1) || fail "the unpacked $tool --version failed: $said"
    echo "$said"
    [ "$said" = "$tool $version" ] || fail "$tool --version says '$said', not '$tool $version'"
done
grep -qx "#define TRELM_VERSION \"$version\"" "$tmp/root/usr/include/trelm_version.h" ||
    fail "trelm_version.h does not define TRELM_VERSION \"$version\""

# pkg-config names the prefix plainly, so it leaves the system folders out:
# a -L/usr/local/lib given after its flags still comes first for the linker.
flags=$(PKG_CONFIG_PATH="$tmp/root/$libdir/pkgconfig" pkg-config --cflags --libs trelm) ||
    fail "pkg-config trelm failed"
[ "$(echo $flags)" = "-ltrelm" ] || fail "pkg-config --cflags --libs trelm prints '$flags'"
[ "$(PKG_CONFIG_PATH="$tmp/root/$libdir/pkgconfig" pkg-config --variable=prefix trelm)" = /usr ] ||
    fail "trelm.pc: the prefix is not /usr"

# The JSON Schemas: the repository's files, valid schemas, and real output of
# the unpacked trelmctl validates against them.
for schema in trelmctl-output trelmctl-record; do
    cmp -s "$tmp/root/usr/share/trelm/$schema.schema.json" \
        "$source_dir/tools/trelmctl/schema/$schema.schema.json" ||
        fail "/usr/share/trelm/$schema.schema.json is not the repository's"
done
mkdir -m 0700 "$tmp/ports"
env TRELM_PORTS="$tmp/ports" LD_LIBRARY_PATH="$tmp/root/$libdir" "$tmp/root/usr/bin/trelmctl" \
    --json ls >"$tmp/out.jsonl" 2>/dev/null && fail "trelmctl ls found a device in an empty port map"
/usr/bin/python3 "$source_dir/tests/cli/validate_json.py" "$tmp/root/usr/share/trelm" output \
    "$tmp/out.jsonl" || fail "trelmctl's --json output does not validate against the shipped schema"

# The station's unit as systemd reads it, in a root with this system's units.
unit_root=$tmp/unit-root
mkdir -p "$unit_root/usr/lib/systemd/system" "$unit_root/usr/bin"
cp -a /usr/lib/systemd/system/. "$unit_root/usr/lib/systemd/system/"
cp "$tmp/root/usr/lib/systemd/system/trelm-station@.service" "$unit_root/usr/lib/systemd/system/"
cp "$tmp/root/usr/bin/trelmctl" "$unit_root/usr/bin/"
verified=$(systemd-analyze verify --man=no --root="$unit_root" trelm-station@bench.service 2>&1) ||
    fail "systemd-analyze verify: $verified"
[ -z "$verified" ] || fail "systemd-analyze verify: $verified"

# The bash completion completes trelmctl's commands.
completed=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(trelmctl sy); COMP_CWORD=1; COMP_LINE="trelmctl sy"; COMP_POINT=${#COMP_LINE}
    _trelmctl; echo "${COMPREPLY[*]}"' completion "$tmp/root/usr/share/bash-completion/completions/trelmctl") ||
    fail "the bash completion failed: $completed"
[ "$completed" = sync ] || fail "a completion of 'trelmctl sy' gives '$completed', not 'sync'"

# Every option of a tool's usage text is in its manual page.
for tool in "${programs[@]}"; do
    page=$(zcat "$tmp/root/usr/share/man/man1/$tool.1.gz" | sed 's/\\-/-/g')
    options=$(env -u DISPLAY QT_QPA_PLATFORM=xcb LD_LIBRARY_PATH="$tmp/root/$libdir" \
        "$tmp/root/usr/bin/$tool" --help |
        grep -oE '(^|[ [])--[a-z][a-z-]*' | sed 's/^[ [ ]*//' | sort -u)
    [ -n "$options" ] || fail "$tool --help lists no options"
    for option in $options; do
        grep -q -- "$option" <<<"$page" || fail "the manual page of $tool lacks $option"
    done
done

# The changelog of every package is packaging/changelog, whose latest entry
# is this version by the packages' maintainer.
changelog=$source_dir/packaging/changelog
[ "$(dpkg-parsechangelog -l "$changelog" -S Version)" = "$version" ] ||
    fail "the latest entry of $changelog is not $version: add one"
for package in "${packages[@]}"; do
    deb="$tmp/out/${package}_${version}_$(dpkg --print-architecture).deb"
    [ "$(dpkg-deb -f "$deb" Maintainer)" = "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" ] ||
        fail "$package: maintainer $(dpkg-deb -f "$deb" Maintainer) is not the changelog's"
    zcat "$tmp/root/usr/share/doc/$package/changelog.gz" | cmp -s - "$changelog" ||
        fail "$package: the changelog is not $changelog"
done

# lintian on all packages: anything it reports fails, down to information,
# unless packaging/lintian overrides it with a reason (an override that is
# no longer used is reported too).
lintian_status=0
lintian --fail-on error,warning,info --display-info --tag-display-limit 0 "$tmp"/out/*.deb \
    >"$tmp/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$tmp/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian: status $lintian_status"

if [ "$have_program" = 1 ]; then
    # The menu entry, tied to the program's window class, with an icon.
    entry=$tmp/root/usr/share/applications/quarnloader.desktop
    validation=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $validation"
    [ -z "$validation" ] || fail "desktop-file-validate: $validation"
    grep -qx 'StartupWMClass=quarnui' "$entry" || fail "the menu entry names no window class quarnui"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    for size in 48x48 scalable; do
        ls "$tmp/root/usr/share/icons/hicolor/$size/apps/$icon".* >/dev/null 2>&1 ||
            fail "no $size icon $icon"
    done

    # The AppStream metainfo: valid without warnings, this version as its
    # latest release, screenshots that are files of docs/, and a catalogue
    # entry with icons when software centres compose the package.
    metainfo=$(find "$tmp/root/usr/share/metainfo" -name '*.metainfo.xml')
    [ "$(wc -l <<<"$metainfo")" -eq 1 ] || fail "metainfo files: $metainfo"
    appstreamcli validate --no-net --no-color "$metainfo" || fail "appstreamcli validate"
    id=$(sed -n 's|.*<id>\(.*\)</id>.*|\1|p' "$metainfo")
    [ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "the metainfo of $id is $(basename "$metainfo")"
    release=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n 1 | cut -d'"' -f2)
    [ "$release" = "$version" ] || fail "the metainfo's latest release is $release, not $version"
    screenshots=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's|<image>\(.*\)</image>|\1|')
    [ -n "$screenshots" ] || fail "the metainfo shows no screenshots"
    for url in $screenshots; do
        [ -f "$source_dir/docs/$(basename "$url")" ] || fail "screenshot $url is not in docs/"
    done
    mkdir "$tmp/program"
    dpkg-deb -x "$tmp/out/quarnloader_${version}_$(dpkg --print-architecture).deb" "$tmp/program"
    appstreamcli compose --no-color --result-root="$tmp/catalogue" --origin=quarnloader \
        "$tmp/program" >"$tmp/compose.log" 2>&1 || fail "appstreamcli compose: $(cat "$tmp/compose.log")"
    catalogue=$(zcat "$tmp/catalogue/usr/share/swcatalog/xml/quarnloader.xml.gz")
    grep -q "<id>$id</id>" <<<"$catalogue" || fail "the composed catalogue lacks $id: $catalogue"
    for size in 64x64 128x128; do
        [ -f "$tmp/catalogue/usr/share/swcatalog/icons/quarnloader/$size/$id.png" ] ||
            fail "the composed catalogue has no $size icon"
    done
fi

if command -v apt-get >/dev/null; then
    apt-get install --simulate "$tmp"/out/*.deb >"$tmp/apt.log" 2>&1 ||
        fail "apt would not install them: $(cat "$tmp/apt.log")"
    for package in "${packages[@]}"; do
        grep -q "^Inst $package " "$tmp/apt.log" || fail "apt: $(cat "$tmp/apt.log")"
    done
fi
echo "package test passed"
