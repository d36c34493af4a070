#!/bin/sh
# SPDX-License-Identifier: MIT
# A cursor or function key on a terminal is one key code, whatever its
# sequence: ESC [ A, ESC O P (F1 on xterm, and the cursor keys in
# application mode), ESC [ n ~ (Insert, Delete, Page Up, F5...). Each move
# takes one key code, so a run that is sent a key eight times and then ESC
# makes eight moves more, or nine, and ends with status 0: a sequence
# taken for ESC ends it at once, one taken for two keys makes it go on for
# about sixteen.
#
# seekrig runs in a tmux pane on a drive whose reads take 0.1 s. It is
# stopped (SIGSTOP) while the keys are sent, so that they all wait in the
# terminal until it goes on, and continued once they are all there.
#
# keys_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}

test_name=keys_test
. "$(dirname "$0")/tmux_harness.sh"

printf '(hd0) sim delay=100000\n' >"$work/slow.map"
"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 600'
"$tmux" -S "$socket" set-option -g history-limit 20000 >/dev/null

# The bytes waiting to be read on the terminal $1.
pending_input() {
    python3 -c 'import array, fcntl, sys, termios
n = array.array("i", [0])
with open(sys.argv[1], "rb", buffering=0) as t:
    fcntl.ioctl(t, termios.FIONREAD, n)
print(n[0])' "$1"
}

# The lines that pane $1 has shown, from its first: its history and the
# lines above the cursor.
lines_shown() {
    set -- $("$tmux" -S "$socket" display-message -p -t "$1" '#{history_size} #{cursor_y}')
    echo $(($1 + $2))
}

presses=8

# counted_key TAG HEX...: the key's bytes, in hexadecimal, pressed
# $presses times while seekrig is stopped, then ESC.
counted_key() {
    tag=$1
    shift
    out=$work/$tag
    cat >"$out.sh" <<SCRIPT
echo seekrig-begin
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/slow.map" "$seekrig" 0x80'
echo \$? >'$out.status.new'
mv '$out.status.new' '$out.status'
sleep 600
SCRIPT
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    pane_tty=$("$tmux" -S "$socket" display-message -p -t "$tag" '#{pane_tty}')
    wait_for "[ -s '$out.pid' ] && \"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -q '#'" 100 ||
        fail "$tag: no position line within 10 seconds"
    pid=$(cat "$out.pid")
    kill -STOP "$pid"
    wait_for "[ \"\$(cut -d' ' -f3 /proc/$pid/stat)\" = T ]" 50 || fail "$tag: seekrig does not stop"
    before=$(lines_shown "$tag")
    i=0
    while [ "$i" -lt "$presses" ]; do
        "$tmux" -S "$socket" send-keys -t "$tag" -H "$@"
        i=$((i + 1))
    done
    "$tmux" -S "$socket" send-keys -t "$tag" -H 1b
    sent=$((presses * $# + 1))
    wait_for "[ \"\$(pending_input '$pane_tty')\" = $sent ]" 50 ||
        fail "$tag: $(pending_input "$pane_tty") bytes wait on the terminal, not the $sent sent"
    kill -CONT "$pid"
    wait_for "[ -s '$out.status' ]" 100 || fail "$tag: seekrig still runs 10 seconds after the keys"
    [ "$(cat "$out.status")" = 0 ] || fail "$tag: exit status $(cat "$out.status"), expected 0"
    moves=$(($(lines_shown "$tag") - before))
    "$tmux" -S "$socket" kill-session -t "$tag"
    [ "$moves" -ge "$presses" ] && [ "$moves" -le $((presses + 1)) ] ||
        fail "$tag: $moves moves after $presses presses and ESC, not $presses or $((presses + 1))"
    echo "keys_test: $tag: $moves moves after $presses presses and ESC"
}

counted_key up 1b 5b 41             # ESC [ A
counted_key f1-xterm 1b 4f 50       # ESC O P
counted_key up-application 1b 4f 41 # ESC O A
counted_key insert 1b 5b 32 7e      # ESC [ 2 ~
counted_key page-up 1b 5b 35 7e     # ESC [ 5 ~
counted_key f5 1b 5b 31 35 7e       # ESC [ 1 5 ~
counted_key console-f1 1b 5b 5b 41  # ESC [ [ A, the Linux console's F1
counted_key letter 78               # x
