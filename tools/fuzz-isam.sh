#!/usr/bin/env bash
# Fuzzes one ISAM reader, xbase (dBASE and FoxPro) or paradox, for SECONDS seconds: configures
# a clang build in build-fuzz (shared with tools/fuzz-jet.sh), seeds a corpus with the
# reader's kept inputs (dao/READER/testdata) and runs its libFuzzer target. Exits non-zero
# when the fuzzer finds a crash, a leak, a hang, undefined behaviour or a runaway allocation
# (the input is left in build-fuzz/READER-artifacts/).
#
# QVX_BUILD_JOBS the build's parallel jobs (default 2).
set -euo pipefail

reader=${1:?usage: tools/fuzz-isam.sh xbase|paradox SECONDS}
seconds=${2:?usage: tools/fuzz-isam.sh xbase|paradox SECONDS}
case $reader in xbase|paradox) ;; *) echo "fuzz-isam: no reader $reader" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQVX_FUZZ=ON -DQVX_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 2; }
cmake --build "$build" --target ${reader}_fuzz -j"${QVX_BUILD_JOBS:-2}"

corpus=$build/$reader-corpus
artifacts=$build/$reader-artifacts
mkdir -p "$corpus" "$artifacts"
shopt -s nullglob
kept=()
for f in "$root"/dao/$reader/testdata/*; do
    if [[ -f $f && $f != *.md ]]; then kept+=("$f"); fi
done
if ((${#kept[@]} == 0)); then
    echo "fuzz-isam: no kept inputs in $root/dao/$reader/testdata" >&2
    exit 2
fi
for seed in "${kept[@]}"; do
    install -m 644 "$seed" "$corpus/"
done

# Each input is written to files and read back: small inputs keep the runs many.
# UBSan reports only print by default: each is a fault of the reader, so it ends the run as a
# crash does (the input is kept).
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
"$build/out/${reader}_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus"
