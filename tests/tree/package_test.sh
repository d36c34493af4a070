#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages, built with their source package from a copy of the
# tree in a temporary folder (tools/build-deb): the two packages hold what
# `cmake --install` puts in place, the data that is the same on every
# architecture (SEEKRIG.COM, the boot image) in the Architecture: all one; the programs run from a scratch root that the
# packages are unpacked into, where the package's own autopkgtest
# (debian/tests) runs too; its SEEKRIG.COM is the plain build's byte for
# byte (a package build's flags do not reach it), and lintian finds nothing
# in the source package or the binary ones.
#
#   SEEKRIG_TEST_MOVES=N package_test.sh SOURCE-DIR VERSION [SEEKRIG.COM]
set -eu
source_dir=$1
version=$2
reference=${3:-}
moves=${SEEKRIG_TEST_MOVES:?the moves of a whole run, from tests/support/moves.h}

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 2' HUP INT TERM
# What the tools run here leave in the temporary folder (lintian does)
# goes with the rest.
mkdir "$work/tmp"
export TMPDIR="$work/tmp"

status=0
fail() { echo "FAIL: $*"; status=1; }

debs=$("$source_dir/tools/build-deb" "$work") || exit 1
deb=$(echo "$debs" | sed -n 1p)
images=$(echo "$debs" | sed -n 2p)
case $deb in
    */seekrig_${version}_*.deb) ;;
    *) fail "the package is $deb, not seekrig_${version}_ARCH.deb" ;;
esac
case $images in
    */seekrig-images_${version}_all.deb) ;;
    *) fail "the images' package is $images, not seekrig-images_${version}_all.deb" ;;
esac
[ "$(dpkg-deb -f "$images" Architecture)" = all ] || fail "seekrig-images is not Architecture: all"
dpkg-deb -f "$deb" Recommends | grep -q 'seekrig-images' || fail "seekrig does not recommend seekrig-images"

dpkg-deb -c "$deb" > "$work/contents"
dpkg-deb -c "$images" > "$work/images.contents"
for path in ./usr/bin/seekrig ./usr/bin/seekrig-report ./usr/share/man/man1/seekrig.1.gz \
    ./usr/share/man/man1/seekrig-report.1.gz ./usr/share/doc/seekrig/copyright \
    ./usr/share/doc/seekrig/examples/drives.map ./usr/share/doc/seekrig/paced-run.png \
    ${reference:+./usr/bin/seekrig-boot-config ./usr/share/man/man1/seekrig-boot-config.1.gz}; do
    grep -q " $path\$" "$work/contents" || fail "seekrig lacks $path"
done
grep -Eq ' \./usr/share/doc/seekrig/README\.md(\.gz)?$' "$work/contents" || fail "seekrig lacks the README"
for path in ./usr/share/doc/seekrig-images/copyright \
    ${reference:+./usr/share/seekrig/SEEKRIG.COM ./usr/share/seekrig/seekrig-boot.img \
    ./usr/share/seekrig/seekrig.lnx ./usr/share/seekrig/seekrig.pxe ./etc/grub.d/20_seekrig}; do
    grep -q " $path\$" "$work/images.contents" || fail "seekrig-images lacks $path"
done
# The same files on every architecture: under /usr/share alone, but for
# the GRUB menu's script; and only there, not in seekrig too.
grep -v ' \./usr/share/' "$work/images.contents" | grep -v ' \./usr/$' | grep -v ' \./$' |
    grep -Ev ' \./etc/(grub\.d/(20_seekrig)?)?$' && fail "seekrig-images holds files outside /usr/share"
grep ' \./usr/share/seekrig/.' "$work/contents" && fail "seekrig holds what seekrig-images holds"
# And whatever else `cmake --install` put in place, in one of the two
# (dh_compress may have compressed it).
manifest=$(ls "$work"/deb/seekrig/obj-*/install_manifest.txt)
while read -r path; do
    grep -Eq " \.$path(\.gz)?\$" "$work/contents" "$work/images.contents" ||
        fail "the packages lack $path, which cmake --install installs"
done < "$manifest"

root=$work/root
dpkg -x "$deb" "$root"
dpkg -x "$images" "$root"
seekrig=$root/usr/bin/seekrig

readelf -S "$seekrig" | grep -q '\.debug_info' && fail "the installed program is not stripped"
# Every picture that the shipped README shows, and every document that it
# or a shipped document links, is shipped where the link points (a
# document perhaps compressed by dh_compress).
docs=$root/usr/share/doc/seekrig
{ zcat -f "$docs/README.md.gz" 2>/dev/null || cat "$docs/README.md"; } | grep -o '!\[[^]]*\]([^)]*)' |
    sed 's/.*(\(.*\))$/\1/' > "$work/pictures"
[ -s "$work/pictures" ] || fail "the shipped README shows no picture"
while read -r picture; do
    [ -f "$docs/$picture" ] || fail "the shipped README shows $picture, which is not in $docs"
done < "$work/pictures"
for document in "$docs"/*.md "$docs"/*.md.gz; do
    [ -f "$document" ] || continue
    zcat -f "$document" | grep -o '\]([^):#]*)' | sed 's/^](\(.*\))$/\1/' | sort -u > "$work/links"
    while read -r link; do
        [ -f "$docs/$link" ] || [ -f "$docs/$link.gz" ] || fail "$(basename "$document") links $link, which is not in $docs"
    done < "$work/links"
done
zcat -f "$docs/README.md.gz" 2>/dev/null | grep -q '](record\.md)' || grep -q '](record\.md)' "$docs/README.md" 2>/dev/null ||
    fail "the shipped README does not link the record's format where it is shipped"
zcat "$root/usr/share/man/man1/seekrig.1.gz" | grep -q "^\\.TH SEEKRIG 1 .*\"seekrig $version\"" ||
    fail "the man page's header does not show version $version"
if [ -n "$reference" ]; then
    cmp "$root/usr/share/seekrig/SEEKRIG.COM" "$reference" || fail "the package's SEEKRIG.COM differs from $reference"
fi

# The usage line; --help is the usage on standard output, and any other
# first argument with a leading '-' is drive 0, absent from the built-in
# map.
out=0
"$seekrig" > "$work/out" 2> "$work/err" || out=$?
[ $out -eq 1 ] && [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "Please specify a drive number (0x80, 0x81, etc...)" ] ||
    fail "seekrig without an argument: status $out, $(cat "$work/err")"
out=0
SEEKRIG_DEVICE_MAP= "$seekrig" --help > "$work/out" 2> "$work/err" || out=$?
[ $out -eq 0 ] && [ ! -s "$work/err" ] && [ "$(head -n 1 "$work/out")" = "usage: seekrig [OPTION...] DRIVE" ] ||
    fail "seekrig --help: status $out, $(head -n 1 "$work/out") $(cat "$work/err")"
out=0
SEEKRIG_DEVICE_MAP= "$seekrig" -x > "$work/out" 2> "$work/err" || out=$?
[ $out -eq 1 ] && [ "$(cat "$work/err")" = "Drive not present or INT 13 Extensions not supported" ] ||
    fail "seekrig -x: status $out, $(cat "$work/err")"

# The programs' versions are CMake's, as are their pages'.
for program in seekrig seekrig-report ${reference:+seekrig-boot-config}; do
    said=$("$root/usr/bin/$program" --version 2>&1) || true
    [ "$said" = "$program $version" ] || fail "$program --version says: $said"
    zcat "$root/usr/share/man/man1/$program.1.gz" | grep -q "^\.TH [A-Z-]* 1 .*\"seekrig $version\"" ||
        fail "the man page of $program does not show version $version"
done

# The package's autopkgtest, against the unpacked packages: every test that
# debian/tests/control names, with nothing on standard error (autopkgtest
# fails a test that writes there).
tests=$(sed -n 's/^Tests:[[:space:]]*//p' "$source_dir/debian/tests/control" | tr ',' ' ')
[ -n "$tests" ] || fail "debian/tests/control names no test"
for test in $tests; do
    out=0
    SEEKRIG_PACKAGE_ROOT=$root SEEKRIG_TEST_MOVES=$moves sh "$source_dir/debian/tests/$test" > "$work/test.out" 2> "$work/test.err" || out=$?
    [ $out -eq 0 ] && [ ! -s "$work/test.err" ] ||
        fail "the autopkgtest $test: status $out, $(cat "$work/test.out" "$work/test.err")"
done

lintian --fail-on error,warning "$work"/deb/*.changes > "$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian"; }
grep -v 'root privileges' "$work/lintian" || true

[ $status -eq 0 ] && echo "$(basename "$deb"), $(basename "$images"): built, unpacked and run; lintian clean"
exit $status
