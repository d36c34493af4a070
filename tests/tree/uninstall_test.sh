#!/bin/sh
# SPDX-License-Identifier: MIT
# `make uninstall` over a staged install (DESTDIR) under a prefix with a
# space in it: it removes the files that the build's install_manifest.txt
# lists and the folders of seekrig's own that are left empty, and nothing
# else; a second one has nothing to do and succeeds; without a manifest it
# says so and fails.
#
#   uninstall_test.sh SOURCE-DIR
set -eu
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-uninstall-XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM

status=0
fail() { echo "FAIL: $*"; status=1; }

prefix="/opt/seek rig"
stage=$work/stage
mkdir -p "$work/build"
for file in bin/seekrig bin/seekrig-boot-config share/man/man1/seekrig.1 share/seekrig/SEEKRIG.COM \
    share/seekrig/seekrig-boot.img share/doc/seekrig/README.md share/doc/seekrig/examples/drives.map; do
    echo "$prefix/$file" >> "$work/build/install_manifest.txt"
done
while IFS= read -r path; do
    mkdir -p "$stage$(dirname "$path")"
    : > "$stage$path"
done < "$work/build/install_manifest.txt"
# What the install did not put there stays: another program, a note of the
# user's in seekrig's documents folder.
: > "$stage$prefix/bin/other"
: > "$stage$prefix/share/doc/seekrig/notes.txt"

uninstall() {
    code=0
    make -s -C "$source_dir" uninstall BUILD="$1" DESTDIR="$stage" > "$work/out" 2> "$work/err" || code=$?
}

# What is left under the stage, one path a line.
left() { (cd "$stage" && find . | LC_ALL=C sort); }
expected=".
./opt
./opt/seek rig
./opt/seek rig/bin
./opt/seek rig/bin/other
./opt/seek rig/share
./opt/seek rig/share/doc
./opt/seek rig/share/doc/seekrig
./opt/seek rig/share/doc/seekrig/notes.txt
./opt/seek rig/share/man
./opt/seek rig/share/man/man1"

uninstall "$work/build"
[ $code -eq 0 ] && [ ! -s "$work/err" ] || fail "make uninstall: status $code, $(cat "$work/err")"
[ "$(left)" = "$expected" ] || fail "make uninstall left: $(left)"

uninstall "$work/build"
[ $code -eq 0 ] && [ ! -s "$work/err" ] || fail "a second make uninstall: status $code, $(cat "$work/err")"
[ "$(left)" = "$expected" ] || fail "a second make uninstall left: $(left)"

uninstall "$work/nothing"
[ $code -ne 0 ] && grep -q "^uninstall: no $work/nothing/install_manifest.txt: nothing was installed from" "$work/err" ||
    fail "make uninstall without a manifest: status $code, $(cat "$work/err")"
[ "$(left)" = "$expected" ] || fail "make uninstall without a manifest changed the stage"

[ $status -eq 0 ] && echo "make uninstall removes what the manifest lists, once and again"
exit $status
