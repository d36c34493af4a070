#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package, built from a copy of the tree in a temporary folder
# (tools/build-deb): debian/control builds with the packages of
# tools/packages-build.txt, the package holds what `cmake --install` puts
# in place, the program runs from a scratch root that the package is
# unpacked into, its SEEKRIG.COM is the plain build's byte for byte (a
# package build's flags do not reach it), and lintian finds nothing.
#
#   SEEKRIG_TEST_MOVES=N package_test.sh SOURCE-DIR VERSION [SEEKRIG.COM]
set -eu
source_dir=$1
version=$2
reference=${3:-}
moves=${SEEKRIG_TEST_MOVES:?the moves of a whole run, from tests/support/moves.h}

work=$(mktemp -d "${TMPDIR:-/tmp}/seekrig-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

status=0
fail() { echo "FAIL: $*"; status=1; }

# Build-Depends: debhelper-compat, then the lines of packages-build.txt.
sed -n '/^Build-Depends:/,/^[^[:space:]]/p' "$source_dir/debian/control" | sed '$!b; /^[^[:space:]]/d' |
    sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/^[[:space:]]*//; s/[[:space:]]*$//' | grep -v '^$' > "$work/control.list"
{ echo 'debhelper-compat (= 13)'; sed 's/#.*//; s/[[:space:]]*$//' "$source_dir/tools/packages-build.txt" | grep -v '^$'; } \
    > "$work/packages.list"
diff -u "$work/packages.list" "$work/control.list" ||
    fail "debian/control's Build-Depends and tools/packages-build.txt list different packages"

deb=$("$source_dir/tools/build-deb" "$work") || exit 1
case $deb in
    */seekrig_${version}_*.deb) ;;
    *) fail "the package is $deb, not seekrig_${version}_ARCH.deb" ;;
esac

dpkg-deb -c "$deb" > "$work/contents"
for path in ./usr/bin/seekrig ./usr/share/man/man1/seekrig.1.gz ./usr/share/doc/seekrig/copyright \
    ./usr/share/doc/seekrig/examples/drives.map ${reference:+./usr/share/seekrig/SEEKRIG.COM}; do
    grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
grep -Eq ' \./usr/share/doc/seekrig/README\.md(\.gz)?$' "$work/contents" || fail "the package lacks the README"
# And whatever else `cmake --install` put in place (dh_compress may have
# compressed it).
manifest=$(ls "$work"/deb/seekrig/obj-*/install_manifest.txt)
while read -r path; do
    grep -Eq " \.$path(\.gz)?\$" "$work/contents" || fail "the package lacks $path, which cmake --install installs"
done < "$manifest"

root=$work/root
dpkg -x "$deb" "$root"
seekrig=$root/usr/bin/seekrig

readelf -S "$seekrig" | grep -q '\.debug_info' && fail "the installed program is not stripped"
zcat "$root/usr/share/man/man1/seekrig.1.gz" | grep -q "^\\.TH SEEKRIG 1 .*\"seekrig $version\"" ||
    fail "the man page's header does not show version $version"
if [ -n "$reference" ]; then
    cmp "$root/usr/share/seekrig/SEEKRIG.COM" "$reference" || fail "the package's SEEKRIG.COM differs from $reference"
fi

# The usage line; --help is drive 0, absent from the built-in map.
out=0
"$seekrig" > "$work/out" 2> "$work/err" || out=$?
[ $out -eq 1 ] && [ ! -s "$work/out" ] && [ "$(cat "$work/err")" = "Please specify a drive number (0x80, 0x81, etc...)" ] ||
    fail "seekrig without an argument: status $out, $(cat "$work/err")"
out=0
SEEKRIG_DEVICE_MAP= "$seekrig" --help > "$work/out" 2> "$work/err" || out=$?
[ $out -eq 1 ] && [ "$(cat "$work/err")" = "Drive not present or INT 13 Extensions not supported" ] ||
    fail "seekrig --help: status $out, $(cat "$work/err")"

# The report's version is CMake's too.
report_version=$("$root/usr/bin/seekrig-report" --version 2>&1) || true
[ "$report_version" = "seekrig-report $version" ] || fail "seekrig-report --version says: $report_version"

# A short run on a small simulated drive, and one on the installed example map.
printf '(hd0) sim sectors=1000\n' > "$work/small.map"
for run in "$work/small.map 0x80" "$root/usr/share/doc/seekrig/examples/drives.map 0x81"; do
    set -- $run
    out=0
    SEEKRIG_DEVICE_MAP=$1 "$seekrig" "$2" < /dev/null > "$work/out" 2> "$work/err" || out=$?
    [ $out -eq 0 ] && [ ! -s "$work/err" ] && [ "$(wc -l < "$work/out")" -eq "$moves" ] ||
        fail "seekrig $2 on $1: status $out, $(wc -l < "$work/out") lines, $(head -n 3 "$work/err")"
done

lintian --fail-on error,warning "$work"/deb/*.changes > "$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian"; }
grep -v 'root privileges' "$work/lintian" || true

[ $status -eq 0 ] && echo "$(basename "$deb"): built, unpacked and run; lintian clean"
exit $status
