#!/usr/bin/env bash
# Fuzzes the Access reader for SECONDS seconds: configures a clang build in
# build-fuzz, seeds a corpus with the shared Access files and the reader's
# own test inputs, and runs the libFuzzer target. Exits non-zero when the
# fuzzer finds a crash (the input is left in build-fuzz/jet-artifacts/).
set -euo pipefail

seconds=${1:?usage: tools/fuzz-jet.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
shared=${QVX_SHARED_DIR:-$root/../shared}

mkdir -p "$build"
# Tests stay configured (other folders' build files expect them); only the
# fuzz target is built.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQVX_FUZZ=ON -DQVX_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 2; }
cmake --build "$build" --target jet_fuzz -j"$(nproc)"

corpus=$build/jet-corpus
artifacts=$build/jet-artifacts
mkdir -p "$corpus" "$artifacts"
shopt -s nullglob
for seed in "$shared"/data/access/*.mdb "$shared"/data/access/*.accdb "$root"/dao/jet/testdata/*; do
    cp -f "$seed" "$corpus/"
done

# Inputs up to 256 KiB: the header, the catalog and the first tables.
"$build/out/jet_fuzz" -max_total_time="$seconds" -max_len=262144 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus"
