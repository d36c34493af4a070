#!/bin/sh
# SPDX-License-Identifier: MIT
# The same bytes on every build: the Debian packages built twice
# (tools/build-deb), the second time in another folder (deeper, and named
# otherwise), in another time zone and under another umask; the source package, both
# binary packages and, named one by one where they differ, the files of
# seekrig-images (SEEKRIG.COM, the boot image, seekrig.efi and
# seekrigia32.efi, the USB image) and the programs come out the same.
#
#   reproducible_test.sh SOURCE-DIR
set -eu
source_dir=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
export DEB_BUILD_OPTIONS="parallel=4${DEB_BUILD_OPTIONS:+ $DEB_BUILD_OPTIONS}"

status=0
fail() { echo "FAIL: $*"; status=1; }

first=$work/first
second=$work/second-build/of-it
(umask 022; TZ=UTC "$source_dir/tools/build-deb" "$first") > "$work/first.list" || exit 1
(umask 077; TZ=Pacific/Kiritimati "$source_dir/tools/build-deb" "$second") > "$work/second.list" || exit 1

for built in $(cd "$first/deb" && ls seekrig_*.tar.* seekrig_*.dsc seekrig_*.deb seekrig-images_*.deb); do
    [ -f "$second/deb/$built" ] || { fail "the second build made no $built"; continue; }
    cmp -s "$first/deb/$built" "$second/deb/$built" || fail "$built differs between the two builds"
done
[ -n "$(cd "$first/deb" && ls seekrig-images_*.deb)" ] || fail "no seekrig-images package"

# Where a package differs, which of its files do. (A folder whose path
# holds a space is spaced_path_test.sh's: there dpkg-buildflags leaves
# out the -ffile-prefix-map that keeps the folder out of the programs'
# debugging information, and so out of their build IDs.)
for deb in "$first"/deb/seekrig_*.deb "$first"/deb/seekrig-images_*.deb; do
    name=$(basename "$deb")
    mkdir -p "$work/x/$name/1" "$work/x/$name/2"
    dpkg-deb -x "$deb" "$work/x/$name/1"
    dpkg-deb -x "$second/deb/$name" "$work/x/$name/2"
    (cd "$work/x/$name/1" && find . -type f | LC_ALL=C sort) | while IFS= read -r file; do
        cmp -s "$work/x/$name/1/$file" "$work/x/$name/2/$file" || echo "FAIL: $file of $name differs"
    done
done | tee "$work/files"
[ -s "$work/files" ] && status=1
for file in SEEKRIG.COM seekrig-boot.img seekrig.efi seekrig-usb.img; do
    [ -f "$work/x/$(cd "$first/deb" && ls seekrig-images_*.deb)/1/usr/share/seekrig/$file" ] ||
        [ "$(dpkg --print-architecture)" != amd64 ] || fail "seekrig-images holds no $file"
done

[ $status -eq 0 ] && echo "two builds, in other folders, time zones and umasks: the same source package and packages, byte for byte"
exit $status
