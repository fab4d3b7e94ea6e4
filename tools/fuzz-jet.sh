#!/usr/bin/env bash
# Fuzzes the Access reader for SECONDS seconds: configures a clang build in
# build-fuzz, seeds a corpus with the reader's kept inputs (dao/jet/testdata)
# and the shared Access files, and runs the libFuzzer target. Exits non-zero
# when the fuzzer finds a crash, a leak, a hang, a runaway allocation or undefined behaviour (the
# input is left in build-fuzz/jet-artifacts/).
#
# QVX_SHARED_DIR names the shared folder (default: ../shared beside the tree);
# QVX_BUILD_JOBS the build's parallel jobs (default 2).
set -euo pipefail

seconds=${1:?usage: tools/fuzz-jet.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
# The shared folder beside the tree as its path reads; a checkout reached
# through a symbolic link has another parent on disk, which is tried next.
shared=${QVX_SHARED_DIR:-$(cd "$root/.." && pwd)/shared}
if [[ -z ${QVX_SHARED_DIR:-} && ! -d $shared ]]; then
    shared=$(cd -P "$root/.." && pwd)/shared
fi

mkdir -p "$build"
# Tests stay configured (other folders' build files expect them); only the
# fuzz target is built.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQVX_FUZZ=ON -DQVX_TESTS=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 2; }
cmake --build "$build" --target jet_fuzz -j"${QVX_BUILD_JOBS:-2}"

corpus=$build/jet-corpus
artifacts=$build/jet-artifacts
mkdir -p "$corpus" "$artifacts"

# The kept inputs are part of the tree: without them the fuzzer would start
# from nothing and never get past the header.
shopt -s nullglob
kept=()
for f in "$root"/dao/jet/testdata/*; do
    if [[ -f $f && $f != *.md ]]; then kept+=("$f"); fi
done
if ((${#kept[@]} == 0)); then
    echo "fuzz-jet: no kept inputs in $root/dao/jet/testdata" >&2
    exit 2
fi
shared_files=("$shared"/data/access/*.mdb "$shared"/data/access/*.accdb)
if ((${#shared_files[@]} == 0)); then
    echo "fuzz-jet: no Access files in $shared/data/access; seeding with the kept inputs only" >&2
fi
# Copies are written fresh (the shared files are read-only; the fuzzer may
# replace corpus files with smaller ones).
for seed in "${kept[@]}" "${shared_files[@]}"; do
    install -m 644 "$seed" "$corpus/"
done
echo "fuzz-jet: ${#kept[@]} kept inputs, ${#shared_files[@]} shared files from $shared" >&2

# Inputs up to 1 MiB: every shared file whole but the two largest, which keep
# their catalog and first tables. An input of 1 MiB has no reason for a single
# allocation of 64 MiB.
# UBSan reports only print by default: each is a fault of the reader, so it ends the run as a
# crash does (the input is kept).
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}
"$build/out/jet_fuzz" -max_total_time="$seconds" -max_len=1048576 -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=64 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus"
