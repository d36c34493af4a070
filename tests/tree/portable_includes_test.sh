#!/bin/sh
# SPDX-License-Identifier: MIT
# The folders that any host target builds on include the C++ standard
# library and each other alone: no POSIX or Linux header, and nothing of a
# target's own folder. Every <header> is one of the standard library's
# (its C++ names, and <stdint.h>, which the freestanding builds give);
# every "header" is found in a portable folder, among the seams in
# platform/, in the program (src/) or in common/.
#
#   portable_includes_test.sh SOURCE-DIR
set -eu
cd "$1"
portable="platform/drives platform/observers platform/emulated_bios"
standard=" algorithm any array atomic barrier bit bitset charconv chrono cinttypes climits cmath compare complex \
concepts condition_variable coroutine cstddef cstdint cstdio cstdlib cstring ctime cwchar cuchar cctype cfloat \
cassert cerrno cfenv clocale csetjmp csignal cstdarg deque exception execution filesystem format forward_list \
functional initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map memory \
memory_resource mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator \
semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view \
syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray \
variant vector version stdint.h "
found=0
for file in $(find $portable -maxdepth 1 -name '*.h' -o -maxdepth 1 -name '*.cc' | sort); do
    folder=$(dirname "$file")
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/\1/p' "$file"); do
        case "$standard" in
        *" $header "*) ;;
        *) echo "$file: <$header> is not the C++ standard library's"; found=1 ;;
        esac
    done
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        where=""
        for dir in $folder $portable platform src common; do
            if [ -f "$dir/$header" ]; then where=$dir; break; fi
        done
        if [ -z "$where" ]; then
            echo "$file: \"$header\" is not in a portable folder, a seam, the program or common/"
            found=1
        fi
    done
done
[ "$found" = 0 ] || exit 1
echo "the portable folders include the standard library, the seams, the program and each other alone"
