#!/usr/bin/env bash
# Builds the Windows binaries (MinGW-w64, i686) into build-win/out/ and runs their tests under
# Wine, in a prefix of the build's own (build-win/wine, made once). The comparison with the
# Linux driver reads build/, so run tools/setup.sh first. tools/setup.sh installs the packages.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[[ "${CI:-}" == true ]] && werror=ON

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DQVX_WERROR=$werror
cmake --build build-win -j "$(nproc)"
ctest --test-dir build-win --output-on-failure -j "$(nproc)"
