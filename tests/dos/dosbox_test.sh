#!/bin/sh
# SPDX-License-Identifier: MIT
# SEEKRIG.COM in DOSBox, headless: the usage line, and drive 80h, for which
# DOSBox's BIOS offers no INT 13h Extensions. Standard output is redirected
# inside DOS, standard error through RUNERR.COM (DOSBox's shell redirects
# no standard error), and the exit status is read through ERRORLEVEL.
#   dosbox_test.sh DOSBOX SEEKRIG.COM RUNERR.COM
# Ends with 77 (skipped) only when DOSBox cannot start at all.
set -eu
dosbox=$1
com=$2
runerr=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-dosbox-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/c"
cp "$com" "$work/c/SEEKRIG.COM"
cp "$runerr" "$work/c/RUNERR.COM"
export HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

# A configuration whose [autoexec] runs the lines given, then leaves DOSBox.
configure() {
    conf=$1
    shift
    cat > "$conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
CONF
    for line in "$@"; do printf '%s\n' "$line" >> "$conf"; done
    printf 'exit\n' >> "$conf"
}

run_dosbox() {
    timeout 60 "$dosbox" -conf "$1" -exit < /dev/null > "$work/log" 2>&1
}

configure "$work/start.conf"
if ! run_dosbox "$work/start.conf"; then
    echo "SKIPPED: dosbox cannot start on this machine:"
    tail -n 5 "$work/log"
    exit 77
fi

# Each run: standard output to NAME.OUT, standard error to NAME.ERR, the
# ERRORLEVELs at or above 1 and 2 (and below 1) into NAME.RC.
runs() {
    for name in "$@"; do
        case $name in
            USAGE) tail="" ;;
            DRIVE) tail=" 0x80" ;;
        esac
        printf '%s\n' \
            "SEEKRIG.COM$tail > $name.OUT" \
            "IF NOT ERRORLEVEL 1 ECHO 0 >> $name.RC" \
            "IF ERRORLEVEL 1 ECHO 1 >> $name.RC" \
            "IF ERRORLEVEL 2 ECHO 2 >> $name.RC" \
            "RUNERR.COM $name.ERR SEEKRIG.COM$tail > $name.EO" \
            "IF NOT ERRORLEVEL 1 ECHO 0 >> $name.RR" \
            "IF ERRORLEVEL 1 ECHO 1 >> $name.RR"
    done
}
old_ifs=$IFS
IFS='
'
# shellcheck disable=SC2046
configure "$work/test.conf" "mount c \"$work/c\"" "c:" $(runs USAGE DRIVE)
IFS=$old_ifs
if ! run_dosbox "$work/test.conf"; then
    echo "FAILED: dosbox did not finish the runs:"
    tail -n 20 "$work/log"
    exit 1
fi

failed=0
expect() {
    file=$1
    text=$2
    printf "$text" > "$work/expected"
    if ! cmp -s "$work/expected" "$work/c/$file" 2>/dev/null; then
        echo "FAILED: $file holds something else than expected:"
        od -c "$work/c/$file" 2>&1 | head -n 8
        failed=1
    fi
}
expect USAGE.OUT ''
expect USAGE.RC '1\r\n'
expect USAGE.ERR 'Please specify a drive number (0x80, 0x81, etc...)\r\n'
expect USAGE.EO ''
expect USAGE.RR '1\r\n'
expect DRIVE.OUT ''
expect DRIVE.RC '1\r\n'
expect DRIVE.ERR 'Drive not present or INT 13 Extensions not supported\r\n'
expect DRIVE.EO ''
expect DRIVE.RR '1\r\n'
[ "$failed" = 0 ] && echo "SEEKRIG.COM in DOSBox: usage line and drive 80h as expected"
exit "$failed"
