#!/usr/bin/env bash
# The UUCP lock folder before and after the tests that open ports: no test may
# leave a lock file of a process that has ended (LCK..pts_N of a killed tool,
# say), since once its number is used again, every program that honours locks
# takes that port for busy.
#
# usage: lock_folder_check.sh before|after STATE_FILE
set -u
mode=$1
state=$2
dir=/run/lock
[ -d "$dir" ] || dir=/var/lock

# One line per lock file: its name, its modification time, and "dead" when the
# process it names has ended.
snapshot() {
    local file pid
    for file in "$dir"/LCK..*; do
        [ -e "$file" ] || [ -L "$file" ] || continue
        pid=$(head -c 64 "$file" 2>/dev/null | tr -dc '0-9' | head -c 10)
        if [ -n "$pid" ] && [ "$pid" -gt 0 ] 2>/dev/null && ! kill -0 "$pid" 2>/dev/null &&
            [ ! -d "/proc/$pid" ]; then
            echo "$(basename "$file") $(stat -c %Y "$file") dead $pid"
        else
            echo "$(basename "$file") $(stat -c %Y "$file") alive"
        fi
    done
}

case "$mode" in
before)
    snapshot > "$state"
    ;;
after)
    left=0
    while read -r name mtime kind pid; do
        [ "$kind" = dead ] || continue
        if ! grep -qF -- "$name $mtime " "$state" 2>/dev/null; then
            echo "left behind: $dir/$name names process $pid, which has ended" >&2
            left=1
        fi
    done < <(snapshot)
    exit "$left"
    ;;
*)
    echo "usage: lock_folder_check.sh before|after STATE_FILE" >&2
    exit 2
    ;;
esac
