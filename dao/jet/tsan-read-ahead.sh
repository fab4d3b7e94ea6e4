#!/bin/sh
# ThreadSanitizer over the page file's read-ahead: the sanitizer has no i386 runtime, so the
# reader, the few platform files it needs and read_ahead_test.cpp are built for x86-64 by hand
# (libssl-dev and libgtest-dev of the machine's own architecture) into build-tsan/, and the
# tests are run. The include folders come from a configured build (default build/).
# Usage: dao/jet/tsan-read-ahead.sh [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/build-tsan"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
flags="-fsanitize=thread -O1 -g -std=c++20 -I$build/include/qvxjet -I$build/include/qvxbase
  -I$build/include/qvxbackend -I$root/include -I$root/platform/include -I$root/platform/src
  -I$root/platform/src/codepage -I$root/platform/src/kernel
  -DQVX_JET_DEFAULT_SHARED_DIR=\"$root/../shared\""
sources=$(ls "$root"/dao/jet/*.cpp "$root"/dao/jet/format/*.cpp |
  grep -v -E '_test\.cpp|crypto_gcrypt' || true)
# Four compilers at a time: the machine is shared.
for f in $sources "$root/dao/jet/read_ahead_test.cpp" "$root/dao/jet/page_file_test.cpp" "$root/dao/backend/unicode.cpp" \
  "$root"/platform/src/codepage/conversion.cpp "$root"/platform/src/codepage/charstep.cpp \
  "$root"/platform/src/codepage/codepage_table.cpp "$root"/platform/src/codepage/last_error.cpp \
  "$root"/platform/src/codepage/letter_case.cpp "$root"/platform/src/codepage/collation.cpp \
  "$root"/platform/src/kernel/profile.cpp "$root"/platform/src/kernel/modules_process.cpp; do
  echo "$f"
done | xargs -P 4 -I{} sh -c '
  o=$(echo "$1" | sed "s|$2/||; s|/|_|g; s|\.cpp$|.o|")
  g++ $3 -c "$1" -o "$o"' sh {} "$root" "$flags"
g++ -fsanitize=thread ./*.o -o read_ahead_tsan -lgtest -lgtest_main -lcrypto -lpthread -ldl
QVX_SHARED_DIR="${QVX_SHARED_DIR:-$root/../shared}" TSAN_OPTIONS=halt_on_error=1 \
  ./read_ahead_tsan --gtest_filter='ReadAheadTest.*:PageFileTest.*'
