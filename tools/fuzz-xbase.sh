#!/usr/bin/env bash
# Fuzzes the dBASE and FoxPro reader for SECONDS seconds: configures a clang build in
# build-fuzz (shared with tools/fuzz-jet.sh), seeds a corpus with the reader's kept inputs
# (dao/xbase/testdata) and runs the libFuzzer target. Exits non-zero when the fuzzer finds a
# crash, a leak, a hang or a runaway allocation (the input is left in
# build-fuzz/xbase-artifacts/).
#
# QVX_BUILD_JOBS the build's parallel jobs (default 2).
set -euo pipefail

seconds=${1:?usage: tools/fuzz-xbase.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQVX_FUZZ=ON -DQVX_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 2; }
cmake --build "$build" --target xbase_fuzz -j"${QVX_BUILD_JOBS:-2}"

corpus=$build/xbase-corpus
artifacts=$build/xbase-artifacts
mkdir -p "$corpus" "$artifacts"
shopt -s nullglob
kept=()
for f in "$root"/dao/xbase/testdata/*; do
    if [[ -f $f && $f != *.md ]]; then kept+=("$f"); fi
done
if ((${#kept[@]} == 0)); then
    echo "fuzz-xbase: no kept inputs in $root/dao/xbase/testdata" >&2
    exit 2
fi
for seed in "${kept[@]}"; do
    install -m 644 "$seed" "$corpus/"
done

# Each input is written to files and read back: small inputs keep the runs many.
"$build/out/xbase_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus"
