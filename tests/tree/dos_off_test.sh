#!/bin/sh
# SPDX-License-Identifier: MIT
# -DSEEKRIG_DOS=OFF: the configure says once that SEEKRIG.COM is left out,
# the host program and its tests build without the 16-bit side, none of
# SEEKRIG.COM's tests is registered, and the host's tests pass.
#
#   dos_off_test.sh SOURCE-DIR WORK-DIR
set -eu
source_dir=$1
work=$2

rm -rf "$work"
mkdir -p "$work"
cd "$work"

status=0
fail() { echo "FAIL: $*"; status=1; }

cmake -S "$source_dir" -B build -DSEEKRIG_DOS=OFF -DBUILD_TESTING=ON -DSEEKRIG_REQUIRE_TESTS=ON \
    -DSEEKRIG_TEST_TREE_BUILDS=OFF > configure.log 2>&1 ||
    { cat configure.log; exit 1; }
[ "$(grep -c 'SEEKRIG.COM' configure.log)" -eq 1 ] && grep -q 'SEEKRIG.COM is left out (SEEKRIG_DOS=OFF)' configure.log ||
    { cat configure.log; fail "the configure does not say once that SEEKRIG.COM is left out"; }
cmake --build build -j 4 > build.log 2>&1 || { tail -n 40 build.log; exit 1; }

[ -x build/seekrig ] || fail "no host program"
[ ! -e build/SEEKRIG.COM ] || fail "SEEKRIG.COM was built"
[ ! -e build/real_mode ] || fail "the 16-bit project was configured"

ctest --test-dir build -N > registered.txt
for dos_test in dosbox_test 'CompleteRun.MatchesTheHostProgramMoveForMove' 'Machine.'; do
    ! grep -q "$dos_test" registered.txt || fail "a test of SEEKRIG.COM is registered: $dos_test"
done
grep -q 'BuiltInMap.OffersThePacedFirstFixedDiskOnly' registered.txt || fail "the host's tests are not registered"

# The host's tests, but for the memcheck run, which the plain build makes.
ctest --test-dir build -j 4 -E '^valgrind_test$' > ctest.log 2>&1 || { grep -v ' Passed ' ctest.log; fail "a host test failed"; }
tail -n 3 ctest.log

exit $status
