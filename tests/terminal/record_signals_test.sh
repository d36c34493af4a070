#!/bin/sh
# SPDX-License-Identifier: MIT
# The run's record (SEEKRIG_RECORD) and the trace when a run ends early:
# ESC pressed on a terminal, and every kind of signal that ends a run in
# the middle of it, with standard input a terminal and a file alike (one
# policy for both).
#
# seekrig runs in a tmux pane on a drive whose reads take 20 ms, its
# position lines going to the pane, where every line shows, or to a file;
# the record must hold exactly the moves whose reads were answered, as
# whole rows equal to those of a complete run, and a trace in a file every
# line made, whole, once. A signal is sent while seekrig is stopped inside
# a read's wait, so the move whose line was made and whose read it cuts
# short has no row.
#
# Then a record that is a FIFO whose reader stops reading, so that a write
# of the record waits: a signal that ends a run ends it at once all the
# same, and Ctrl-Z's SIGTSTP stops it; the FIFO gets whole rows only, each
# once.
#
# record_signals_test.sh SEEKRIG TMUX RECORD_HEADER
set -eu

seekrig=$1
tmux=$2
header=$("$3")

test_name=record_signals_test
. "$(dirname "$0")/tmux_harness.sh"

printf '(hd0) sim sectors=100000\n' >"$work/fast.map"
printf '(hd0) sim sectors=100000 delay=20000\n' >"$work/slow.map"

# The rows of a complete run, but for the times, and its trace.
SEEKRIG_DEVICE_MAP=$work/fast.map SEEKRIG_RECORD=$work/full.csv "$seekrig" 0x80 </dev/null >"$work/full.trace" ||
    fail "the complete run failed"
cut -d, -f1-5,8 "$work/full.csv" >"$work/full.rows"

# The number of the system call clock_nanosleep, in which a read's wait
# sleeps; where it is not known here, any point of the run will do.
case $(uname -m) in
x86_64) sleep_call=230 ;;
aarch64) sleep_call=115 ;;
*) sleep_call= ;;
esac

# The number of the signal named $1 (as `kill -l` names it).
signal_number() {
    n=1
    while [ "$n" -lt 65 ]; do
        [ "$(kill -l "$n" 2>/dev/null)" != "$1" ] || { echo "$n"; return; }
        n=$((n + 1))
    done
    fail "no signal $1 here"
}

"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 600'
"$tmux" -S "$socket" set-option -g history-limit 20000 >/dev/null

# run_in_pane TAG INPUT END [OUTPUT]: a run in a fresh pane with standard
# input INPUT ("terminal" or a file), ended by END (a tmux key, or a
# signal's name) once some 20 moves have been made; standard output the
# pane, or with OUTPUT "file" a file, with "pipe" a pipe to a reader that
# writes a file. Checks the record against the lines made, and a trace in
# a file against a complete run's.
run_in_pane() {
    tag=$1
    input=$2
    end=$3
    output=${4:-pane}
    out=$work/$tag
    redirect=
    reader=
    [ "$input" = terminal ] || redirect="<'$input'"
    case $output in
    file) redirect="$redirect >'$out.trace'" ;;
    pipe)
        mkfifo "$out.fifo"
        reader="cat '$out.fifo' >'$out.trace' &"
        redirect="$redirect >'$out.fifo'"
        ;;
    esac
    cat >"$out.sh" <<EOF
trap : INT
ulimit -c 0
echo seekrig-begin
$reader
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/slow.map" SEEKRIG_RECORD="$out.csv" "$seekrig" 0x80' $redirect
echo \$? >'$out.status.new'
wait
echo seekrig-end
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    if [ "$output" = pane ]; then
        wait_for "[ -s '$out.pid' ] && [ \$(\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -c '#') -ge 20 ]" 200 ||
            fail "$tag: no 20 position lines within 20 seconds"
    else
        # A file gets the trace and the record in blocks: some 30 moves.
        wait_for "[ -s '$out.pid' ]" 100 || fail "$tag: seekrig did not start"
        sleep 0.6
    fi
    pid=$(cat "$out.pid")
    cut_short=0
    case $end in
    Escape) "$tmux" -S "$socket" send-keys -t "$tag" "$end" ;;
    *)
        # Stopped inside a read's wait, the signal waits for SIGCONT.
        tries=100
        while :; do
            kill -STOP "$pid"
            wait_for "[ \"\$(cut -d' ' -f3 /proc/$pid/stat)\" = T ]" 50 || fail "$tag: seekrig does not stop"
            call=$(cut -d' ' -f1 "/proc/$pid/syscall" 2>/dev/null || echo unknown)
            if [ -z "$sleep_call" ] || [ "$call" = "$sleep_call" ]; then break; fi
            tries=$((tries - 1))
            [ "$tries" -gt 0 ] || fail "$tag: seekrig never stopped inside a read's wait (system call $call)"
            kill -CONT "$pid"
            sleep 0.005
        done
        [ -z "$sleep_call" ] || cut_short=1
        kill "-$end" "$pid"
        kill -CONT "$pid"
        ;;
    esac
    wait_for "[ -s '$out.status' ]" 200 || fail "$tag: seekrig still runs 20 seconds after $end"
    "$tmux" -S "$socket" capture-pane -p -J -S - -E - -t "$tag" >"$out.screen"
    "$tmux" -S "$socket" kill-session -t "$tag"

    # The moves made: the lines between the markers (all of them show a
    # '#' this early in the choreography), or the lines of the trace,
    # which must be whole and those of a complete run.
    if [ "$output" = pane ]; then
        sed -n '/^seekrig-begin$/,/^seekrig-end$/p' "$out.screen" | grep -c '#' >"$out.lines" || true
    else
        [ $(($(wc -c <"$out.trace") % 80)) = 0 ] || fail "$tag: the trace ends inside a line"
        head -c "$(wc -c <"$out.trace")" "$work/full.trace" | cmp -s - "$out.trace" ||
            fail "$tag: the trace's lines differ from those of a complete run"
        wc -l <"$out.trace" >"$out.lines"
    fi
    lines=$(cat "$out.lines")
    rows=$(($(wc -l <"$out.csv") - 1))
    [ "$rows" -gt 0 ] || fail "$tag: no row in the record"
    made=$((lines - cut_short))
    if [ -z "$sleep_call" ] && [ "$rows" = $((lines - 1)) ]; then made=$rows; fi
    [ "$rows" = "$made" ] || fail "$tag: $lines moves made, $rows rows in the record, expected $made"
    [ "$(tail -c 1 "$out.csv" | od -An -c | tr -d ' ')" = '\n' ] || fail "$tag: the record ends inside a row"
    # Each row, the first naming the record's origin and the others
    # leaving its eight fields empty.
    grep -Evx '[0-9]+,[a-z-]+,[0-9.e+-]+,[0-9]+,[0-9]+,[0-9]+\.[0-9]{3},[0-9]+\.[0-9]{3},[0-9a-f]{2},(,,,,,,,|[0-9.]+,0x80,[^,]+(,[0-9]+){4},[0-9T:-]+Z)' "$out.csv" |
        grep -Fvx "$header" >"$out.odd" || true
    [ ! -s "$out.odd" ] || fail "$tag: rows not in the record's form: $(head -n 2 "$out.odd")"
    head -n $((rows + 1)) "$work/full.rows" >"$out.expected"
    cut -d, -f1-5,8 "$out.csv" | cmp -s - "$out.expected" || fail "$tag: the rows differ from those of a complete run"
    status=$(cat "$out.status")
    expected=0
    [ "$end" = Escape ] || expected=$((128 + $(signal_number "$end")))
    [ "$status" = "$expected" ] || fail "$tag: status $status, expected $expected"
    echo "record_signals_test: $tag: status $status, $lines moves made, $rows rows"
}

printf '' >"$work/empty"
run_in_pane esc-terminal terminal Escape
# Every kind of signal that ends a run, with standard input the terminal
# and a file: the policy does not depend on what standard input is.
for signal in INT TERM HUP QUIT PIPE USR1 USR2 ALRM VTALRM PROF XCPU; do
    run_in_pane "$signal-terminal" terminal "$signal"
    run_in_pane "$signal-file" "$work/empty" "$signal"
done
# A trace in a file, or through a pipe, holds every line made when a
# signal ends the run.
for signal in INT TERM HUP USR1; do
    run_in_pane "$signal-terminal-trace" terminal "$signal" file
    run_in_pane "$signal-file-trace" "$work/empty" "$signal" file
done
run_in_pane TERM-pipe-trace "$work/empty" TERM pipe
run_in_pane HUP-pipe-trace terminal HUP pipe

# ---- a record whose reader stops reading -----------------------------------

# The number of the system call write, in which a blocked write waits.
case $(uname -m) in
x86_64) write_call=1 ;;
aarch64) write_call=64 ;;
*) write_call= ;;
esac

# blocked_record_in_pane SIGNAL: a run on the fast drive whose record is a
# FIFO; its reader opens it and stops before reading, so that the pipe
# fills and a write of the record waits. SIGNAL is sent then: a signal
# that ends a run must end it within 5 seconds with its status; SIGTSTP
# must stop it, and after SIGCONT the run goes on to its end. The reader,
# continued, gets whole rows only, each once, in order: all of them after
# the stop, a first part of them after an ending signal. seekrig runs in a
# group of its own (see signals_test.sh), so that a stop is not discarded.
blocked_record_in_pane() {
    signal=$1
    tag=blocked-$signal
    out=$work/$tag
    mkfifo "$out.fifo"
    cat >"$out.sh" <<EOF
ulimit -c 0
sh -c 'exec 3<"$out.fifo"; echo \$\$ >"$out.reader"; kill -STOP \$\$; exec cat <&3 >"$out.got"' &
perl -e 'setpgrp(0, 0); exec @ARGV or die' sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/fast.map" SEEKRIG_RECORD="$out.fifo" "$seekrig" 0x80' >/dev/null 2>'$out.err'
echo \$? >'$out.status.new'
wait
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    wait_for "[ -s '$out.pid' ] && [ -s '$out.reader' ]" 100 || fail "$tag: seekrig did not start"
    pid=$(cat "$out.pid")
    reader=$(cat "$out.reader")
    # Waiting in a write of the record: the pipe is full and nobody reads.
    if [ -n "$write_call" ]; then
        wait_for "[ \"\$(cut -d' ' -f1 /proc/$pid/syscall 2>/dev/null)\" = $write_call ]" 50 ||
            fail "$tag: seekrig is not waiting in a write"
    else
        sleep 1
    fi
    kill "-$signal" "$pid"
    if [ "$signal" = TSTP ]; then
        wait_for "[ \"\$(cut -d' ' -f3 /proc/$pid/stat)\" = T ]" 50 ||
            fail "$tag: SIGTSTP did not stop seekrig while its record's write waited"
        kill -CONT "$pid"
        expected=0
    else
        wait_for "[ ! -d /proc/$pid ] || [ \"\$(cut -d' ' -f3 /proc/$pid/stat)\" = Z ]" 50 ||
            fail "$tag: SIG$signal did not end seekrig while its record's write waited"
        expected=$((128 + $(signal_number "$signal")))
    fi
    kill -CONT "$reader"
    wait_for "[ -s '$out.status' ]" 200 || fail "$tag: the run or its reader did not end"
    "$tmux" -S "$socket" kill-session -t "$tag"
    [ "$(cat "$out.status")" = "$expected" ] || fail "$tag: status $(cat "$out.status"), expected $expected: $(cat "$out.err")"
    rows=$(($(wc -l <"$out.got") - 1))
    [ "$rows" -gt 0 ] || fail "$tag: no row reached the reader"
    [ "$(tail -c 1 "$out.got" | od -An -c | tr -d ' ')" = '\n' ] || fail "$tag: the record ends inside a row"
    head -n $((rows + 1)) "$work/full.rows" >"$out.expected"
    cut -d, -f1-5,8 "$out.got" | cmp -s - "$out.expected" ||
        fail "$tag: the rows are not the first $rows of a complete run, each once: $(cut -d, -f1-5,8 "$out.got" | diff - "$out.expected" | head -n 3)"
    if [ "$signal" = TSTP ]; then
        [ "$rows" = "$(($(wc -l <"$work/full.rows") - 1))" ] || fail "$tag: $rows rows after the stop, not every move's"
    fi
    echo "record_signals_test: $tag: status $(cat "$out.status"), $rows whole rows, each once"
}

for signal in INT TERM HUP QUIT PIPE USR1 ALRM TSTP; do
    blocked_record_in_pane "$signal"
done
