#!/bin/sh
# SPDX-License-Identifier: MIT
# seekrig and the signals that end a run early, and a standard output that
# cannot be written.
#
# On a terminal (a tmux pane of the test's own server): every signal that
# ends a process (SIGINT, SIGTERM, SIGHUP, the crash signals...) sent during
# a paced run, and SIGPIPE when the reader of standard output goes away,
# each end the process with that signal's status, and the terminal's
# settings afterwards are those from before. A signal that came in ignored
# stays ignored. A blocked write to a pipe, and a blocked open of a FIFO
# named as the map, stopped and continued, carry on and lose nothing.
# Off a terminal: a reader that goes away ends the run at once by SIGPIPE,
# with nothing on standard error, even when SIGPIPE was left ignored by
# whoever started seekrig; a standard output on /dev/full fails every
# write: every move still reads, and the run ends with one line saying so
# and status 1.
#
# SEEKRIG_TEST_MOVES=N signals_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}
moves=${SEEKRIG_TEST_MOVES:?the moves of a whole run, from tests/support/moves.h}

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
    # No core files from the crash signals.
    cat >"$out.sh" <<EOF
ulimit -c 0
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

# Every signal that ends a process, the crash signals too: the terminal's
# settings come back first, then the signal ends seekrig as it would have.
for signal in HUP:1 INT:2 QUIT:3 ILL:4 TRAP:5 ABRT:6 BUS:7 FPE:8 USR1:10 SEGV:11 USR2:12 ALRM:14 TERM:15 \
    XCPU:24 VTALRM:26 PROF:27 SYS:31; do
    name=${signal%:*} number=${signal#*:}
    [ "$(kill -l "$number")" = "$name" ] || fail "signal $number is not SIG$name here"
    signal_in_pane "$name" $((128 + number))
done

# Signals that came in ignored stay ignored: each is sent during the run,
# which goes on until ESC ends it; the settings come back as ever. SIGXFSZ
# is ignored by seekrig itself (a write past the file size limit is a write
# error), so it is sent without coming in ignored: "own" as the second
# argument.
ignored_in_pane() {
    signal=$1
    trap_it="trap \"\" $signal;"
    [ "${2-}" != own ] || trap_it=
    out=$work/ignored-$signal
    cat >"$out.sh" <<EOF
stty -g >'$out.before'
sh -c '$trap_it echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/paced.map" "$seekrig" 0x80'
echo \$? >'$out.status.new'
stty -g >'$out.after'
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "ignored-$signal" -x 100 -y 30 "sh '$out.sh'"
    wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t 'ignored-$signal' | grep -q '#'" 100 ||
        fail "ignored $signal: no position line within 10 seconds"
    pid=$(cat "$out.pid")
    kill "-$signal" "$pid"
    sleep 0.5
    [ ! -s "$out.status" ] || fail "ignored $signal: SIG$signal ended seekrig (status $(cat "$out.status"))"
    [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != T ] || fail "ignored $signal: SIG$signal stopped seekrig"
    "$tmux" -S "$socket" send-keys -t "ignored-$signal" Escape
    wait_for "[ -s '$out.status' ]" 100 || fail "ignored $signal: seekrig still runs 10 seconds after ESC"
    "$tmux" -S "$socket" kill-session -t "ignored-$signal"
    check_pane "ignored-$signal" 0
}

for signal in INT QUIT TERM HUP USR1 TSTP; do
    ignored_in_pane "$signal"
done
ignored_in_pane XFSZ own

# A system call that a stop and a continue interrupt carries on: from a
# stop by Ctrl-Z's signal (SIGTSTP, handled) and by SIGSTOP (not), each
# continued by SIGCONT (handled), twice over.
stop_and_continue() {
    for stop in TSTP STOP TSTP STOP; do
        kill "-$stop" "$1"
        wait_for "[ \"\$(cut -d' ' -f3 /proc/$1/stat)\" = T ]" 50 || fail "$2: SIG$stop did not stop seekrig"
        kill -CONT "$1"
        wait_for "[ \"\$(cut -d' ' -f3 /proc/$1/stat)\" != T ]" 50 || fail "$2: SIGCONT did not continue seekrig"
    done
}

SEEKRIG_DEVICE_MAP=$work/fast.map "$seekrig" 0x80 </dev/null >"$work/fast.trace"

# The pane's shell is the leader of its session and of seekrig's process
# group, which has thus no parent in the session outside the group: the
# kernel discards stops by SIGTSTP in such an orphaned group. So seekrig
# runs in a group of its own (perl's setpgrp, perl-base being essential).
#
# interrupted_in_pane TAG: a run on the fast drive whose standard output is
# a FIFO (TAG write: the reader waits 4 seconds, so the trace fills the pipe
# and a write blocks) or whose map is a FIFO (TAG open: its open waits for
# a writer); stopped and continued while it waits, then let go. The trace
# must be whole, standard error empty, the status 0.
interrupted_in_pane() {
    tag=$1
    out=$work/interrupted-$tag
    mkfifo "$out.fifo"
    if [ "$tag" = write ]; then
        map=$work/fast.map
        reader="{ sleep 4; cat; } <'$out.fifo' >'$out.trace' &"
        output="'$out.fifo'"
    else
        map=$out.fifo
        reader=
        output="'$out.trace'"
    fi
    cat >"$out.sh" <<EOF
$reader
perl -e 'setpgrp(0, 0); exec @ARGV or die' sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$map" "$seekrig" 0x80' >$output 2>'$out.err'
echo \$? >'$out.status.new'
wait
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "interrupted-$tag" -x 100 -y 30 "sh '$out.sh'"
    wait_for "[ -s '$out.pid' ]" 100 || fail "interrupted $tag: seekrig did not start"
    sleep 0.5  # the pipe fills, or the open waits
    stop_and_continue "$(cat "$out.pid")" "interrupted $tag"
    [ "$tag" = write ] || cat "$work/fast.map" >"$out.fifo"
    wait_for "[ -s '$out.status' ]" 200 || fail "interrupted $tag: seekrig still runs 20 seconds on"
    "$tmux" -S "$socket" kill-session -t "interrupted-$tag"
    [ "$(cat "$out.status")" = 0 ] || fail "interrupted $tag: exit status $(cat "$out.status"), expected 0: $(cat "$out.err")"
    [ ! -s "$out.err" ] || fail "interrupted $tag: standard error: $(cat "$out.err")"
    cmp -s "$out.trace" "$work/fast.trace" ||
        fail "interrupted $tag: the trace is not whole: $(wc -c <"$out.trace") bytes of $(wc -c <"$work/fast.trace")"
    echo "signals_test: interrupted $tag: stopped and continued four times, the trace whole, status 0"
}

interrupted_in_pane write
interrupted_in_pane open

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
