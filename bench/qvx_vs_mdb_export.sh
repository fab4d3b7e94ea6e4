#!/bin/bash
# qvx read --csv against mdb-export, side by side in one run, on two million-row tables: the
# writer's Bench table, and a table of mixed text (Text 50 of English words, Text 100 of
# Cyrillic ones, numbers, dates, Booleans) written from a description made here. Each command
# reads the whole table to /dev/null, in turn, ROUNDS times; the best time of each and the
# ratios are printed. On the mixed table qvx runs twice: under QVX_ACP=1252, where the Cyrillic
# text takes the Unicode path (taken back from the engine), and under 1251, which holds every
# character of the table, so that all of it passes through the ANSI code page; both outputs
# are checked to be the same. (Accented Latin words would take the Unicode path under 1251.)
# Usage: bench/qvx_vs_mdb_export.sh [BUILD] [ROUNDS] [ROWS]
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
rows=${3:-1000000}
data=$build/bench-data
bench=$data/bench_1000000.mdb
mixed=$data/mixed2_$rows.mdb
if [[ ! -f $bench ]]; then
    cmake --build "$build" --target benchmark_files >/dev/null
fi
command -v mdb-export >/dev/null || { echo "mdb-export (mdbtools) is not installed" >&2; exit 1; }
if [[ ! -f $mixed ]]; then
    mkdir -p "$data"
    awk -v rows="$rows" 'BEGIN {
        print "table Mixed"
        print "  column Id Long required"
        print "  column Western Text(50)"
        print "  column Other Text(100)"
        print "  column Amount Double"
        print "  column Day DateTime"
        print "  column Flag Boolean"
        split("Smith London Paris Garden River Berlin", w, " ")
        split("Привет Москва книга дом Санкт-Петербург улица", c, " ")
        for (i = 1; i <= rows; i++)
            printf "  row %d, \"%s %d\", \"%s %s %d\", %d.25, 2024-%02d-%02d 12:30:00, %s\n",
                i, w[i % 6 + 1], i, c[i % 6 + 1], c[(i + 3) % 6 + 1], i, i, i % 12 + 1,
                i % 28 + 1, (i % 2 ? "true" : "false")
        print "end"
    }' >"$data/mixed2_$rows.txt"
    "$build/out/mdbwriter" build "$data/mixed2_$rows.txt" "$mixed"
    rm -f "$data/mixed2_$rows.txt"
fi
cmp <(QVX_ACP=1252 "$build/out/qvx" read "$mixed" Mixed) \
    <(QVX_ACP=1251 "$build/out/qvx" read "$mixed" Mixed) ||
    { echo "qvx wrote other text under 1252 than under 1251" >&2; exit 1; }

# Seconds one command takes, its output thrown away; a failed run stops the benchmark.
seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
# The smaller of a best time so far (empty: none) and a new one.
least() {
    if [[ -z $1 ]] || (($(echo "$2 < $1" | bc))); then echo "$2"; else echo "$1"; fi
}

best_qvx=""
best_mdb=""
best_unicode=""
best_ansi=""
best_mixed_mdb=""
for ((i = 1; i <= rounds; i++)); do
    q=$(seconds "$build/out/qvx" read --csv "$bench" Bench)
    m=$(seconds mdb-export "$bench" Bench)
    u=$(seconds env QVX_ACP=1252 "$build/out/qvx" read --csv "$mixed" Mixed)
    a=$(seconds env QVX_ACP=1251 "$build/out/qvx" read --csv "$mixed" Mixed)
    x=$(seconds mdb-export "$mixed" Mixed)
    echo "round $i: Bench qvx ${q}s, mdb-export ${m}s; Mixed qvx ${u}s (Unicode path)," \
        "${a}s (ANSI path), mdb-export ${x}s"
    best_qvx=$(least "$best_qvx" "$q")
    best_mdb=$(least "$best_mdb" "$m")
    best_unicode=$(least "$best_unicode" "$u")
    best_ansi=$(least "$best_ansi" "$a")
    best_mixed_mdb=$(least "$best_mixed_mdb" "$x")
done
echo "best Bench: qvx ${best_qvx}s, mdb-export ${best_mdb}s," \
    "mdb-export / qvx = $(echo "scale=2; $best_mdb / $best_qvx" | bc)x"
echo "best Mixed: qvx ${best_unicode}s (Unicode path), ${best_ansi}s (ANSI path)," \
    "mdb-export ${best_mixed_mdb}s; mdb-export / qvx = $(echo "scale=2; $best_mixed_mdb / $best_unicode" | bc)x," \
    "Unicode / ANSI path = $(echo "scale=3; $best_unicode / $best_ansi" | bc)"
