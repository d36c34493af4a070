#!/bin/sh
# SPDX-License-Identifier: MIT
# seekrig in a real terminal: a tmux pane runs it on a paced simulated
# drive, and a key is pressed once lines have started to scroll. ESC ends
# the run with status 0, Ctrl-C with the status of SIGINT; either way the
# terminal's settings afterwards are those from before, and while the run
# goes on the terminal neither echoes nor waits for whole lines.
#
# terminal_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}
moves=5409

test_name=terminal_test
. "$(dirname "$0")/tmux_harness.sh"

printf '(hd0) sim pace=7200rpm\n' >"$work/map"

# A server of the test's own, whose panes keep the whole trace; the first
# session only keeps it alive between the runs.
"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 120'
"$tmux" -S "$socket" set-option -g history-limit 20000 >/dev/null

# One run in a fresh pane, ended by tmux key $1; leaves the pane's records
# in $work/$2.*: settings before and after, the settings seen from outside
# during the run, the status, and the whole trace.
run_in_pane() {
    key=$1
    tag=$2
    out=$work/$tag
    # The shell survives a Ctrl-C to report the status; seekrig, started
    # with the default action for SIGINT, does not.
    cat >"$out.sh" <<EOF
trap : INT
stty -g >'$out.before'
echo seekrig-begin
SEEKRIG_DEVICE_MAP='$work/map' '$seekrig' 0x80
status=\$?
echo seekrig-end
stty -g >'$out.after'
echo \$status >'$out.status'
sleep 120
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    pane_tty=$("$tmux" -S "$socket" display-message -p -t "$tag" '#{pane_tty}')

    # Lines have started to scroll once a '#' shows in the pane.
    wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -q '#'" 100 ||
        fail "$tag: no position line within 10 seconds"
    sleep 0.3
    stty -a <"$pane_tty" >"$out.during"
    "$tmux" -S "$socket" send-keys -t "$tag" "$key"

    wait_for "[ -s '$out.status' ]" 200 || fail "$tag: seekrig still runs 20 seconds after $key"
    "$tmux" -S "$socket" capture-pane -p -J -S - -E - -t "$tag" >"$out.screen"
    "$tmux" -S "$socket" kill-session -t "$tag"
}

# Position lines between the markers; a line of 79 spaces shows empty.
trace_lines() {
    sed -n '/^seekrig-begin$/,/^seekrig-end$/p' "$1" | sed '1d;$d' | wc -l
}

check_run() {
    tag=$1
    expected_status=$2
    out=$work/$tag
    status=$(cat "$out.status")
    [ "$status" = "$expected_status" ] || fail "$tag: exit status $status, expected $expected_status"
    [ "$(cat "$out.after")" = "$(cat "$out.before")" ] ||
        fail "$tag: terminal settings changed: before $(cat "$out.before"), after $(cat "$out.after")"
    grep -Eq '(^| )-icanon( |$)' "$out.during" || fail "$tag: terminal in canonical mode during the run"
    grep -Eq '(^| )-echo( |$)' "$out.during" || fail "$tag: terminal echoes during the run"
    lines=$(trace_lines "$out.screen")
    [ "$lines" -gt 0 ] || fail "$tag: no position line on the screen"
    [ "$lines" -lt "$moves" ] || fail "$tag: the run went on to its end ($lines lines) after $3"
    echo "terminal_test: $tag: status $status after $lines moves, settings restored"
}

run_in_pane Escape escape
check_run escape 0 ESC

run_in_pane C-c interrupt
check_run interrupt 130 Ctrl-C
