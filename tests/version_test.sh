#!/bin/sh
# SPDX-License-Identifier: MIT
# The version lives in CMake's project() alone; what shows it agrees: the
# Debian package's (debian/changelog) and the built man page's header.
#
#   version_test.sh SOURCE-DIR VERSION MAN-PAGE
set -eu
source_dir=$1
version=$2
man_page=$3
status=0

changelog=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$changelog" = "$version" ] ||
    { echo "FAIL: debian/changelog is at $changelog, CMake's project() at $version"; status=1; }
sed -n '/^\.TH /p' "$man_page" | grep -q " \"seekrig $version\" " ||
    { echo "FAIL: the man page's header does not show $version: $(grep '^\.TH' "$man_page")"; status=1; }
[ $status -eq 0 ] && echo "version $version in debian/changelog and the man page"
exit $status
