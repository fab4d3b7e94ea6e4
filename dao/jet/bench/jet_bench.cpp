// Speed of the physical row walk: a synthetic Jet 4 table of 9 columns (the
// shape of a typical report table) read completely, every value of every row,
// against libmdb's walk over the same image with no column bound.
//   jet_bench [--rows=N] plus Google Benchmark's flags.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "jet/database.h"
#include "jet/image_builder.h"
#include "mdb_oracle.h"

namespace {

using namespace qvx::jet;
using format::ColumnType;
using testing::ColumnSpec;
using testing::ImageBuilder;

size_t g_rows = 200000;

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> image = [] {
        ImageBuilder b(format::Version::kJet4);
        const std::vector<ColumnSpec> cols = {
            {u"id", ColumnType::kLong},        {u"name", ColumnType::kText, 100, false},
            {u"qty", ColumnType::kInteger},    {u"flag", ColumnType::kBoolean},
            {u"price", ColumnType::kCurrency}, {u"ratio", ColumnType::kDouble},
            {u"when", ColumnType::kDateTime},  {u"code", ColumnType::kText, 20, false},
            {u"small", ColumnType::kByte},
        };
        const uint32_t tdef = b.AddTable(cols, {}, static_cast<uint32_t>(g_rows));
        uint32_t page = 0;
        for (size_t r = 0; r < g_rows; ++r) {
            double ratio = static_cast<double>(r) / 7.0,
                   when = 40000.0 + static_cast<double>(r % 5000) / 3.0;
            uint64_t rb, wb;
            std::memcpy(&rb, &ratio, 8);
            std::memcpy(&wb, &when, 8);
            const auto row = b.EncodeRow(
                cols,
                {ImageBuilder::Le(r, 4),
                 b.Text(u"Customer name " + std::u16string(1, u'A' + r % 26)),
                 ImageBuilder::Le(r % 1000, 2), ImageBuilder::Le(r % 2, 1),
                 ImageBuilder::Le(r * 125, 8), ImageBuilder::Le(rb, 8), ImageBuilder::Le(wb, 8),
                 b.Text(u"C" + std::u16string(1, u'0' + r % 10)), ImageBuilder::Le(r % 256, 1)});
            if (page == 0 || !b.RoomFor(page, row.size())) {
                page = b.AddDataPage(tdef);
                b.OwnPage(tdef, page);
            }
            b.AddRow(page, row);
        }
        b.AddCatalogTable(u"Orders", tdef);
        return b.Finish();
    }();
    return image;
}

void BM_ReaderFullRead(benchmark::State& state) {
    const auto& image = Image();
    std::unique_ptr<Database> db;
    if (!Database::OpenImage(image, {}, &db).ok())
        state.SkipWithError("open failed");
    std::shared_ptr<Table> t;
    if (!db->OpenTable(u"Orders", &t).ok())
        state.SkipWithError("table failed");
    const size_t n = t->schema().columns.size();
    size_t rows = 0;
    // One value per column, as a record buffer keeps them: text reuses its storage.
    std::vector<Value> values(n);
    for (auto _ : state) {
        auto c = t->OpenCursor();
        bool on = false;
        while (c->Next(&on).ok() && on) {
            for (size_t i = 0; i < n; ++i) {
                c->Read(i, &values[i]);
                benchmark::DoNotOptimize(values[i]);
            }
            ++rows;
        }
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LibmdbWalkNoBinding(benchmark::State& state) {
    // libmdb reads from a file; write the image once.
    const std::string path = "/tmp/qvxjet-bench-" + std::to_string(g_rows) + ".mdb";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(Image().data(), 1, Image().size(), f);
        std::fclose(f);
    }
    OracleDb* db = oracle_open(path.c_str());
    if (!db) {
        state.SkipWithError("libmdb cannot open the image");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        OracleTable* t = oracle_table_open_unbound(db, "Orders");
        while (oracle_fetch(t)) ++rows;
        oracle_table_close(t);
    }
    oracle_close(db);
    std::remove(path.c_str());
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReaderWalkOnly(benchmark::State& state) {
    std::unique_ptr<Database> db;
    if (!Database::OpenImage(Image(), {}, &db).ok())
        state.SkipWithError("open failed");
    std::shared_ptr<Table> t;
    if (!db->OpenTable(u"Orders", &t).ok())
        state.SkipWithError("table failed");
    size_t rows = 0;
    for (auto _ : state) {
        auto c = t->OpenCursor();
        bool on = false;
        while (c->Next(&on).ok() && on) ++rows;
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ReaderFullRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderWalkOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmdbWalkNoBinding)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rows=", 7) == 0)
            g_rows = std::stoul(argv[i] + 7);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
