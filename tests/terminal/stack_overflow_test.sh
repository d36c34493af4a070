#!/bin/sh
# SPDX-License-Identifier: MIT
# A crash from a stack that has run out, in key mode on a terminal (a tmux
# pane of the test's own server): the process dies of SIGSEGV, and the
# terminal's settings afterwards are those from before.
#
# stack_overflow_test.sh STACK-OVERFLOW-PROGRAM [TMUX]
set -eu

seekrig=$1  # the harness checks this program
tmux=${2:-tmux}

test_name=stack_overflow_test
. "$(dirname "$0")/tmux_harness.sh"

out=$work/overflow
cat >"$out.sh" <<EOF
ulimit -c 0
stty -g >'$out.before'
'$seekrig'
echo \$? >'$out.status.new'
stty -g >'$out.after'
mv '$out.status.new' '$out.status'
sleep 600
EOF
"$tmux" -S "$socket" -f /dev/null new-session -d -s overflow -x 100 -y 30 "sh '$out.sh'"
wait_for "[ -s '$out.status' ]" 200 || fail "the program still runs after 20 seconds"
status=$(cat "$out.status")
[ "$status" = 139 ] || fail "exit status $status, expected 139 (SIGSEGV)"
[ "$(cat "$out.after")" = "$(cat "$out.before")" ] ||
    fail "terminal settings changed: before $(cat "$out.before"), after $(cat "$out.after")"
echo "stack_overflow_test: status $status, terminal settings restored"
