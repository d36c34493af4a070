#!/bin/sh
# SPDX-License-Identifier: MIT
# The progress line, in a real terminal: seekrig runs in a tmux pane with
# its standard output to a file and its standard error on the pane. While
# it runs the pane shows one line telling the move, the phase, the time
# and the failed reads; at the end that line is gone, and what standard
# error must hold stands whole on the pane: nothing after reads that all
# succeeded, every status line of a failed read, every pass line. It is
# drawn at most ten times a second of the run as the run's own record
# times it; Ctrl-C takes it away too, and so does Ctrl-Z until fg; and
# it is not there at all when
# standard error is not a terminal, or when standard output is one.
#
# progress_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}
moves=${SEEKRIG_TEST_MOVES:-5409}

test_name=progress_test
. "$(dirname "$0")/tmux_harness.sh"

# A read takes 1 ms: a run lasts some six seconds.
printf '(hd0) sim sectors=100000 delay=1000\n' >"$work/brisk.map"
printf '(hd0) sim sectors=100000 delay=1000 bad=0-9999:0x10\n' >"$work/bad.map"
status_line='10 Uncorrectable CRC or ECC error on read'
phases='(widen|converge|grow|shrink|mirror-grow|mirror-shrink|chord-rise|chord-fall|scatter)'
progress_form="^seekrig: (pass [0-9]+ of [0-9]+, )?move [0-9]+ of $moves \\($phases\\), [0-9]+:[0-5][0-9]:[0-5][0-9], [0-9]+ failed reads?\$"

"$tmux" -S "$socket" -f /dev/null new-session -d -s keeper 'sleep 300'
"$tmux" -S "$socket" set-option -g history-limit 30000 >/dev/null

# run_in_pane TAG MAP PASSES REDIRECTIONS [KEY [WIDTH]]: seekrig on MAP,
# with SEEKRIG_PASSES=PASSES (empty for none) and REDIRECTIONS, in a fresh
# pane WIDTH columns wide (120); KEY, when given, is pressed once the
# progress line shows, "none" says that no line is to show, and "quiet"
# that none is looked for. Leaves
# the record in $work/TAG.csv, every byte that reached the pane in
# TAG.raw, the pane as the progress line first showed in TAG.mid, as the
# run left it in TAG.screen, and the status in TAG.status.
run_in_pane() {
    tag=$1 map=$2 passes=$3 redirect=$4 key=${5:-} width=${6:-120}
    out=$work/$tag
    cat >"$out.sh" <<EOF
trap : INT
while [ ! -e '$out.go' ]; do sleep 0.05; done
echo seekrig-begin
SEEKRIG_PASSES='$passes' SEEKRIG_RECORD='$out.csv' SEEKRIG_DEVICE_MAP='$map' '$seekrig' 0x80 $redirect </dev/null
echo \$? >'$out.status.new'
echo seekrig-end
mv '$out.status.new' '$out.status'
sleep 300
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x "$width" -y 40 "sh '$out.sh'"
    "$tmux" -S "$socket" pipe-pane -t "$tag" "cat >'$out.raw'"
    touch "$out.go"
    : >"$out.mid"
    if [ "$key" != none ] && [ "$key" != quiet ]; then
        # A status line takes the progress line away for a moment: the
        # capture kept is one that shows it.
        wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' >'$out.mid' && grep -q '^seekrig: .*move' '$out.mid'" 100 ||
            fail "$tag: no progress line within 10 seconds: $(cat "$out.mid")"
        [ -z "$key" ] || "$tmux" -S "$socket" send-keys -t "$tag" "$key"
    fi
    wait_for "[ -s '$out.status' ]" 600 || fail "$tag: seekrig still runs after a minute"
    "$tmux" -S "$socket" capture-pane -p -J -S - -E - -t "$tag" >"$out.screen"
    "$tmux" -S "$socket" kill-session -t "$tag"
}

# The lines of the pane between the markers, trailing blanks taken off.
between_markers() {
    sed -n '/^seekrig-begin$/,/^seekrig-end$/p' "$1" | sed '1d;$d'
}

check_status() {
    [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1: exit status $(cat "$work/$1.status"), expected $2"
}

# Drawings of the line, against the run's length by its record: at most
# ten a second and one at the start; and more than one, so that it does
# keep itself up to date.
check_pace() {
    tag=$1
    drawings=$(grep -o 'seekrig: [a-z0-9 ,]*move' "$work/$tag.raw" | wc -l)
    most=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) column[$i] = i }
        END { print int(($(column["start_us"]) + $(column["latency_us"])) / 100000) + 1 }' "$work/$tag.csv")
    [ "$drawings" -le "$most" ] || fail "$tag: the line drawn $drawings times, more than ten a second ($most)"
    [ "$drawings" -ge 2 ] || fail "$tag: the line drawn $drawings times"
    echo "progress_test: $tag: drawn $drawings times, at most $most"
}

# ---- reads that succeed ----------------------------------------------------

run_in_pane quiet "$work/brisk.map" '' ">'$work/quiet.out'"
check_status quiet 0
grep -Eq "$progress_form" "$work/quiet.mid" || fail "quiet: no progress line while it ran: $(cat "$work/quiet.mid")"
grep -Eq ' 0 failed reads$' "$work/quiet.mid" || fail "quiet: failed reads on a sound drive: $(cat "$work/quiet.mid")"
[ -z "$(between_markers "$work/quiet.screen")" ] ||
    fail "quiet: the pane holds at the end: $(between_markers "$work/quiet.screen")"
[ "$(wc -l <"$work/quiet.out")" -eq "$moves" ] || fail "quiet: $(wc -l <"$work/quiet.out") position lines"
check_pace quiet
echo "progress_test: quiet: the line while it ran, gone at the end"

# ---- failed reads: each status line stands whole ---------------------------

run_in_pane failing "$work/bad.map" '' ">'$work/failing.out'"
check_status failing 0
failed=$(cut -d, -f8 "$work/failing.csv" | grep -c '^10$')
[ "$failed" -gt 0 ] || fail "failing: the record holds no failed read"
between_markers "$work/failing.screen" >"$work/failing.errors"
[ "$(grep -cvx "$status_line" "$work/failing.errors" || :)" -eq 0 ] ||
    fail "failing: lines that are not whole status lines: $(grep -vx "$status_line" "$work/failing.errors" | head -n 3)"
[ "$(wc -l <"$work/failing.errors")" -eq "$failed" ] ||
    fail "failing: $(wc -l <"$work/failing.errors") status lines on the pane, $failed failed reads"
grep -Eq "$progress_form" "$work/failing.mid" || fail "failing: no progress line while it ran: $(cat "$work/failing.mid")"
# The first move reads sector 0, in the bad range: the line counts it.
grep -Eq ' [1-9][0-9]* failed reads?$' "$work/failing.mid" || fail "failing: no failed read counted: $(cat "$work/failing.mid")"
check_pace failing
echo "progress_test: failing: $failed status lines whole, the line gone at the end"

# ---- passes: the pass lines stand whole ------------------------------------

run_in_pane passes "$work/bad.map" 2 ">'$work/passes.out'"
check_status passes 2
grep -Eq '^seekrig: pass [12] of 2, move ' "$work/passes.mid" || fail "passes: no pass in the progress line: $(cat "$work/passes.mid")"
between_markers "$work/passes.screen" | grep -v "^$status_line\$" >"$work/passes.lines" || :
[ "$(grep -Ec '^seekrig: pass [12] of 2: [0-9]+ reads, [0-9]+ failed \(sectors [0-9]+ to [0-9]+\), [0-9.]+ s$' "$work/passes.lines")" -eq 2 ] &&
    [ "$(wc -l <"$work/passes.lines")" -eq 2 ] || fail "passes: not the two pass lines alone: $(cat "$work/passes.lines")"
echo "progress_test: passes: two pass lines whole"

# ---- Ctrl-C ------------------------------------------------------------------

run_in_pane interrupted "$work/brisk.map" '' ">'$work/interrupted.out'" C-c
check_status interrupted 130
[ -z "$(between_markers "$work/interrupted.screen")" ] ||
    fail "interrupted: the pane holds at the end: $(between_markers "$work/interrupted.screen")"
echo "progress_test: interrupted: the line gone after Ctrl-C"

# ---- Ctrl-Z: the line is taken away before the stop, and back after fg -------

# In an interactive bash, which stops the job and prints its "Stopped"
# line on the pane: no progress line may stand above it.
"$tmux" -S "$socket" new-session -d -s stopped -x 120 -y 40 "env PS1='$ ' bash --norc --noprofile -i"
"$tmux" -S "$socket" send-keys -t stopped "SEEKRIG_DEVICE_MAP='$work/brisk.map' '$seekrig' 0x80 >'$work/stopped.out'" Enter
shows_line() { "$tmux" -S "$socket" capture-pane -p -t stopped >"$work/stopped.pane" && grep -q '^seekrig: .*move' "$work/stopped.pane"; }
wait_for shows_line 100 || fail "stopped: no progress line within 10 seconds: $(cat "$work/stopped.pane")"
"$tmux" -S "$socket" send-keys -t stopped C-z
wait_for "shows_line; grep -q 'Stopped' '$work/stopped.pane'" 100 || fail "stopped: Ctrl-Z did not stop seekrig: $(cat "$work/stopped.pane")"
! grep -q 'seekrig: .*move' "$work/stopped.pane" || fail "stopped: the progress line stays on the pane of a stopped run: $(cat "$work/stopped.pane")"
"$tmux" -S "$socket" send-keys -t stopped 'fg' Enter
wait_for shows_line 100 || fail "stopped: no progress line after fg: $(cat "$work/stopped.pane")"
"$tmux" -S "$socket" kill-session -t stopped
echo "progress_test: stopped: the line gone while stopped, back after fg"

# ---- narrow terminals: the line never reaches the last column ---------------

# Every drawing's text (from its carriage return to its erase of the rest)
# is the terminal's width less one column: none on a terminal one column
# wide, whose width is known; 39 on one of 40, where the line is longer.
for case in 1:0 2:1 40:39; do
    width=${case%:*} most=${case#*:}
    tag=width-$width
    run_in_pane "$tag" "$work/brisk.map" '' ">'$work/$tag.out'" quiet "$width"
    check_status "$tag" 0
    tr '\r' '\n' <"$work/$tag.raw" | sed -n 's/\x1b\[K.*//p' | awk '{ print length($0) }' | sort -n | uniq >"$work/$tag.widths"
    [ "$(sed -n '$p' "$work/$tag.widths")" = "$most" ] ||
        fail "$tag: drawings $(tr '\n' ' ' <"$work/$tag.widths")columns wide on a terminal of $width, not $most"
    echo "progress_test: $tag: every drawing at most $most columns, the widest $most"
done

# ---- output stopped (Ctrl-S): an ending signal still ends the run ------------

# With the terminal's output stopped, a write of the progress line would
# wait until Ctrl-Q; the run goes on, and a signal that ends it ends it
# within the handler's patience, its erase of the line given up.
for case in TERM:143 HUP:129 INT:130; do
    signal=${case%:*} expected=${case#*:}
    tag=stopped-output-$signal
    out=$work/$tag
    cat >"$out.sh" <<EOF
trap : INT
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/brisk.map" "$seekrig" 0x80 >"$out.out" </dev/null'
echo \$? >'$out.status'
sleep 300
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 120 -y 40 "sh '$out.sh'"
    wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -q '^seekrig: .*move'" 100 ||
        fail "$tag: no progress line within 10 seconds"
    "$tmux" -S "$socket" send-keys -t "$tag" C-s
    sleep 0.5
    [ ! -s "$out.status" ] || fail "$tag: the run ended with the output stopped, status $(cat "$out.status")"
    pid=$(cat "$out.pid")
    kill -"$signal" "$pid"
    # The shell's own line about the signal waits for Ctrl-Q: seekrig's end
    # is told by its process.
    wait_for "[ ! -d /proc/$pid ]" 30 || {
        "$tmux" -S "$socket" send-keys -t "$tag" C-q
        fail "$tag: SIG$signal did not end the run within 3 seconds while the output was stopped"
    }
    "$tmux" -S "$socket" send-keys -t "$tag" C-q
    wait_for "[ -s '$out.status' ]" 50 || fail "$tag: the shell did not go on after Ctrl-Q"
    [ "$(cat "$out.status")" = "$expected" ] || fail "$tag: exit status $(cat "$out.status"), expected $expected"
    "$tmux" -S "$socket" kill-session -t "$tag"
    echo "progress_test: $tag: SIG$signal ended the run with the output stopped"
done

# ---- no line: standard error to a file, standard output on the terminal -----

run_in_pane to-file "$work/brisk.map" '' ">'$work/to-file.out' 2>'$work/to-file.err'" none
check_status to-file 0
[ ! -s "$work/to-file.err" ] || fail "to-file: standard error holds: $(od -c "$work/to-file.err" | head -n 3)"
! grep -q 'seekrig: ' "$work/to-file.raw" || fail "to-file: a progress line reached the terminal"
run_in_pane on-terminal "$work/brisk.map" '' '' none
check_status on-terminal 0
! grep -q 'seekrig: ' "$work/on-terminal.raw" || fail "on-terminal: a progress line beside the trace"
echo "progress_test: no line with standard error to a file, or standard output on the terminal"
