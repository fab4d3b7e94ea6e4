// The full read of a table of an ODBC source through the engine, against a plain C client of
// the driver manager over the same driver and table, side by side in one run: a SQLite table
// of --rows=N rows (default 1,000,000) of seven columns (integer, two texts, small integer,
// double, timestamp, bit), made once through the SQLite ODBC driver in a temporary folder.
//
//   QVX_COM_SERVERS=<build>/dao/com-servers-product.ini <build>/tools/odbc_bench [--rows=N]
//
// The goal: BM_OdbcEngineFullRead costs at most 1.5 times BM_OdbcPlainFetchLoop ("ns/row").
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "odbc/testing/odbc_test_source.h"
#include "engine_walk.h"
#include "qvx/dao.h"
#include "qvxwin/comptr.h"
#include "qvxwin/oleauto.h"

namespace {

using qvx::odbctest::OdbcSetup;

long long g_rows = 1000000;
constexpr const char* kSelect =
    "SELECT id, name, qty, price, placed, flag, code FROM Bench";

// The table, made at first use; false with the reason when it cannot be.
bool MakeTable(std::string* problem) {
    static std::string made = [] {
        if (qvx::odbctest::SqliteDriverPath().empty()) {
            return std::string("the SQLite ODBC driver (libsqliteodbc:i386) is not installed");
        }
        std::filesystem::remove(OdbcSetup::Shared().SalesFile());
        const std::string rows = std::to_string(g_rows);
        return qvx::odbctest::ExecuteOnSource(
            "DSN=Sales",
            {"CREATE TABLE Bench(id INTEGER, name VARCHAR(40), qty SMALLINT, price DOUBLE, "
             "placed TIMESTAMP, flag BIT, code VARCHAR(10))",
             "INSERT INTO Bench WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
             "WHERE i < " + rows + ") SELECT i, 'customer name ' || i, i % 1000, i / 7.0, "
             "datetime(1700000000 + i * 61, 'unixepoch'), i % 2, 'C' || (i % 97) FROM n"});
    }();
    *problem = made;
    return made.empty();
}

using qvxbench::Position;



// As a host reads a snapshot: every field's Value on each row, MoveNext.
void BM_OdbcEngineFullRead(benchmark::State& state) {
    std::string problem;
    if (!MakeTable(&problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    CoInitialize(nullptr);
    {
        ComPtr<DBEngine> engine;
        ComPtr<::Database> database;
        ComPtr<::TableDef> tableDef =
            qvxbench::OpenTableDefOf("", "Bench", &engine, &database, "ODBC;DSN=Sales");
        if (!tableDef) {
            state.SkipWithError("the engine cannot open the table (is QVX_COM_SERVERS set?)");
        }
        long long rows = 0;
        VARIANT value;
        VariantInit(&value);
        for (auto _ : state) {
            if (!tableDef) {
                break;
            }
            ComPtr<::Recordset> recordset;
            if (FAILED(tableDef->OpenRecordset(Position(dbOpenSnapshot), Position(dbReadOnly),
                                               recordset.Put()))) {
                state.SkipWithError("OpenRecordset failed");
                break;
            }
            rows += qvxbench::ReadEveryValue(recordset.Get(), &value);
            recordset->Close();
        }
        VariantClear(&value);
        state.counters["ns/row"] = benchmark::Counter(
            static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    CoUninitialize();
}

void BM_OdbcPlainFetchLoop(benchmark::State& state) {
    std::string problem;
    if (!MakeTable(&problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    long long rows = 0;
    for (auto _ : state) {
        const long long read = qvx::odbctest::PlainFetchLoop("DSN=Sales", kSelect, &problem);
        if (read < 0) {
            state.SkipWithError(problem.c_str());
            break;
        }
        rows += read;
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_OdbcPlainFetchLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OdbcEngineFullRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            g_rows = std::stoll(argv[i] + 7);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
