#!/bin/sh
# SPDX-License-Identifier: MIT
# seekrig under valgrind's memcheck: a complete run, the ESC exit and each
# way the program fails, each with its own exit status and its own lines.
# Any invalid access fails, and so does any block left allocated at exit,
# except what an exit from inside a call leaves to the system by design:
# the transfer buffer at ESC (valgrind_esc_exit.supp); and everywhere the
# C++ runtime's own pool when it is linked in (valgrind_cxx_runtime.supp).
# A refused device map is let go before the program ends, so nothing of it
# is left either.
#
# SEEKRIG_TEST_MOVES=N valgrind_test.sh SEEKRIG SUPPRESSIONS [VALGRIND]
set -eu

seekrig=$1
suppressions=$2
valgrind=${3:-valgrind}
runtime=--suppressions=$(dirname "$0")/valgrind_cxx_runtime.supp
moves=${SEEKRIG_TEST_MOVES:?the moves of a whole run, from tests/support/moves.h}

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-valgrind-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

failed=0
fail() {
    echo "valgrind_test: $*" >&2
    failed=1
}

# A 1000-sector image, so that reads go through a real store.
head -c 512000 /dev/zero >"$work/disk.img"
printf 'ab\033' >"$work/escape"

# check NAME STATUS STDERR-LINE LEAKS MAP [ARGUMENT]
#   STATUS: the exit status the path ends with; STDERR-LINE: a line that
#   standard error must hold ("" for none at all); LEAKS: strict (nothing
#   left at exit) or escape (the transfer buffer only; keys "ab" and ESC);
#   MAP: the device map's text, or @PATH for a map at PATH.
check() {
    name=$1 status=$2 line=$3 leaks=$4 map=$5
    shift 5
    case $map in
    @*) map_path=${map#@} ;;
    *) map_path=$work/map; printf '%s' "$map" >"$map_path" ;;
    esac
    input=/dev/null
    [ "$leaks" = escape ] && input=$work/escape
    case $leaks in
    strict) kinds=all extra=$runtime ;;
    escape) kinds=all extra="$runtime --suppressions=$suppressions" ;;
    esac
    got=0
    SEEKRIG_DEVICE_MAP=$map_path "$valgrind" -q --error-exitcode=99 --leak-check=full \
        --show-leak-kinds=$kinds --errors-for-leak-kinds=$kinds $extra --log-file="$work/log" \
        "$seekrig" "$@" <"$input" >"$work/out" 2>"$work/err" || got=$?
    if [ -s "$work/log" ] || [ "$got" = 99 ]; then
        fail "$name: memcheck reports:"
        cat "$work/log" >&2
        return
    fi
    [ "$got" = "$status" ] || { fail "$name: exit status $got, expected $status; standard error: $(cat "$work/err")"; return; }
    if [ -z "$line" ]; then
        [ ! -s "$work/err" ] || { fail "$name: standard error: $(cat "$work/err")"; return; }
    else
        grep -qxF "$line" "$work/err" || { fail "$name: no line '$line' on standard error: $(cat "$work/err")"; return; }
    fi
    echo "valgrind_test: $name: clean, status $got, $(wc -l <"$work/out") position lines"
}

check "complete run" 0 "" strict "(hd0) $work/disk.img
" 0x80
[ "$failed" = 1 ] || [ "$(wc -l <"$work/out")" = "$moves" ] || fail "complete run: not $moves position lines"
check "failed reads" 0 "10 Uncorrectable CRC or ECC error on read" strict "(hd0) $work/disk.img bad=0-499:0x10
" 0x80
check "ESC" 0 "" escape "(hd0) $work/disk.img
" 0x80
check "no drive number" 1 "Please specify a drive number (0x80, 0x81, etc...)" strict "(hd0) sim
"
check "drive not mapped" 1 "Drive not present or INT 13 Extensions not supported" strict "(hd0) sim
" 0x81
check "extensions absent" 1 "Drive not present or INT 13 Extensions not supported" strict "(hd0) sim ext=absent
" 0x80
check "image cannot be opened" 1 "Drive not present or INT 13 Extensions not supported" strict "(hd0) $work/missing.img
" 0x80
check "parameter query fails" 1 "Failed to query drive capacity" strict "(hd0) sim params=0x07
" 0x80
check "sector size 0" 1 "Drive reports a sector size of 0 bytes" strict "(hd0) sim sector-size=0
" 0x80
check "no sectors" 1 "Drive reports a capacity of 0 sectors" strict "(hd0) sim sectors=0
" 0x80
check "map line refused" 1 "seekrig: $work/map:2: a drive needs a store: sim or the path of an image" strict "(hd0) sim
(hd1)
" 0x80
check "map is a directory" 1 "seekrig: $work: Is a directory" strict "@$work" 0x80
check "map missing" 1 "seekrig: $work/none: No such file or directory" strict "@$work/none" 0x80
exit $failed
