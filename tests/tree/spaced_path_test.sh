#!/bin/sh
# SPDX-License-Identifier: MIT
# `make` in a folder whose path holds spaces: a copy of the tree's files
# there builds every target, and the programs for DOS, a bare PC and UEFI
# come out the same bytes as the plain build's (REFERENCE: its SEEKRIG.COM,
# boot image, seekrig.efi, seekrigia32.efi and USB image, those it made).
#
#   spaced_path_test.sh SOURCE-DIR REFERENCE...
set -eu
source_dir=$1
shift

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-spaced.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM
tree="$work/a folder/with spaces"
mkdir -p "$tree"

status=0
fail() { echo "FAIL: $*"; status=1; }

# The tree's files, as tools/build-deb takes them.
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$tree"

# The Makefile's own build, the tests left out (the plain build has them).
(cd "$tree" && cmake -S . -B build -DBUILD_TESTING=OFF > "$work/configure.log" 2>&1) ||
    { cat "$work/configure.log"; exit 1; }
make -C "$tree" all JOBS=4 > "$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }

for program in seekrig seekrig-report; do
    [ -x "$tree/build/$program" ] || fail "no build/$program"
done
"$tree/build/seekrig" --version > /dev/null || fail "build/seekrig does not run"
for reference in "$@"; do
    name=$(basename "$reference")
    [ -f "$tree/build/$name" ] || { fail "no build/$name"; continue; }
    cmp "$tree/build/$name" "$reference" || fail "build/$name differs from the plain build's $reference"
    # The boot image's tool is built with it.
    [ "$name" != seekrig-boot.img ] || [ -x "$tree/build/seekrig-boot-config" ] || fail "no build/seekrig-boot-config"
done

[ $status -eq 0 ] && echo "every target builds under '$tree', the same bytes as the plain build's: $*"
exit $status
