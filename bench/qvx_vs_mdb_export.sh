#!/bin/bash
# qvx read --csv against mdb-export on the writer's million-row table, side by side in one run:
# each reads the whole table to /dev/null, in turn, ROUNDS times; the best time of each and
# their ratio are printed. Usage: bench/qvx_vs_mdb_export.sh [BUILD] [ROUNDS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
file=$build/bench-data/bench_1000000.mdb
if [[ ! -f $file ]]; then
    cmake --build "$build" --target benchmark_files >/dev/null
fi
command -v mdb-export >/dev/null || { echo "mdb-export (mdbtools) is not installed" >&2; exit 1; }

# Seconds one command takes, its output thrown away; a failed run stops the benchmark.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

best_qvx=""
best_mdb=""
for ((i = 1; i <= rounds; i++)); do
    q=$(seconds "$build/out/qvx" read --csv "$file" Bench)
    m=$(seconds mdb-export "$file" Bench)
    echo "round $i: qvx ${q}s, mdb-export ${m}s"
    if [[ -z $best_qvx ]] || (($(echo "$q < $best_qvx" | bc))); then best_qvx=$q; fi
    if [[ -z $best_mdb ]] || (($(echo "$m < $best_mdb" | bc))); then best_mdb=$m; fi
done
echo "best: qvx ${best_qvx}s, mdb-export ${best_mdb}s, mdb-export / qvx = $(echo "scale=2; $best_mdb / $best_qvx" | bc)x"
