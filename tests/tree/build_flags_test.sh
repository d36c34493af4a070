#!/bin/sh
# SPDX-License-Identifier: MIT
# A distribution's build flags in the environment, as a package build sets
# them (dpkg-buildflags with every hardening feature, and more: CET,
# stack-clash protection, PIE, LTO): the host program is built with them,
# and SEEKRIG.COM and the boot image come out byte for byte as the plain
# build made them.
#
#   build_flags_test.sh SOURCE-DIR SEEKRIG.COM DOS-CXX WORK-DIR [BOOT-IMAGE]
set -eu
source_dir=$1
reference=$2
dos_cxx=$3
work=$4
boot_reference=${5:-}

rm -rf "$work"
mkdir -p "$work"
cd "$work"

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
extra="-fcf-protection -fstack-clash-protection -fPIE -flto"
export CFLAGS="$CFLAGS $extra"
export CXXFLAGS="$CXXFLAGS $extra"
export CPPFLAGS="$CPPFLAGS -D_FORTIFY_SOURCE=2"
export LDFLAGS="$LDFLAGS -fPIE -pie -flto"
echo "CXXFLAGS=$CXXFLAGS"
echo "CPPFLAGS=$CPPFLAGS"
echo "LDFLAGS=$LDFLAGS"

cmake -S "$source_dir" -B build -DBUILD_TESTING=OFF -DSEEKRIG_LINK=shared -DSEEKRIG_DOS_CXX="$dos_cxx" > configure.log 2>&1 ||
    { cat configure.log; exit 1; }
cmake --build build -j 4 --target seekrig seekrig_com ${boot_reference:+seekrig_boot} > build.log 2>&1 || { tail -n 40 build.log; exit 1; }

status=0
fail() { echo "FAIL: $*"; status=1; }

cmp build/SEEKRIG.COM "$reference" || fail "SEEKRIG.COM differs from the plain build's $reference"
if [ -n "$boot_reference" ]; then
    cmp build/seekrig-boot.img "$boot_reference" || fail "seekrig-boot.img differs from the plain build's $boot_reference"
fi

# The host program took each kind of flag: CXXFLAGS (-fcf-protection puts
# an endbr64 at the start of every function), CPPFLAGS (_FORTIFY_SOURCE
# calls the checking variants of the library's functions) and LDFLAGS
# (-z now, from the bindnow hardening).
objdump -d --no-show-raw-insn build/seekrig | awk '/<main>:$/ { getline; print; exit }' | grep -q endbr64 ||
    fail "main does not start with endbr64: CXXFLAGS (-fcf-protection) did not reach the host program"
nm -D build/seekrig | grep -q '_chk@' ||
    fail "no fortified library call: CPPFLAGS (-D_FORTIFY_SOURCE=2) did not reach the host program"
readelf -d build/seekrig | grep -q 'BIND_NOW\|FLAGS.*NOW' ||
    fail "not bound now: LDFLAGS (-Wl,-z,now) did not reach the host program"

[ $status -eq 0 ] && echo "the 16-bit programs are byte-identical; the host program took the flags"
exit $status
