#!/bin/sh
# SPDX-License-Identifier: MIT
# The run's record (SEEKRIG_RECORD) when a run ends early: ESC pressed on a
# terminal, and SIGINT, SIGTERM and SIGHUP in the middle of a run, on a
# terminal (the console's handlers) and off one (the record's own).
#
# seekrig runs in a tmux pane on a drive whose reads take 20 ms, its
# position lines going to the pane, where every line shows; the record
# must hold exactly the moves made, as whole rows equal to those of a
# complete run. A signal is sent while seekrig is stopped inside a read's
# wait, so the move on screen whose read it cuts short has no row.
#
# record_signals_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}

test_name=record_signals_test
. "$(dirname "$0")/tmux_harness.sh"

printf '(hd0) sim sectors=100000\n' >"$work/fast.map"
printf '(hd0) sim sectors=100000 delay=20000\n' >"$work/slow.map"

# The rows of a complete run, but for the times.
SEEKRIG_DEVICE_MAP=$work/fast.map SEEKRIG_RECORD=$work/full.csv "$seekrig" 0x80 </dev/null >/dev/null ||
    fail "the complete run failed"
cut -d, -f1-5,8 "$work/full.csv" >"$work/full.rows"

# The number of the system call clock_nanosleep, in which a read's wait
# sleeps; where it is not known here, any point of the run will do.
case $(uname -m) in
x86_64) sleep_call=230 ;;
aarch64) sleep_call=115 ;;
*) sleep_call= ;;
esac

"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 600'
"$tmux" -S "$socket" set-option -g history-limit 20000 >/dev/null

# run_in_pane TAG INPUT END: a run in a fresh pane with standard input
# INPUT ("terminal" or a file), ended by END (a tmux key, or a signal's
# name) once some 20 lines have scrolled. Checks the record against the
# lines in the pane.
run_in_pane() {
    tag=$1
    input=$2
    end=$3
    out=$work/$tag
    redirect=
    [ "$input" = terminal ] || redirect="<'$input'"
    cat >"$out.sh" <<EOF
trap : INT
echo seekrig-begin
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/slow.map" SEEKRIG_RECORD="$out.csv" "$seekrig" 0x80' $redirect
echo \$? >'$out.status.new'
echo seekrig-end
mv '$out.status.new' '$out.status'
sleep 600
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    wait_for "[ -s '$out.pid' ] && [ \$(\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -c '#') -ge 20 ]" 200 ||
        fail "$tag: no 20 position lines within 20 seconds"
    pid=$(cat "$out.pid")
    cut_short=0
    case $end in
    INT | TERM | HUP)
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
    *) "$tmux" -S "$socket" send-keys -t "$tag" "$end" ;;
    esac
    wait_for "[ -s '$out.status' ]" 200 || fail "$tag: seekrig still runs 20 seconds after $end"
    "$tmux" -S "$socket" capture-pane -p -J -S - -E - -t "$tag" >"$out.screen"
    "$tmux" -S "$socket" kill-session -t "$tag"

    # The moves on screen: the lines between the markers (all of them show
    # a '#' this early in the choreography).
    sed -n '/^seekrig-begin$/,/^seekrig-end$/p' "$out.screen" | grep -c '#' >"$out.lines" || true
    lines=$(cat "$out.lines")
    rows=$(($(wc -l <"$out.csv") - 1))
    made=$((lines - cut_short))
    if [ -z "$sleep_call" ] && [ "$rows" = $((lines - 1)) ]; then made=$rows; fi
    [ "$rows" = "$made" ] || fail "$tag: $lines moves on screen, $rows rows in the record, expected $made"
    [ "$(tail -c 1 "$out.csv" | od -An -c | tr -d ' ')" = '\n' ] || fail "$tag: the record ends inside a row"
    grep -Evx '[0-9]+,[a-z-]+,[0-9.e+-]+,[0-9]+,[0-9]+,[0-9]+\.[0-9]{3},[0-9]+\.[0-9]{3},[0-9a-f]{2}' "$out.csv" |
        grep -vx 'move,phase,position,sector,sectors,start_us,latency_us,status' >"$out.odd" || true
    [ ! -s "$out.odd" ] || fail "$tag: rows not in the record's form: $(head -n 2 "$out.odd")"
    head -n $((rows + 1)) "$work/full.rows" >"$out.expected"
    cut -d, -f1-5,8 "$out.csv" | cmp -s - "$out.expected" || fail "$tag: the rows differ from those of a complete run"
    echo "record_signals_test: $tag: status $(cat "$out.status"), $lines moves on screen, $rows rows"
}

printf '' >"$work/empty"
run_in_pane esc-terminal terminal Escape
[ "$(cat "$work/esc-terminal.status")" = 0 ] || fail "ESC: status $(cat "$work/esc-terminal.status")"
run_in_pane int-terminal terminal INT
[ "$(cat "$work/int-terminal.status")" = 130 ] || fail "SIGINT: status $(cat "$work/int-terminal.status")"
run_in_pane term-terminal terminal TERM
[ "$(cat "$work/term-terminal.status")" = 143 ] || fail "SIGTERM: status $(cat "$work/term-terminal.status")"
run_in_pane term-file "$work/empty" TERM
[ "$(cat "$work/term-file.status")" = 143 ] || fail "SIGTERM off a terminal: status $(cat "$work/term-file.status")"
run_in_pane hup-file "$work/empty" HUP
[ "$(cat "$work/hup-file.status")" = 129 ] || fail "SIGHUP off a terminal: status $(cat "$work/hup-file.status")"
