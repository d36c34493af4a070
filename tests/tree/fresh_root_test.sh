#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's first command on a fresh machine: a Debian 12 root that has
# nothing but apt and make (mmdebstrap --variant=apt --include=make
# bookworm), the tree's last commit copied in (git archive HEAD), and
# `make run` there, as root. It installs what it needs, builds the program
# alone (no test, no other program) and runs it on the built-in paced
# drive: make ends with status 0, and what follows make's line of the run
# is the whole trace, byte for byte the one that SEEKRIG (the plain
# build's program) makes on a simulated drive of the same size.
#
#   fresh_root_test.sh SOURCE-DIR SEEKRIG
set -eu
source_dir=$1
seekrig=$2

if [ "$(id -u)" -ne 0 ]; then
    echo "not root: mmdebstrap makes the root and runs make there as root"
    exit 77
fi
command -v mmdebstrap > /dev/null || { echo "FAIL: no mmdebstrap: run tools/install-packages"; exit 1; }
git -C "$source_dir" rev-parse HEAD > /dev/null 2>&1 || { echo "not a git checkout: no commit to copy"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-fresh-root.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM
mkdir "$work/tmp"
export TMPDIR="$work/tmp"

status=0
fail() { echo "FAIL: $*"; status=1; }

# The trace that the run must write.
printf '(hd0) sim\n' > "$work/same-size.map"
SEEKRIG_DEVICE_MAP=$work/same-size.map "$seekrig" 0x80 < /dev/null > "$work/expected" || exit 1

git -C "$source_dir" archive --format=tar --prefix=seekrig/ HEAD > "$work/tree.tar"

# The root, and in it (its /proc, /sys and /dev mounted while the hooks
# run) the tree unpacked and `make run` with its output kept, in the
# environment of a fresh login rather than this one (a make above this
# test, as `make test`, hands its MAKEFLAGS and MAKELEVEL down, and make
# then prints the folders it enters and leaves).
started=$(date +%s)
export SEEKRIG_TREE="$work/tree.tar"
mmdebstrap --variant=apt --include=make \
    --customize-hook='tar -x -C "$1/root" -f "$SEEKRIG_TREE"' \
    --customize-hook='chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        sh -c "cd /root/seekrig && make run < /dev/null > /root/run.out 2> /root/run.err; echo \$? > /root/run.status"' \
    bookworm "$work/root" < /dev/null > "$work/mmdebstrap.log" 2>&1 &&
    [ -f "$work/root/root/run.status" ] || { tail -n 40 "$work/mmdebstrap.log"; exit 1; }
echo "the fresh root and make run there took $(( $(date +%s) - started )) s"
root=$work/root/root

code=$(cat "$root/run.status")
[ "$code" = 0 ] || { tail -n 40 "$root/run.out" "$root/run.err"; fail "make run in the fresh root: status $code"; }

# What make ran last is the run, and the trace follows its line.
sed -n '\|^build/seekrig 0x80$|,$p' "$root/run.out" | sed 1d > "$work/trace"
[ "$(grep -c '^build/seekrig 0x80$' "$root/run.out")" = 1 ] || fail "make run did not run build/seekrig 0x80 once"
cmp "$work/trace" "$work/expected" ||
    fail "the run's trace ($(wc -l < "$work/trace") lines) differs from the whole run's ($(wc -l < "$work/expected") lines)"

# The program alone was built.
build=$root/seekrig/build
[ -x "$build/seekrig" ] || fail "no build/seekrig"
for other in seekrig-report SEEKRIG.COM seekrig-boot.img seekrig-usb.img; do
    [ ! -e "$build/$other" ] || fail "make run built $other too"
done
[ -z "$(find "$build" -name '*_test' -type f)" ] || fail "make run built tests"

[ $status -eq 0 ] && echo "make run in a fresh bookworm root: $(wc -l < "$work/trace") lines, the whole trace"
exit $status
