#!/bin/sh
# SPDX-License-Identifier: MIT
# The record's documents say what its one header says: doc/record.md
# shows the header line, with and without the pass column, and tells
# every column in a bullet of its own; the man pages of seekrig and
# seekrig-report name the move's columns as the record has them.
#
#   record_doc_test.sh RECORD_HEADER SOURCE-DIR
set -eu
header=$("$1")
moves=$("$1" --moves)
cd "$2"
status=0
fail() { echo "FAIL: $*"; status=1; }

grep -Fqx "$header" doc/record.md || fail "doc/record.md does not show the header $header"
grep -Fqx "pass,$header" doc/record.md || fail "doc/record.md does not show the header of a run of passes"
for column in $(echo "$header" | tr ',' ' '); do
    grep -Eq "^- (\`[a-z_]+\`, )*\`$column\`" doc/record.md || fail "doc/record.md does not tell the column $column"
done
for page in doc/seekrig.1 doc/seekrig-report.1; do
    grep -Fq "$moves" "$page" || fail "$page does not name the columns $moves"
done
[ $status -eq 0 ] && echo "the documents tell the record's $(echo "$header" | tr ',' '\n' | wc -l) columns"
exit $status
