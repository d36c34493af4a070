#!/bin/sh
# SPDX-License-Identifier: MIT
# seekrig in a real terminal: a tmux pane runs it on a paced simulated
# drive, and a key is pressed once lines have started to scroll. ESC ends
# the run with status 0, Ctrl-C with the status of SIGINT; either way the
# terminal's settings afterwards are those from before, and while the run
# goes on the terminal neither echoes nor waits for whole lines.
#
# SEEKRIG_TEST_MOVES=N terminal_test.sh SEEKRIG [TMUX]
set -eu

seekrig=$1
tmux=${2:-tmux}
moves=${SEEKRIG_TEST_MOVES:?the moves of a whole run, from tests/support/moves.h}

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

# ---- keys ------------------------------------------------------------------

# keys_in_pane TAG MAP GOES_ON TMUX-COMMANDS [LAUNCH]: a run on MAP in a
# fresh pane, the tmux commands (TARGET standing for the pane) sent once
# lines scroll; GOES_ON says whether the run must go on after them, and
# then ESC ends it. LAUNCH is a command that seekrig's command line
# follows. The status must be 0, the settings those from before, and
# nothing typed may be left for the shell.
keys_in_pane() {
    tag=$1 map=$2 goes_on=$3 keys=$4 launch=${5:-}
    out=$work/$tag
    printf '%s\n' "$map" >"$out.map"
    cat >"$out.sh" <<EOF
stty -g >'$out.before'
SEEKRIG_DEVICE_MAP='$out.map' $launch '$seekrig' 0x80
status=\$?
stty -g >'$out.after'
stty -icanon -echo min 0 time 5
dd bs=1024 count=1 of='$out.leaked' 2>/dev/null
stty "\$(cat '$out.before')"
echo \$status >'$out.status'
sleep 120
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "sh '$out.sh'"
    wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t '$tag' | grep -q '#'" 100 ||
        fail "$tag: no position line within 10 seconds"
    eval "\"\$tmux\" -S \"\$socket\" $(echo "$keys" | sed "s/TARGET/$tag/g")"
    if [ "$goes_on" = yes ]; then
        sleep 1
        [ ! -s "$out.status" ] || fail "$tag: the run ended"
        "$tmux" -S "$socket" send-keys -t "$tag" Escape
    fi
    wait_for "[ -s '$out.status' ]" 100 || fail "$tag: seekrig still runs 10 seconds after the keys"
    "$tmux" -S "$socket" kill-session -t "$tag"
    [ "$(cat "$out.status")" = 0 ] || fail "$tag: exit status $(cat "$out.status"), expected 0"
    [ "$(cat "$out.after")" = "$(cat "$out.before")" ] ||
        fail "$tag: terminal settings changed: before $(cat "$out.before"), after $(cat "$out.after")"
    [ ! -s "$out.leaked" ] || fail "$tag: keys left for the shell: $(od -c "$out.leaked" | head -n 3)"
    echo "terminal_test: $tag: status 0, settings restored, nothing left for the shell"
}

slow='(hd0) sim delay=200000'  # a read takes 0.2 s, so keys gather between two polls
brisk='(hd0) sim delay=1000'
many_keys=$(printf '%0100d' 0)
keys_in_pane escape-twice "$slow" no 'send-keys -t TARGET Escape Escape'
keys_in_pane escape-letter "$slow" no 'send-keys -t TARGET Escape x'
keys_in_pane arrow "$slow" yes 'send-keys -t TARGET Up'
# ESC, then the rest of the arrow's sequence while the key test waits for
# it. strace holds seekrig for a second as it begins that wait (its poll):
# the rest is sent once it is held there, and must be waiting on the
# terminal before the hold ends, so that ESC and the rest come in two
# reads, and the rest in time, however loaded the machine is.
# held-in-poll.sh [BYTES]: waits until seekrig is held there (and BYTES
# wait on its terminal); else leaves split-arrow.late.
cat >"$work/held-in-poll.sh" <<EOF
tries=100
while [ "\$tries" -gt 0 ]; do
    pid=\$(cat '$work/split-arrow.pid' 2>/dev/null) || pid=
    if [ -n "\$pid" ] && [ "\$(cut -d' ' -f3 /proc/\$pid/stat)" = t ] && grep -Eq '^(7|73|271) ' /proc/\$pid/syscall; then
        [ -z "\${1:-}" ] && exit 0
        waiting=\$(python3 -c 'import array, fcntl, sys, termios
n = array.array("i", [0])
with open(sys.argv[1], "rb", buffering=0) as t:
    fcntl.ioctl(t, termios.FIONREAD, n)
print(n[0])' "\$(readlink /proc/\$pid/fd/0)")
        [ "\$waiting" = "\$1" ] && exit 0
    fi
    tries=\$((tries - 1))
    sleep 0.01
done
echo "\${1:-0} bytes" >'$work/split-arrow.late'
EOF
# LeakSanitizer cannot work under ptrace: in a sanitizer build this run
# does without it (ASAN_OPTIONS is read by nothing else).
held="env ASAN_OPTIONS=\${ASAN_OPTIONS:-}:detect_leaks=0 strace -o /dev/null -e trace=poll,ppoll -e inject=poll,ppoll:delay_enter=1000000 sh -c 'echo \$\$ >$work/split-arrow.pid; exec \"\$0\" \"\$@\"'"
keys_in_pane split-arrow "$brisk" yes "send-keys -t TARGET Escape \\; run-shell 'sh $work/held-in-poll.sh' \\; send-keys -t TARGET -l '[A' \\; run-shell 'sh $work/held-in-poll.sh 2'" "$held"
[ ! -e "$work/split-arrow.late" ] || fail "split-arrow: the rest of the sequence did not come while seekrig waited for it"
# More keys than one read takes after the ESC that ends the run.
keys_in_pane keys-after-escape "$slow" no "send-keys -t TARGET Escape \\; send-keys -t TARGET -l $many_keys"

# ---- job control -----------------------------------------------------------

# The state of process $1: T while stopped.
state_of() { cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null; }
in_key_mode() {
    settings=$(stty -a <"$pane_tty")
    echo "$settings" | grep -Eq '(^| )-icanon( |$)' && echo "$settings" | grep -Eq '(^| )-echo( |$)'
}

out=$work/jobs
cat >"$out.sh" <<EOF
stty -g >'$out.before'
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/map" "$seekrig" 0x80'
echo \$? >'$out.status.new'
stty -g >'$out.after'
mv '$out.status.new' '$out.status'
EOF
# bash puts its own modes back while a job is stopped, as an interactive
# shell should; dash would read end-of-file from a terminal left in key
# mode by SIGSTOP and end the session.
"$tmux" -S "$socket" new-session -d -s jobs -x 100 -y 30 "env PS1='$ ' bash --norc --noprofile -i"
pane_tty=$("$tmux" -S "$socket" display-message -p -t jobs '#{pane_tty}')
"$tmux" -S "$socket" send-keys -t jobs "sh '$out.sh'" Enter
wait_for "[ -s '$out.pid' ] && \"\$tmux\" -S \"\$socket\" capture-pane -p -t jobs | grep -q '#'" 100 ||
    fail "jobs: no position line within 10 seconds"
pid=$(cat "$out.pid")
for round in 1 2 3; do
    "$tmux" -S "$socket" send-keys -t jobs C-z
    wait_for "[ \"\$(state_of $pid)\" = T ]" 50 || fail "jobs: Ctrl-Z number $round did not stop seekrig"
    "$tmux" -S "$socket" send-keys -t jobs fg Enter
    wait_for "[ \"\$(state_of $pid)\" != T ] && in_key_mode" 50 ||
        fail "jobs: after fg number $round seekrig is not running in key mode"
done
# The whole job stopped from outside with SIGSTOP, which no handler sees;
# meanwhile the terminal gets the shell's modes back.
kill -STOP "-$(cut -d' ' -f5 "/proc/$pid/stat")"
wait_for "[ \"\$(state_of $pid)\" = T ]" 50 || fail "jobs: SIGSTOP did not stop seekrig"
stty "$(cat "$out.before")" <"$pane_tty"
"$tmux" -S "$socket" send-keys -t jobs fg Enter
wait_for "[ \"\$(state_of $pid)\" != T ] && in_key_mode" 50 ||
    fail "jobs: after SIGSTOP and fg seekrig is not running in key mode"
"$tmux" -S "$socket" send-keys -t jobs Escape
wait_for "[ -s '$out.status' ]" 100 || fail "jobs: seekrig still runs 10 seconds after ESC"
[ "$(cat "$out.status")" = 0 ] || fail "jobs: exit status $(cat "$out.status"), expected 0"
[ "$(cat "$out.after")" = "$(cat "$out.before")" ] ||
    fail "jobs: terminal settings changed: before $(cat "$out.before"), after $(cat "$out.after")"
"$tmux" -S "$socket" kill-session -t jobs
echo "terminal_test: jobs: Ctrl-Z and fg three times, SIGSTOP and fg: key mode back each time, status 0, settings restored"

# Ctrl-Z, `bg`, then `fg`; and a run started in the background with `&`,
# then `fg`: neither `fg` sends a signal to a job that runs, so key mode
# must come back at the next key test, and while the job runs in the
# background the terminal keeps the shell's settings. A shell without line
# editing keeps the terminal canonical, with echo, whenever it has it. What
# is typed in key mode is the run's and never reaches the shell: a command
# typed then must not run after ESC.
background_in_pane() {
    tag=$1
    start=$2
    out=$work/$tag
    cat >"$out.sh" <<EOF
stty -g >'$out.before'
sh -c 'echo \$\$ >"$out.pid"; exec env SEEKRIG_DEVICE_MAP="$work/map" "$seekrig" 0x80'
EOF
    "$tmux" -S "$socket" new-session -d -s "$tag" -x 100 -y 30 "env PS1='$ ' bash --norc --noprofile --noediting -i"
    pane_tty=$("$tmux" -S "$socket" display-message -p -t "$tag" '#{pane_tty}')
    if [ "$start" = stopped ]; then
        "$tmux" -S "$socket" send-keys -t "$tag" "sh '$out.sh'" Enter
        wait_for "[ -s '$out.pid' ] && in_key_mode" 100 || fail "$tag: seekrig did not start in key mode"
        pid=$(cat "$out.pid")
        "$tmux" -S "$socket" send-keys -t "$tag" C-z
        wait_for "[ \"\$(state_of $pid)\" = T ]" 50 || fail "$tag: Ctrl-Z did not stop seekrig"
        "$tmux" -S "$socket" send-keys -t "$tag" bg Enter
        wait_for "[ \"\$(state_of $pid)\" != T ]" 50 || fail "$tag: bg did not continue seekrig"
    else
        "$tmux" -S "$socket" send-keys -t "$tag" "sh '$out.sh' &" Enter
        wait_for "[ -s '$out.pid' ]" 100 || fail "$tag: seekrig did not start"
        pid=$(cat "$out.pid")
    fi
    sleep 0.5
    ! in_key_mode || fail "$tag: a run in the background changed the terminal's settings"
    [ "$(state_of "$pid")" != T ] || fail "$tag: the run in the background stopped"
    "$tmux" -S "$socket" send-keys -t "$tag" fg Enter
    wait_for "in_key_mode" 50 || fail "$tag: after fg seekrig is not in key mode"
    "$tmux" -S "$socket" send-keys -t "$tag" -l "touch '$out.leaked'"
    "$tmux" -S "$socket" send-keys -t "$tag" Enter
    sleep 0.3
    "$tmux" -S "$socket" send-keys -t "$tag" Escape
    wait_for "[ ! -d /proc/$pid ]" 100 || fail "$tag: seekrig still runs 10 seconds after ESC"
    sleep 0.5
    [ ! -e "$out.leaked" ] || fail "$tag: what was typed during the run reached the shell"
    "$tmux" -S "$socket" kill-session -t "$tag"
    echo "terminal_test: $tag: the terminal left alone in the background, key mode back after fg, nothing typed reached the shell"
}

background_in_pane stopped-bg-fg stopped
background_in_pane started-in-background background

# ---- other programs on the terminal ----------------------------------------

# settings_kept OUT TAG: the settings in OUT.after are those in OUT.before.
settings_kept() {
    [ "$(cat "$1.after")" = "$(cat "$1.before")" ] ||
        fail "$2: terminal settings changed: before $(cat "$1.before"), after $(cat "$1.after")"
}

# A pager reading the trace shares the terminal and sets its own settings
# (less: VMIN=1) while the run lasts: the run still goes to its end, and
# once the pager quits the terminal has the settings from before, which
# the pager saved when it started and puts back.
command -v less >/dev/null || fail "pager: less is missing: run tools/install-packages"
out=$work/pager
printf '(hd0) sim sectors=100000 delay=1000\n' >"$out.map"
cat >"$out.sh" <<EOF
stty -g >'$out.before'
{ SEEKRIG_DEVICE_MAP='$out.map' '$seekrig' 0x80; echo \$? >'$out.status'; } | less +G
stty -g >'$out.after'
sleep 120
EOF
"$tmux" -S "$socket" new-session -d -s pager -x 100 -y 30 "sh '$out.sh'"
wait_for "[ -s '$out.status' ]" 300 || fail "pager: the run beside less did not end within 30 seconds"
[ "$(cat "$out.status")" = 0 ] || fail "pager: exit status $(cat "$out.status"), expected 0"
wait_for "\"\$tmux\" -S \"\$socket\" capture-pane -p -t pager | grep -q '(END)'" 100 || fail "pager: less did not reach the end"
"$tmux" -S "$socket" send-keys -t pager q
wait_for "[ -s '$out.after' ]" 100 || fail "pager: less did not quit"
settings_kept "$out" pager
"$tmux" -S "$socket" kill-session -t pager
echo "terminal_test: pager: the run went to its end beside less, settings restored after q"

# The run's own descriptors for the terminal are never taken for one it
# inherited: a record named /dev/fd/3, with 3 closed, names nothing, on a
# terminal as off one.
out=$work/own-descriptors
cat >"$out.sh" <<EOF
SEEKRIG_DEVICE_MAP='$work/map' SEEKRIG_RECORD=/dev/fd/3 '$seekrig' 0x80 3>&- >/dev/null 2>'$out.err'
echo \$? >'$out.status'
sleep 120
EOF
"$tmux" -S "$socket" new-session -d -s own-descriptors -x 100 -y 30 "sh '$out.sh'"
wait_for "[ -s '$out.status' ]" 100 || fail "own-descriptors: seekrig did not end within 10 seconds"
[ "$(cat "$out.status")" = 1 ] && [ "$(cat "$out.err")" = "seekrig: /dev/fd/3: No such file or directory" ] ||
    fail "own-descriptors: status $(cat "$out.status"), $(cat "$out.err")"
"$tmux" -S "$socket" kill-session -t own-descriptors
echo "terminal_test: own-descriptors: /dev/fd/3 closed names nothing on a terminal"

# A run started in the background while the terminal is in another
# program's raw mode (a shell's line editor holds it so while it reads a
# line), then given the foreground: the settings seekrig puts back at ESC
# are those it found in the foreground, not the raw mode. A small job
# control shell of the test's own does what an interactive shell does,
# and takes back the terminal as the run leaves it (bash would put its
# own modes right again and hide what the run left).
out=$work/editing
cat >"$out.py" <<'EOF'
import os, signal, subprocess, sys, termios, time
before_path, after_path, pid_path, seekrig, device_map = sys.argv[1:]
subprocess.run(["stty", "-g"], stdout=open(before_path, "w"), check=True)
cooked = termios.tcgetattr(0)
raw = termios.tcgetattr(0)
raw[3] &= ~(termios.ICANON | termios.ECHO)
termios.tcsetattr(0, termios.TCSANOW, raw)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.execve(seekrig, [seekrig, "0x80"], dict(os.environ, SEEKRIG_DEVICE_MAP=device_map))
os.setpgid(pid, pid)
time.sleep(0.5)  # the run starts in the background, under the raw mode
termios.tcsetattr(0, termios.TCSANOW, cooked)
os.tcsetpgrp(0, pid)  # fg
with open(pid_path, "w") as f:
    f.write(str(pid))
os.waitpid(pid, 0)
os.tcsetpgrp(0, os.getpgrp())
subprocess.run(["stty", "-g"], stdout=open(after_path, "w"), check=True)
time.sleep(120)
EOF
"$tmux" -S "$socket" new-session -d -s editing -x 100 -y 30 "python3 '$out.py' '$out.before' '$out.after' '$out.pid' '$seekrig' '$work/map'"
pane_tty=$("$tmux" -S "$socket" display-message -p -t editing '#{pane_tty}')
wait_for "[ -s '$out.pid' ] && in_key_mode" 100 || fail "editing: seekrig is not in key mode once in the foreground"
"$tmux" -S "$socket" send-keys -t editing Escape
wait_for "[ -s '$out.after' ]" 100 || fail "editing: seekrig still runs 10 seconds after ESC"
settings_kept "$out" editing
"$tmux" -S "$socket" kill-session -t editing
echo "terminal_test: editing: started in the background under another program's raw mode, the settings from before at ESC"
