#!/bin/sh
# SPDX-License-Identifier: MIT
# The version lives in CMake's project() alone; what shows it agrees: the
# Debian package's (debian/changelog) and the built man pages' headers.
#
#   version_test.sh SOURCE-DIR VERSION MAN-PAGE...
set -eu
source_dir=$1
version=$2
shift 2
status=0

changelog=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
[ "$changelog" = "$version" ] ||
    { echo "FAIL: debian/changelog is at $changelog, CMake's project() at $version"; status=1; }
for man_page in "$@"; do
    sed -n '/^\.TH /p' "$man_page" | grep -q " \"seekrig $version\" " ||
        { echo "FAIL: $man_page's header does not show $version: $(grep '^\.TH' "$man_page")"; status=1; }
done
[ $status -eq 0 ] && echo "version $version in debian/changelog and the man pages"
exit $status
