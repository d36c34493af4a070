#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source file of the tree carries the licence's SPDX line in its
# first three lines (after a shebang, say): the files that git knows and
# does not ignore, less the licence, the documents in Markdown, pictures,
# the fuzz corpora and the files whose format holds no comment.
#
#   spdx_test.sh SOURCE-DIR
set -eu
cd "$1"
if ! git rev-parse --show-toplevel > /dev/null 2>&1; then
    echo "not a git checkout: no list of the tree's files"
    exit 77
fi
missing=$(git ls-files --cached --others --exclude-standard |
    grep -v -e '^fuzz/corpus/' -e '^LICENSE$' -e '\.md$' -e '\.png$' -e '^\.gitignore$' \
        -e '^debian/changelog$' -e '^debian/copyright$' -e '^debian/source/format$' |
    while read -r file; do
        [ -f "$file" ] && ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT' && echo "$file"
    done || true)
if [ -n "$missing" ]; then
    echo "without an SPDX-License-Identifier line:"
    echo "$missing"
    exit 1
fi
echo "every source file has its SPDX line"
