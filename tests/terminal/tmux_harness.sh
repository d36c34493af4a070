# SPDX-License-Identifier: MIT
# Sourced by the tests that run seekrig in tmux panes: after
#   test_name=NAME; . tmux_harness.sh
# with $seekrig and $tmux set, it gives a work folder $work that goes away
# on exit, the socket $socket of a tmux server of the test's own (killed on
# exit), fail MESSAGE, and wait_for COMMAND TENTHS.

[ -x "$seekrig" ] || { echo "$test_name: no program at $seekrig" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-$test_name-XXXXXX")
socket=$work/tmux.socket
cleanup() {
    "$tmux" -S "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 2' HUP INT TERM

fail() {
    echo "$test_name: $*" >&2
    exit 1
}

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
    tries=$2
    while ! eval "$1"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}
