#!/bin/sh
# SPDX-License-Identifier: MIT
# seekrig and the signals that end a run early, and a standard output that
# cannot be written.
#
# On a terminal (a tmux pane of the test's own server): SIGINT, SIGTERM and
# SIGHUP sent during a paced run, and SIGPIPE when the reader of standard
# output goes away, each end the process with that signal's status, and
# the terminal's settings afterwards are those from before.
# Off a terminal: a reader that goes away ends the run at once by SIGPIPE,
# with nothing on standard error, even when SIGPIPE was left ignored by
# whoever started seekrig; a standard output on /dev/full fails every
# write: every move still reads, and the run ends with one line saying so
# and status 1.
#
# signals_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}
moves=5409

test_name=signals_test
. "$(dirname "$0")/tmux_harness.sh"

printf '(hd0) sim pace=7200rpm\n' >"$work/paced.map"
printf '(hd0) sim sectors=1000\n' >"$work/fast.map"
# Every read fails, so standard error shows that every move read.
printf '(hd0) sim sectors=1000 bad=0-999:0x10\n' >"$work/failing.map"

"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 600'

# One paced run in a fresh pane, ended by `kill -$1` once lines scroll;
# checks the status and the terminal's settings.
signal_in_pane() {
    signal=$1
    expected_status=$2
    out=$work/$signal
    # The signal goes to seekrig alone: the pane's shell reports its status.
    cat >"$out.sh" <<EOF
stty -g >'$out.before'
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/paced.map" "$seekrig" 0x80'
echo \$? >'$out.status.new'
stty -g >'$out.after'
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "$signal" -x 100 -y 30 "sh '$out.sh'"
    wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$signal' | grep -q '#'" 100 ||
        fail "$signal: no position line within 10 seconds"
    kill "-$signal" "$(cat "$out.pid")"
    wait_for "[ -s '$out.status' ]" 200 || fail "$signal: seekrig still runs 20 seconds after SIG$signal"
    "$tmux" -S "$socket" kill-session -t "$signal"
    check_pane "$signal" "$expected_status"
}

check_pane() {
    out=$work/$1
    status=$(cat "$out.status")
    [ "$status" = "$2" ] || fail "$1: exit status $status, expected $2"
    [ "$(cat "$out.after")" = "$(cat "$out.before")" ] ||
        fail "$1: terminal settings changed: before $(cat "$out.before"), after $(cat "$out.after")"
    echo "signals_test: $1: status $status, terminal settings restored"
}

signal_in_pane INT 130
signal_in_pane TERM 143
signal_in_pane HUP 129

# Standard input the terminal, standard output a pipe whose reader leaves
# after the first bytes.
out=$work/PIPE
cat >"$out.sh" <<EOF
stty -g >'$out.before'
mkfifo '$work/pane.fifo'
head -c 100 '$work/pane.fifo' >/dev/null &
SEEKRIG_DEVICE_MAP='$work/paced.map' '$seekrig' 0x80 >'$work/pane.fifo'
echo \$? >'$out.status.new'
stty -g >'$out.after'
mv '$out.status.new' '$out.status'
sleep 600
EOF
"$tmux" -S "$socket" new-session -d -s PIPE -x 100 -y 30 "sh '$out.sh'"
wait_for "[ -s '$out.status' ]" 300 || fail "PIPE: seekrig still runs 30 seconds after its reader left"
check_pane PIPE 141

# Off a terminal: the reader leaves, with SIGPIPE as it comes and with
# SIGPIPE ignored by the parent. The run is fast and the pipe small, so a
# run that went on after EPIPE would end with status 0.
for disposition in default ignored; do
    fifo=$work/$disposition.fifo
    mkfifo "$fifo"
    head -c 100 "$fifo" >/dev/null &
    reader=$!
    status=0
    if [ "$disposition" = ignored ]; then
        (trap '' PIPE; SEEKRIG_DEVICE_MAP=$work/fast.map exec "$seekrig" 0x80) </dev/null >"$fifo" 2>"$work/$disposition.err" || status=$?
    else
        SEEKRIG_DEVICE_MAP=$work/fast.map "$seekrig" 0x80 </dev/null >"$fifo" 2>"$work/$disposition.err" || status=$?
    fi
    wait "$reader"
    [ "$status" = 141 ] || fail "pipe, SIGPIPE $disposition: exit status $status, expected 141 (SIGPIPE)"
    [ ! -s "$work/$disposition.err" ] || fail "pipe, SIGPIPE $disposition: standard error: $(cat "$work/$disposition.err")"
    echo "signals_test: pipe, SIGPIPE $disposition: ended by SIGPIPE, quietly"
done

# Standard output on /dev/full: the run goes on to its end, then says
# once that its output was lost, with status 1.
status=0
SEEKRIG_DEVICE_MAP=$work/failing.map "$seekrig" 0x80 </dev/null >/dev/full 2>"$work/full.err" || status=$?
[ "$status" = 1 ] || fail "/dev/full: exit status $status, expected 1"
reads=$(grep -cx '10 Uncorrectable CRC or ECC error on read' "$work/full.err" || true)
[ "$reads" = "$moves" ] && [ "$(wc -l <"$work/full.err")" = $((moves + 1)) ] ||
    fail "/dev/full: $reads of $moves moves read; standard error: $(head -n 3 "$work/full.err")"
[ "$(tail -n 1 "$work/full.err")" = "seekrig: write error: No space left on device" ] ||
    fail "/dev/full: last line on standard error: $(tail -n 1 "$work/full.err")"
echo "signals_test: /dev/full: every move read, the write error said once, status 1"
