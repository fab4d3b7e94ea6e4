#!/usr/bin/env bash
# The full read of the writer's million-row file through the driver's exports (qvx read, every
# field, CSV to /dev/null), by the Linux build and by the Windows build under Wine on the same
# machine; the best of RUNS runs of each and their ratio. Needs build/ with its benchmark files
# (cmake --build build --target benchmark_files) and build-win/ (tools/windows-build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-5}
file=build/bench-data/bench_1000000.mdb
[[ -f $file ]] || { echo "no $file: cmake --build build --target benchmark_files" >&2; exit 1; }
export WINEPREFIX=$PWD/build-win/wine WINEARCH=win32 WINEDEBUG=-all

best() {  # best wall time in seconds of "$@" over $runs runs
  local best=""
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best"
}

wine build-win/out/qvx.exe --help > /dev/null  # the Wine server is up before the first timing
linux=$(best build/out/qvx read "$file" Bench)
windows=$(best wine build-win/out/qvx.exe read "$file" Bench)
awk -v l="$linux" -v w="$windows" \
  'BEGIN { printf "full read, 1,000,000 rows: Linux %.3f s, Windows under Wine %.3f s, ratio %.2f\n", l, w, w / l }'
