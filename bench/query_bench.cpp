// Saved queries run through the engine against SQLite running the same query over the same
// rows held in its own tables: a join of a million-row table with a 10,000-row table on an
// indexed key, and a GROUP BY over the million rows. The file is written once by the writer
// (to /tmp, removed at the end); the engine's side opens the saved query through the Access
// backend and walks its rows, SQLite's side steps the same statement over tables filled from
// the same values before the timing starts.
//
//   <build>/tools/query_bench [--rows=N] [Google Benchmark flags]
//
// The goal: each engine query at most 3 times SQLite's time for the same query.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/access_backend.h"
#include "backend/unicode.h"
#include "mdb_writer.h"

namespace {

using qvx::Status;
using qvx::Value;
using qvx::jet::format::ColumnType;

size_t g_rows = 1000000;
constexpr int32_t kSmallRows = 10000;

// Row i of Big: its key, the Small row it refers to, an amount.
int32_t SmallIdOf(size_t i) { return static_cast<int32_t>((i * 7919) % kSmallRows) + 1; }
double AmountOf(size_t i) { return static_cast<double>(i % 1000) * 0.25; }

std::string FilePath() {
    static const std::string path = "/tmp/qvx-query-bench-" + std::to_string(getpid()) + ".mdb";
    return path;
}

bool WriteFile() {
    std::unique_ptr<qvx::mdbwriter::Writer> w;
    if (!qvx::mdbwriter::Writer::Create(FilePath(), {}, &w).ok()) return false;
    qvx::mdbwriter::TableHandle big = 0;
    qvx::mdbwriter::TableHandle small = 0;
    if (!w->AddTable({u"Small",
                      {{u"Id", ColumnType::kLong, 0, true}, {u"Name", ColumnType::kText, 30}},
                      {{u"PrimaryKey", {{u"Id"}}, true}}},
                     &small)
             .ok() ||
        !w->AddTable({u"Big",
                      {{u"Id", ColumnType::kLong, 0, true},
                       {u"SmallId", ColumnType::kLong},
                       {u"Amount", ColumnType::kDouble}},
                      {{u"PrimaryKey", {{u"Id"}}, true}}},
                     &big)
             .ok()) {
        return false;
    }
    for (int32_t i = 1; i <= kSmallRows; ++i) {
        if (!w->AddRow(small, {i, Value{qvx::dao::Utf16FromUtf8("Name " + std::to_string(i))}}).ok()) return false;
    }
    for (size_t i = 0; i < g_rows; ++i) {
        if (!w->AddRow(big, {static_cast<int32_t>(i + 1), SmallIdOf(i), AmountOf(i)}).ok()) return false;
    }
    qvx::mdbwriter::QueryDefinition join;
    join.name = u"BigJoin";
    join.tables = {u"Big", u"Small"};
    join.columns = {{u"Big.Id", u""}, {u"Small.Name", u""}, {u"Big.Amount", u""}};
    join.joins = {{u"Big", u"Small", u"Big.SmallId = Small.Id", 1}};
    qvx::mdbwriter::QueryDefinition groups;
    groups.name = u"BigGroups";
    groups.tables = {u"Big"};
    groups.columns = {{u"Big.SmallId", u""}, {u"Count(Big.Id)", u"N"}, {u"Sum(Big.Amount)", u"Total"}};
    groups.groupBy = {{u"Big.SmallId", 0}};
    return w->AddQuery(join).ok() && w->AddQuery(groups).ok() && w->Finish().ok();
}

const char* const kJoinSql =
    "SELECT Big.Id, Small.Name, Big.Amount FROM Big INNER JOIN Small ON Big.SmallId = Small.Id";
const char* const kGroupSql =
    "SELECT Big.SmallId, count(Big.Id), sum(Big.Amount) FROM Big GROUP BY Big.SmallId";

struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() { sqlite3_close(db); }
};

// The same rows in SQLite's own tables, keyed as the Access tables are.
sqlite3* SqliteTables() {
    static Sqlite held;
    if (held.db != nullptr) return held.db;
    sqlite3_open(":memory:", &held.db);
    sqlite3_exec(held.db,
                 "CREATE TABLE Small(Id INTEGER PRIMARY KEY, Name TEXT);"
                 "CREATE TABLE Big(Id INTEGER PRIMARY KEY, SmallId INTEGER, Amount REAL);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(held.db, "INSERT INTO Small VALUES(?, ?)", -1, &insert, nullptr);
    for (int32_t i = 1; i <= kSmallRows; ++i) {
        const std::string name = "Name " + std::to_string(i);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(held.db, "INSERT INTO Big VALUES(?, ?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < g_rows; ++i) {
        sqlite3_bind_int64(insert, 1, static_cast<int64_t>(i + 1));
        sqlite3_bind_int(insert, 2, SmallIdOf(i));
        sqlite3_bind_double(insert, 3, AmountOf(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(held.db, "COMMIT", nullptr, nullptr, nullptr);
    return held.db;
}

std::shared_ptr<qvx::dao::Database> EngineDatabase() {
    static std::shared_ptr<qvx::dao::Database> database = [] {
        std::shared_ptr<qvx::dao::Database> db;
        if (!WriteFile()) return db;
        qvx::dao::access::AccessBackend backend;
        qvx::dao::OpenRequest request;
        request.name = qvx::dao::Utf16FromUtf8(FilePath());
        if (!backend.Open(request, &db).ok()) db.reset();
        return db;
    }();
    return database;
}

// Opens saved query `name` (its rows are run then) and walks every value of every row.
void BM_EngineQuery(benchmark::State& state, const char16_t* name) {
    std::shared_ptr<qvx::dao::Database> db = EngineDatabase();
    if (!db) return state.SkipWithError("the benchmark file could not be written");
    size_t index = 0;
    while (index < db->Queries().size() && db->Queries()[index].name != name) ++index;
    size_t rows = 0;
    for (auto _ : state) {
        std::shared_ptr<qvx::dao::Table> table;
        const Status status = db->OpenQuery(index, &table);
        if (!status.ok()) return state.SkipWithError(status.message().c_str());
        std::unique_ptr<qvx::dao::Cursor> cursor;
        (void)table->OpenCursor(&cursor);
        const size_t fields = table->Schema().fields.size();
        rows = 0;
        Value value;
        for (;;) {
            bool onRow = false;
            (void)cursor->Next(&onRow);
            if (!onRow) break;
            for (size_t f = 0; f < fields; ++f) (void)cursor->Read(f, &value);
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_SqliteQuery(benchmark::State& state, const char* sql) {
    sqlite3* db = SqliteTables();
    size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        rows = 0;
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_TEXT) {
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, c));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_double(statement, c));
                }
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK_CAPTURE(BM_EngineQuery, Join, u"BigJoin")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteQuery, Join, kJoinSql)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EngineQuery, GroupBy, u"BigGroups")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SqliteQuery, GroupBy, kGroupSql)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            g_rows = static_cast<size_t>(std::strtoull(argv[i] + 7, nullptr, 10));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(FilePath().c_str());
    return 0;
}
