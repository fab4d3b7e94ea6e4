#!/usr/bin/env bash
# Builds the Windows binaries (MinGW-w64, i686) into build-win/out/ and runs their tests under
# Wine, in a prefix of the build's own (build-win/wine, made once). The comparison with the
# Linux driver reads build/, so run tools/setup.sh first. tools/setup.sh installs the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

# Saved queries run on SQLite, which Debian builds for Linux only: its own source package is
# fetched (apt checks it against the signed archive) and made into the one-file amalgamation,
# once; CMake compiles that with the cross compiler (cmake/QvxSqlite.cmake).
sqlite_dir=build-win/sqlite
if [[ ! -f $sqlite_dir/sqlite3.c || ! -f $sqlite_dir/sqlite3.h ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-sqlite.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  if ! (cd "$work" && apt-get source -q sqlite3 >apt-source.log 2>&1); then
    cat "$work/apt-source.log" >&2
    echo "windows-build: cannot get SQLite's source package (apt-get source sqlite3); run" \
         "tools/setup.sh as root, which adds the archive's deb-src entry" >&2
    exit 1
  fi
  src=$(find "$work" -maxdepth 1 -type d -name 'sqlite3-*' | head -n 1)
  mkdir -p "$src/bld"
  if ! (cd "$src/bld" && ../configure -q >../configure.log 2>&1 \
        && make -j "$(nproc)" sqlite3.c >../make.log 2>&1); then
    tail -n 20 "$src/configure.log" "$src/make.log" >&2
    echo "windows-build: making SQLite's amalgamation failed" >&2
    exit 1
  fi
  mkdir -p "$sqlite_dir"
  cp "$src/bld/sqlite3.c" "$src/bld/sqlite3.h" "$sqlite_dir/"
  echo "windows-build: SQLite $(basename "$src") amalgamation in $sqlite_dir"
fi

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQVX_WERROR=$werror \
      -DQVX_SQLITE_AMALGAMATION="$PWD/$sqlite_dir"
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win --output-on-failure -j "$(nproc)"
