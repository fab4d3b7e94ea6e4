// The full read of an Access table through the engine, as a host does it (a table-type
// recordset, every field's Value on each row, MoveNext), against libmdb's row walk with no
// column bound over the same file. The table is a synthetic Jet 4 table of 9 columns (the shape
// of a typical report table) of --rows=N rows (default 1,000,000), or TABLE of --file=PATH.
//
//   QVX_COM_SERVERS=<build>/dao/com-servers.ini <build>/tools/access_bench [--rows=N]
//       [--file=PATH --table=NAME] [Google Benchmark flags]
//
// The goals: BM_EngineFullRead costs at most twice BM_LibmdbWalkNoBinding a row ("ns/row"),
// BM_DriverFullRead (the same rows through the driver's exports) at most 2.5 times.
//
// The index benchmarks read the writer's files DIR/bench_10000.mdb and DIR/bench_1000000.mdb
// (--data=DIR, default the build's bench-data folder; `cmake --build <build> --target
// benchmark_files` writes them) through a table-type recordset on their primary key's stored
// tree, beside a physical full read of the million-row file in the same run.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "access/access_backend.h"
#include "driver/exports.h"
#include "read/host_ranges.h"
#include "backend/unicode.h"
#include "jet/image_builder.h"
#include "mdb_oracle.h"
#include "shapefil.h"
#include "xbase/testing/table_writer.h"
#include "engine_walk.h"
#include "qvx/dao.h"
#include "qvxwin/comptr.h"
#include "qvxwin/modules.h"
#include "qvxwin/oleauto.h"

namespace {

using namespace qvx::jet;
using format::ColumnType;
using testing::ColumnSpec;
using testing::ImageBuilder;
using readtest::HostBytesOf;
using readtest::HostRanges;

size_t g_rows = 1000000;
std::string g_file;
std::string g_table = "Orders";
std::string g_data = QVX_BENCH_DATA_DIR;

// The synthetic table as an image of `version`, its pages encrypted when `encryption` is given
// (under kEncryptedPassword).
constexpr char16_t kEncryptedPassword[] = u"bench password";

std::vector<uint8_t> SyntheticImage(format::Version version,
                                    const std::optional<format::OfficeEncryptionParams>& encryption) {
    ImageBuilder b(version);
    // A million rows take more pages than an inline usage map can name.
    b.SetReferenceMaps(true);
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
        const double ratio = static_cast<double>(r) / 7.0;
        const double when = 40000.0 + static_cast<double>(r % 5000) / 3.0;
        uint64_t ratioBits = 0;
        uint64_t whenBits = 0;
        std::memcpy(&ratioBits, &ratio, 8);
        std::memcpy(&whenBits, &when, 8);
        const auto row = b.EncodeRow(
            cols, {ImageBuilder::Le(r, 4),
                   b.Text(u"Customer name " +
                          std::u16string(1, static_cast<char16_t>(u'A' + r % 26))),
                   ImageBuilder::Le(r % 1000, 2), ImageBuilder::Le(r % 2, 1),
                   ImageBuilder::Le(r * 125, 8), ImageBuilder::Le(ratioBits, 8),
                   ImageBuilder::Le(whenBits, 8),
                   b.Text(u"C" + std::u16string(1, static_cast<char16_t>(u'0' + r % 10))),
                   ImageBuilder::Le(r % 256, 1)});
        if (page == 0 || !b.RoomFor(page, row.size())) {
            page = b.AddDataPage(tdef);
            b.OwnPage(tdef, page);
        }
        b.AddRow(page, row);
    }
    b.AddCatalogTable(u"Orders", tdef);
    if (encryption)
        b.SetOfficeEncryption(*encryption, kEncryptedPassword);
    return b.Finish();
}

// Writes the image to /tmp once per name; the files (and folders) made are removed at the end.
// The process id keeps two runs at once (two builds side by side) off each other's files.
std::vector<std::string> g_made;
std::vector<std::string> g_madeFolders;
std::string MadeFile(const std::string& name, const std::vector<uint8_t>& image) {
    const std::string made = "/tmp/qvx-access-bench-" + std::to_string(getpid()) + "-" +
                             std::to_string(g_rows) + name;
    if (FILE* f = std::fopen(made.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    g_made.push_back(made);
    return made;
}

// The synthetic table written once to a file both readers open.
const std::string& BenchFile() {
    static const std::string path = [] {
        if (!g_file.empty()) {
            return g_file;
        }
        return MadeFile(".mdb", SyntheticImage(format::Version::kJet4, std::nullopt));
    }();
    return path;
}

using qvxbench::Bstr;
using qvxbench::OpenTableDefOf;
using qvxbench::Position;

VARIANT Omitted() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}



void EngineFullReadOf(benchmark::State& state, const std::string& path, const std::string& table,
                      const std::string& connect) {
    CoInitialize(nullptr);
    {
        ComPtr<DBEngine> engine;
        ComPtr<::Database> database;
        ComPtr<::TableDef> tableDef = OpenTableDefOf(path, table, &engine, &database, connect);
        if (!tableDef) {
            state.SkipWithError("the engine cannot open the table (is QVX_COM_SERVERS set?)");
        }
        size_t rows = 0;
        double heldBytes = 0;
        VARIANT value;
        VariantInit(&value);
        for (auto _ : state) {
            if (!tableDef) {
                break;
            }
            const size_t before = mallinfo2().uordblks;
            ComPtr<::Recordset> recordset;
            VARIANT type = Position(dbOpenTable);
            if (FAILED(tableDef->OpenRecordset(type, Omitted(), recordset.Put()))) {
                state.SkipWithError("OpenRecordset failed");
                break;
            }
            rows += qvxbench::ReadEveryValue(recordset.Get(), &value);
            // What the heap holds at the end of the walk beyond what it held before the
            // recordset opened (the database's page cache is full from the first pass on).
            heldBytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
            recordset->Close();
        }
        VariantClear(&value);
        state.counters["ns/row"] = benchmark::Counter(
            static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["heldKB"] = heldBytes / 1024;
    }
    CoUninitialize();
}

void BM_EngineFullRead(benchmark::State& state) {
    EngineFullReadOf(state, BenchFile(), g_table, "");
}

// The synthetic table as an ACE file, then the same file encrypted with each scheme (Access's
// parameters: RC4 CryptoAPI 128 bits, standard AES-128, agile AES-256 with SHA-512 and 100,000
// spins): the engine's full read of each, side by side, for the cost of decrypting the pages.
enum EncryptedCase { kPlainAce, kRc4, kStandard, kAgile };

void BM_EncryptedFullRead(benchmark::State& state) {
    using format::OfficeEncryptionParams;
    using format::OfficeScheme;
    static const std::string files[] = {
        MadeFile(".accdb", SyntheticImage(format::Version::kAce14, std::nullopt)),
        MadeFile("-rc4.accdb", SyntheticImage(format::Version::kAce14,
                                              OfficeEncryptionParams{OfficeScheme::kRc4CryptoApi, 128})),
        MadeFile("-standard.accdb",
                 SyntheticImage(format::Version::kAce14,
                                OfficeEncryptionParams{OfficeScheme::kStandard, 128})),
        MadeFile("-agile.accdb",
                 SyntheticImage(format::Version::kAce14, OfficeEncryptionParams{})),
    };
    const auto which = static_cast<size_t>(state.range(0));
    static const char* const names[] = {"plain ACE", "RC4 CryptoAPI", "standard", "agile"};
    state.SetLabel(names[which]);
    EngineFullReadOf(state, files[which], "Orders",
                     which == kPlainAce ? "" : ";PWD=" + qvx::dao::Utf8FromUtf16(kEncryptedPassword));
}

// The same read through the backend interface alone (no COM, no VARIANTs): what the engine's
// object model adds is the difference to BM_EngineFullRead.
void BM_BackendFullRead(benchmark::State& state) {
    qvx::dao::access::AccessBackend backend;
    qvx::dao::OpenRequest request;
    request.name = qvx::dao::Utf16FromUtf8(BenchFile());
    std::shared_ptr<qvx::dao::Database> database;
    if (!backend.Open(request, &database).ok()) {
        state.SkipWithError("the backend cannot open the file");
        return;
    }
    const auto& tables = database->Tables();
    size_t index = 0;
    while (index < tables.size() && qvx::dao::Utf8FromUtf16(tables[index].name) != g_table) {
        ++index;
    }
    std::shared_ptr<qvx::dao::Table> table;
    if (index == tables.size() || !database->OpenTable(index, &table).ok()) {
        state.SkipWithError("the backend cannot open the table");
        return;
    }
    const size_t fields = table->Schema().fields.size();
    size_t rows = 0;
    // One value a field, kept from row to row, as the engine's Field objects keep theirs.
    std::vector<qvx::Value> values(fields);
    for (auto _ : state) {
        std::unique_ptr<qvx::dao::Cursor> cursor;
        table->OpenCursor(&cursor);
        bool onRow = false;
        while (cursor->Next(&onRow).ok() && onRow) {
            for (size_t i = 0; i < fields; ++i) {
                cursor->Read(i, &values[i]);
                benchmark::DoNotOptimize(values[i]);
            }
            ++rows;
        }
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The driver as a host loads it: build/out/libqvxdao.so by its path, only its exports.
class HostedDriver {
public:
    HostedDriver() : module_(LoadLibraryA(QVX_BENCH_DRIVER)) {}
    ~HostedDriver() {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    HostedDriver(const HostedDriver&) = delete;
    HostedDriver& operator=(const HostedDriver&) = delete;

    explicit operator bool() const { return module_ != nullptr; }
    template <typename Fn>
    Fn* Export(const char* name) const {
        return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};
#define HOSTED_EXPORT(driver, name) (driver).Export<decltype(::name)>(#name)

// A table opened through the hosted driver's exports as a host opens it (with an index choice
// when an index is named), every field marked for the host record buffer only; released at the
// end, the session with it.
class HostedTable {
public:
    explicit HostedTable(const HostedDriver& driver) : driver_(driver) {
        HOSTED_EXPORT(driver_, InitPhysicalDatabase)(0);
    }
    ~HostedTable() {
        HOSTED_EXPORT(driver_, FreeDataFileIndexInfo)(&indexInfo, 0);
        HOSTED_EXPORT(driver_, FreeDataFileInfo)(&info, 0);
        HOSTED_EXPORT(driver_, CloseDataFile)(&dataFile, 0);
        HOSTED_EXPORT(driver_, TermSession)(0);
        HOSTED_EXPORT(driver_, TermPhysicalDatabase)(0);
    }
    HostedTable(const HostedTable&) = delete;
    HostedTable& operator=(const HostedTable&) = delete;

    // False, with the driver's words in errorText, when the table or the index is not there.
    // With `bothBuffers` every field is also marked for the engine-form buffer.
    bool Open(const std::string& path, const std::string& table, const char* index = nullptr,
              bool bothBuffers = false) {
        TableLocation location{};
        std::strncpy(location.databasePath, path.c_str(), sizeof location.databasePath - 1);
        uint16_t recognized = 0;
        int32_t reserved = 0;
        if (HOSTED_EXPORT(driver_, OpenDataFileIfRecognizedVer113)(
                table.c_str(), 0, &recognized, &dataFile, 0, &reserved, 1, &location, nullptr,
                nullptr, nullptr, errorText) != kResultSuccess ||
            HOSTED_EXPORT(driver_, FetchDataFileInfo)(dataFile, 0, &info, errorText) !=
                kResultSuccess) {
            return false;
        }
        if (index != nullptr && !ChooseIndex(table, index, &location)) {
            return false;
        }
        uint16_t recordBytes = 0;
        uint16_t engineBytes = 0;
        for (uint16_t i = 0; i < info->fieldCount; ++i) {
            FieldInfo& field = info->fields[i];
            field.inRecord = 1;
            field.recordOffset = recordBytes;
            field.inEngineRecord = bothBuffers ? 1 : 0;
            field.engineRecordOffset = engineBytes;
            recordBytes = static_cast<uint16_t>(recordBytes + field.hostLength);
            engineBytes = static_cast<uint16_t>(engineBytes + field.engineSize + 1);
        }
        info->recordFieldCount = info->fieldCount;
        info->engineRecordFieldCount = bothBuffers ? info->fieldCount : 0;
        record.assign(recordBytes + 1u, 0);
        nulls.assign(info->fieldCount + 1u, 0);
        engineRecord.assign(engineBytes + 1u, 0);
        engineNulls.assign(info->fieldCount + 1u, 0);
        return true;
    }

    // Reads the records the ranges select (none: every record) and counts them; false when
    // the driver refused the read.
    bool Read(HostRanges* ranges, size_t* rows) {
        uint16_t applied = 0;
        if (HOSTED_EXPORT(driver_, InitDataFileForReadingVer17)(
                dataFile, info, indexInfo, ranges != nullptr ? ranges->Lists() : nullptr,
                ranges != nullptr ? ranges->Count() : 0, &applied, errorText) != kResultSuccess) {
            return false;
        }
        auto* next = HOSTED_EXPORT(driver_, ReadNextRecurringRecordVer15);
        int32_t reserved = 0;
        for (;;) {
            uint16_t got = 0;
            if (next(dataFile, record.data(), nulls.data(), engineRecord.data(),
                     engineNulls.data(), &got, &reserved, errorText) != kResultSuccess ||
                got == 0) {
                break;
            }
            benchmark::DoNotOptimize(record.data());
            ++*rows;
        }
        HOSTED_EXPORT(driver_, TermDataFileForReading)(dataFile, errorText);
        return true;
    }

    DataFile* dataFile = nullptr;
    DataFileInfo* info = nullptr;
    DataFileIndexInfo* indexInfo = nullptr;
    std::vector<uint8_t> record;
    std::vector<uint16_t> nulls;
    std::vector<uint8_t> engineRecord;
    std::vector<uint16_t> engineNulls;
    char errorText[256] = "";

private:
    bool ChooseIndex(const std::string& table, const char* index, TableLocation* location) {
        if (HOSTED_EXPORT(driver_, FetchDataFileIndexInfo)(dataFile, info, &indexInfo,
                                                           errorText) != kResultSuccess) {
            return false;
        }
        bool found = false;
        for (uint16_t i = 0; i < indexInfo->indexCount && !found; ++i) {
            found = std::strcmp(indexInfo->indexes[i].name, index) == 0;
            indexInfo->chosenIndex = found ? i : indexInfo->chosenIndex;
        }
        HOSTED_EXPORT(driver_, FreeDataFileInfo)(&info, 0);
        HOSTED_EXPORT(driver_, CloseDataFile)(&dataFile, 0);
        std::snprintf(errorText, sizeof errorText, "no index %s", index);
        return found &&
               HOSTED_EXPORT(driver_, OpenDataFileAndIndexChoiceVer113)(
                   table.c_str(), 0, indexInfo, &dataFile, 1, location, nullptr, nullptr,
                   nullptr, errorText) == kResultSuccess &&
               HOSTED_EXPORT(driver_, FetchDataFileInfo)(dataFile, 0, &info, errorText) ==
                   kResultSuccess;
    }

    const HostedDriver& driver_;
};

// A host's full read through the exports: every field into the host record buffer,
// ReadNextRecurringRecordVer15 per record (after the open and the description, which are not
// timed).
void DriverFullReadOf(benchmark::State& state, const std::string& path, const std::string& table,
                      bool bothBuffers = false) {
    HostedDriver driver;
    if (!driver) {
        state.SkipWithError("the driver cannot be loaded");
        return;
    }
    HostedTable hosted(driver);
    const bool opened = hosted.Open(path, table, nullptr, bothBuffers);
    // One read of every record; false when the driver refused it. `heldBytes` is what the heap
    // holds at its end beyond what it held before it started.
    const auto readAll = [&](size_t* rows, double* heldBytes) {
        const size_t before = mallinfo2().uordblks;
        const bool read = hosted.Read(nullptr, rows);
        *heldBytes = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before);
        return read;
    };
    size_t rows = 0;
    double heldBytes = 0;
    // A first read, not timed, fills the database's page cache, which is no part of a read.
    if (!opened || !readAll(&rows, &heldBytes)) {
        state.SkipWithError(hosted.errorText);
        return;
    }
    rows = 0;
    for (auto _ : state) {
        if (!readAll(&rows, &heldBytes)) {
            break;
        }
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["heldKB"] = heldBytes / 1024;
}

void BM_DriverFullRead(benchmark::State& state) { DriverFullReadOf(state, BenchFile(), g_table); }
// The same with every field also in the engine-form buffer, as hosts that keep both ask.
void BM_DriverFullReadBothBuffers(benchmark::State& state) {
    DriverFullReadOf(state, BenchFile(), g_table, true);
}

void BM_LibmdbWalkNoBinding(benchmark::State& state) {
    OracleDb* db = oracle_open(BenchFile().c_str());
    if (!db) {
        state.SkipWithError("libmdb cannot open the file");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        OracleTable* t = oracle_table_open_unbound(db, g_table.c_str());
        if (!t) {
            state.SkipWithError("libmdb cannot open the table");
            break;
        }
        while (oracle_fetch(t)) {
            ++rows;
        }
        oracle_table_close(t);
    }
    oracle_close(db);
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- the writer's files, on their primary key's stored tree ---------------------------------

std::string WriterFile(int64_t rows) {
    return g_data + "/bench_" + std::to_string(rows) + ".mdb";
}

// A table-type recordset on table Bench of the writer's file of `rows` rows.
struct BenchRecordset {
    ComPtr<DBEngine> engine;
    ComPtr<::Database> database;
    ComPtr<::TableDef> tableDef;
    ComPtr<::Recordset> recordset;

    bool Open(int64_t rows) {
        tableDef = OpenTableDefOf(WriterFile(rows), "Bench", &engine, &database);
        VARIANT type = Position(dbOpenTable);
        return tableDef && SUCCEEDED(tableDef->OpenRecordset(type, Omitted(), recordset.Put()));
    }
    bool SetIndex(const char* name) {
        Bstr index(name);
        return SUCCEEDED(recordset->put_Index(index.b));
    }
    bool SeekEqual(int32_t id) {
        Bstr equal("=");
        VARIANT key = Position(0);
        key.vt = VT_I4;
        key.lVal = id;
        VARIANT o = Omitted();
        VARIANT_BOOL noMatch = VARIANT_TRUE;
        return SUCCEEDED(recordset->Seek(equal.b, key, o, o, o, o, o, o, o, o, o, o, o, o)) &&
               SUCCEEDED(recordset->get_NoMatch(&noMatch)) && !noMatch;
    }
};

// Ids (1 to rows) spread over the table, the same ones in every run.
int32_t NthKey(uint64_t n, int64_t rows) {
    return 1 + static_cast<int32_t>((n * 2654435761u) % static_cast<uint64_t>(rows));
}

// Opening the database and the recordset, setting the index and the first seek: no pass over
// the table, so it costs about the same whatever the table's size.
void BM_OpenIndexFirstSeek(benchmark::State& state) {
    CoInitialize(nullptr);
    uint64_t n = 0;
    for (auto _ : state) {
        BenchRecordset r;
        if (!r.Open(state.range(0)) || !r.SetIndex("PrimaryKey") ||
            !r.SeekEqual(NthKey(n++, state.range(0)))) {
            state.SkipWithError("cannot open and seek (run the benchmark_files target)");
            break;
        }
    }
    CoUninitialize();
}

// One seek on an open recordset: a descent of the tree.
void BM_Seek(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        BenchRecordset r;
        if (!r.Open(state.range(0)) || !r.SetIndex("PrimaryKey")) {
            state.SkipWithError("cannot open the file (run the benchmark_files target)");
        }
        const size_t before = mallinfo2().uordblks;
        uint64_t n = 0;
        for (auto _ : state) {
            if (!r.recordset || !r.SeekEqual(NthKey(n++, state.range(0)))) {
                state.SkipWithError("seek failed");
                break;
            }
        }
        // What seeks over the whole table left on the heap: the page cache, not the rows.
        state.counters["heldKB"] =
            (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(before)) / 1024;
    }
    CoUninitialize();
}

// A seek and a walk of 100 rows in index order, every field's value read.
void BM_SeekWalk100(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        BenchRecordset r;
        if (!r.Open(state.range(0)) || !r.SetIndex("PrimaryKey")) {
            state.SkipWithError("cannot open the file (run the benchmark_files target)");
        }
        ComPtr<::Fields> fields;
        short count = 0;
        std::vector<ComPtr<::Field>> items;
        if (r.recordset && SUCCEEDED(r.recordset->get_Fields(fields.Put()))) {
            fields->get_Count(&count);
            items.resize(static_cast<size_t>(count));
            for (short i = 0; i < count; ++i) fields->get_Item(Position(i), items[i].Put());
        }
        VARIANT value;
        VariantInit(&value);
        uint64_t n = 0;
        for (auto _ : state) {
            if (!r.recordset || !r.SeekEqual(NthKey(n++, state.range(0) - 100))) {
                state.SkipWithError("seek failed");
                break;
            }
            for (int row = 0; row < 100; ++row) {
                for (const ComPtr<::Field>& field : items) {
                    VariantClear(&value);
                    field->get_Value(&value);
                    benchmark::DoNotOptimize(value);
                }
                r.recordset->MoveNext();
            }
        }
        VariantClear(&value);
    }
    CoUninitialize();
}

// The physical full read of the million-row file in the same run, for the ratio.
void BM_WriterFileFullRead(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        BenchRecordset r;
        if (!r.Open(state.range(0))) {
            state.SkipWithError("cannot open the file (run the benchmark_files target)");
        }
        ComPtr<::Fields> fields;
        short count = 0;
        if (r.recordset) {
            r.recordset->get_Fields(fields.Put());
            fields->get_Count(&count);
        }
        std::vector<ComPtr<::Field>> items(static_cast<size_t>(count));
        for (short i = 0; i < count; ++i) fields->get_Item(Position(i), items[i].Put());
        VARIANT value;
        VariantInit(&value);
        for (auto _ : state) {
            if (!r.recordset) {
                break;
            }
            r.recordset->MoveFirst();
            for (VARIANT_BOOL eof = VARIANT_FALSE; SUCCEEDED(r.recordset->get_EOF(&eof)) && !eof;
                 r.recordset->MoveNext()) {
                for (const ComPtr<::Field>& field : items) {
                    VariantClear(&value);
                    field->get_Value(&value);
                    benchmark::DoNotOptimize(value);
                }
            }
        }
        VariantClear(&value);
    }
    CoUninitialize();
}

// ---- the writer's files through the driver's exports ---------------------------------------

// The full read of the writer's file through the exports, the measure of the two below.
void BM_DriverWriterFileFullRead(benchmark::State& state) {
    DriverFullReadOf(state, WriterFile(state.range(0)), "Bench");
}

// A read of the 100 records of a range of ids through the exports: the read set-up with the
// range, which seeks on the primary key's tree, and the 100 reads and the stop.
void BM_DriverRange100(benchmark::State& state) {
    HostedDriver driver;
    if (!driver) {
        state.SkipWithError("the driver cannot be loaded");
        return;
    }
    HostedTable hosted(driver);
    if (!hosted.Open(WriterFile(state.range(0)), "Bench", "PrimaryKey")) {
        state.SkipWithError(hosted.errorText);
        return;
    }
    uint64_t n = 0;
    size_t rows = 0;
    for (auto _ : state) {
        const int32_t low = NthKey(n++, state.range(0) - 100);
        const int32_t high = low + 99;
        HostRanges ranges({{HostBytesOf(low), HostBytesOf(high)}});
        const size_t before = rows;
        if (!hosted.Read(&ranges, &rows) || rows - before != 100) {
            state.SkipWithError("the range did not read its 100 records");
            break;
        }
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One lookup of an id through the exports (a first call, which seeks and delivers the record,
// and the following call, which a full key on a unique index answers without the engine).
void BM_DriverLookup(benchmark::State& state) {
    HostedDriver driver;
    if (!driver) {
        state.SkipWithError("the driver cannot be loaded");
        return;
    }
    HostedTable hosted(driver);
    LookupKeyDescription key{4, 0};
    if (!hosted.Open(WriterFile(state.range(0)), "Bench", "PrimaryKey") ||
        HOSTED_EXPORT(driver, InitDataFileAndIndexForReadV115)(
            hosted.dataFile, hosted.info, hosted.indexInfo, &key, hosted.errorText) !=
            kResultSuccess) {
        state.SkipWithError(hosted.errorText);
        return;
    }
    auto* lookup = HOSTED_EXPORT(driver, LookupMatchingRecurringRecVer15);
    const uint16_t notNull = 0;
    uint64_t n = 0;
    for (auto _ : state) {
        const int32_t id = NthKey(n++, state.range(0));
        int delivered = 0;
        for (uint32_t first = 1;; first = 0) {
            uint16_t got = 0;
            if (lookup(hosted.dataFile, reinterpret_cast<const uint8_t*>(&id), &notNull, 0, first,
                       hosted.record.data(), hosted.nulls.data(), nullptr, nullptr, &got,
                       hosted.errorText) != kResultSuccess ||
                got == 0) {
                break;
            }
            benchmark::DoNotOptimize(hosted.record.data());
            ++delivered;
        }
        if (delivered != 1) {
            state.SkipWithError("the lookup did not find its one record");
            break;
        }
    }
    HOSTED_EXPORT(driver, TermDataFileForReading)(hosted.dataFile, hosted.errorText);
}

BENCHMARK(BM_OpenIndexFirstSeek)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seek)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekWalk100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriterFileFullRead)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverWriterFileFullRead)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverRange100)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DriverLookup)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// ---- dBASE: the engine's read of a million-record table against shapelib's DBFRead* loop ----

// A dBASE IV table of --rows=N records (Numeric, Character, Date, Logical fields) in a folder of
// its own under /tmp, written once.
const std::string& DbaseFolder() {
    static const std::string folder = [] {
        namespace xt = qvx::xbase::testing;
        const std::string dir = "/tmp/qvx-xbase-bench-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        g_madeFolders.push_back(dir);
        xt::TableWriter t(0x03, {{"ID", 'N', 9}, {"NAME", 'C', 30}, {"QTY", 'N', 6},
                                 {"PRICE", 'N', 12, 2}, {"WHEN", 'D', 8}, {"FLAG", 'L', 1},
                                 {"CODE", 'C', 10}});
        for (size_t r = 0; r < g_rows; ++r) {
            char price[32];
            std::snprintf(price, sizeof price, "%.2f", static_cast<double>(r % 100000) / 7.0);
            char when[16];
            std::snprintf(when, sizeof when, "%04zu%02zu%02zu", 1990 + r % 30, 1 + r % 12,
                          1 + r % 28);
            t.AddRecord({xt::RightAligned(std::to_string(r), 9),
                         xt::Pad("customer " + std::to_string(r % 9973), 30),
                         xt::RightAligned(std::to_string(r % 500), 6), xt::RightAligned(price, 12),
                         when, r % 3 == 0 ? "T" : "F", xt::Pad("C" + std::to_string(r % 97), 10)});
        }
        t.Write(dir, "BENCH");
        // Two indexes on ID: BENCH.NDX with its tree, which the engine walks, and one whose
        // expression the reader does not build keys for, which the engine orders itself.
        xt::TagSpec byId = xt::Tag("", "ID");
        byId.numeric = true;
        for (size_t r = 0; r < g_rows; ++r) {
            byId.keys.emplace_back(xt::DbaseNumberKey(static_cast<double>(r)),
                                   static_cast<uint32_t>(r + 1));
        }
        xt::WriteNdx(dir + "/BENCH.NDX", byId);
        xt::TagSpec sorted = xt::Tag("", "ID+0");
        sorted.numeric = true;
        xt::WriteNdx(dir + "/SORTED.NDX", sorted);
        if (FILE* inf = std::fopen((dir + "/BENCH.INF").c_str(), "w")) {
            std::fputs("NDX1=SORTED.NDX\r\n", inf);
            std::fclose(inf);
        }
        return dir;
    }();
    return folder;
}

void BM_XbaseEngineFullRead(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        ComPtr<DBEngine> engine;
        ComPtr<::Database> database;
        ComPtr<::TableDef> tableDef =
            OpenTableDefOf(DbaseFolder(), "BENCH", &engine, &database, "dBASE IV");
        if (!tableDef) {
            state.SkipWithError("the engine cannot open the table (is QVX_COM_SERVERS set?)");
        }
        size_t rows = 0;
        VARIANT value;
        VariantInit(&value);
        for (auto _ : state) {
            if (!tableDef) {
                break;
            }
            ComPtr<::Recordset> recordset;
            if (FAILED(tableDef->OpenRecordset(Position(dbOpenTable), Omitted(), recordset.Put()))) {
                state.SkipWithError("OpenRecordset failed");
                break;
            }
            rows += qvxbench::ReadEveryValue(recordset.Get(), &value);
            recordset->Close();
        }
        VariantClear(&value);
        state.counters["ns/row"] = benchmark::Counter(
            static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        if (database) {
            database->Close();
        }
    }
    CoUninitialize();
}

// shapelib's reader over the same file: each record's deletion flag and every field's value,
// read as its type (numbers parsed, text copied).
void BM_ShapelibDbfRead(benchmark::State& state) {
    const std::string path = DbaseFolder() + "/BENCH.dbf";
    size_t rows = 0;
    for (auto _ : state) {
        DBFHandle dbf = DBFOpen(path.c_str(), "rb");
        if (dbf == nullptr) {
            state.SkipWithError("shapelib cannot open the table");
            break;
        }
        const int records = DBFGetRecordCount(dbf);
        const int fields = DBFGetFieldCount(dbf);
        std::vector<DBFFieldType> types(static_cast<size_t>(fields));
        for (int f = 0; f < fields; ++f) {
            types[static_cast<size_t>(f)] = DBFGetFieldInfo(dbf, f, nullptr, nullptr, nullptr);
        }
        for (int r = 0; r < records; ++r) {
            if (DBFIsRecordDeleted(dbf, r)) {
                continue;
            }
            for (int f = 0; f < fields; ++f) {
                switch (types[static_cast<size_t>(f)]) {
                    case FTInteger:
                    case FTDouble:
                        benchmark::DoNotOptimize(DBFReadDoubleAttribute(dbf, r, f));
                        break;
                    case FTLogical:
                        benchmark::DoNotOptimize(DBFReadLogicalAttribute(dbf, r, f));
                        break;
                    default:
                        benchmark::DoNotOptimize(DBFReadStringAttribute(dbf, r, f));
                        break;
                }
            }
            ++rows;
        }
        DBFClose(dbf);
    }
    state.counters["ns/row"] = benchmark::Counter(
        static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A table-type recordset on the dBASE table with index BENCH (the .ndx's tree) or SORTED (the
// engine's own order of the rows).
struct XbaseRecordset {
    ComPtr<DBEngine> engine;
    ComPtr<::Database> database;
    ComPtr<::TableDef> tableDef;
    ComPtr<::Recordset> recordset;

    bool Open(bool tree) {
        tableDef = OpenTableDefOf(DbaseFolder(), "BENCH", &engine, &database, "dBASE IV");
        VARIANT type = Position(dbOpenTable);
        Bstr index(tree ? "BENCH" : "SORTED");
        return tableDef && SUCCEEDED(tableDef->OpenRecordset(type, Omitted(), recordset.Put())) &&
               SUCCEEDED(recordset->put_Index(index.b));
    }
    bool SeekEqual(double id) {
        Bstr equal("=");
        VARIANT key = Position(0);
        key.vt = VT_R8;
        key.dblVal = id;
        VARIANT o = Omitted();
        VARIANT_BOOL noMatch = VARIANT_TRUE;
        return SUCCEEDED(recordset->Seek(equal.b, key, o, o, o, o, o, o, o, o, o, o, o, o)) &&
               SUCCEEDED(recordset->get_NoMatch(&noMatch)) && !noMatch;
    }
};

// Opening the recordset, setting the index and the first Seek: a descent of the .ndx's tree
// (Arg 1), against the engine ordering every row first (Arg 0).
void BM_XbaseOpenIndexFirstSeek(benchmark::State& state) {
    CoInitialize(nullptr);
    uint64_t n = 0;
    for (auto _ : state) {
        XbaseRecordset r;
        if (!r.Open(state.range(0) != 0) ||
            !r.SeekEqual(NthKey(n++, static_cast<int64_t>(g_rows)) - 1)) {
            state.SkipWithError("cannot open and seek the dBASE table");
            break;
        }
    }
    CoUninitialize();
}

// One Seek on an open recordset through the .ndx's tree.
void BM_XbaseSeek(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        XbaseRecordset r;
        if (!r.Open(true)) {
            state.SkipWithError("cannot open the dBASE table");
        }
        uint64_t n = 0;
        for (auto _ : state) {
            if (!r.recordset || !r.SeekEqual(NthKey(n++, static_cast<int64_t>(g_rows)) - 1)) {
                state.SkipWithError("seek failed");
                break;
            }
        }
    }
    CoUninitialize();
}

// Every value of every record in the order of the .ndx's tree (beside the full read in the
// table's order above).
void BM_XbaseIndexOrderRead(benchmark::State& state) {
    CoInitialize(nullptr);
    {
        size_t rows = 0;
        VARIANT value;
        VariantInit(&value);
        for (auto _ : state) {
            XbaseRecordset r;
            if (!r.Open(true)) {
                state.SkipWithError("cannot open the dBASE table");
                break;
            }
            rows += qvxbench::ReadEveryValue(r.recordset.Get(), &value);
            r.recordset->Close();
            r.database->Close();
        }
        VariantClear(&value);
        state.counters["ns/row"] = benchmark::Counter(
            static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    CoUninitialize();
}

BENCHMARK(BM_XbaseEngineFullRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShapelibDbfRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbaseIndexOrderRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XbaseOpenIndexFirstSeek)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XbaseSeek)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_EngineFullRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptedFullRead)
    ->Arg(kPlainAce)
    ->Arg(kRc4)
    ->Arg(kStandard)
    ->Arg(kAgile)
    ->Unit(benchmark::kMillisecond)
    // Wall time for the ratio; the CPU column counts every thread, the read-ahead's too.
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_BackendFullRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverFullRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverFullReadBothBuffers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmdbWalkNoBinding)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rows=", 7) == 0) {
            g_rows = std::stoul(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--file=", 7) == 0) {
            g_file = argv[i] + 7;
        } else if (std::strncmp(argv[i], "--table=", 8) == 0) {
            g_table = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--data=", 7) == 0) {
            g_data = argv[i] + 7;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& made : g_made) std::remove(made.c_str());
    for (const std::string& folder : g_madeFolders) std::filesystem::remove_all(folder);
    return 0;
}
