#include "xbase/fuzz/read_input.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support/scratch_folder.h"

#include "jet/format/bytes.h"
#include "jet/source.h"
#include "backend/backend.h"
#include "xbase/index_files.h"
#include "xbase/table_file.h"
#include "xbase/xbase_backend.h"

namespace qvx::xbase::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSteps = 100'000;

void Write(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The next part: its 4-byte length (cut to what is left), then its bytes.
std::pair<const uint8_t*, size_t> Part(const uint8_t*& data, size_t& size, bool last) {
    if (last) {
        return {data, size};
    }
    if (size < 4) {
        const auto part = std::make_pair(data, size_t{0});
        data += size;
        size = 0;
        return part;
    }
    const size_t length = std::min<size_t>(jet::format::U32(data), size - 4);
    const auto part = std::make_pair(data + 4, length);
    data += 4 + length;
    size -= 4 + length;
    return part;
}

void Keep(const Status& status, WalkReport* report) {
    if (!status.ok() && report->first.ok()) {
        report->first = status;
    }
}

// Each index the table shows, through its cursor where the backend keeps one: walked on from
// the start, back from the end, and sought by the key of a record it gave.
void WalkIndexes(const fs::path& folder, bool foxPro, uint64_t* steps, WalkReport* report) {
    dao::xbase::XbaseBackend backend(foxPro);
    dao::OpenRequest request;
    request.name = folder.u16string();
    std::shared_ptr<dao::Database> database;
    Keep(backend.Open(request, &database), report);
    std::shared_ptr<dao::Table> table;
    if (!database || database->Tables().empty()) {
        return;
    }
    Keep(database->OpenTable(0, &table), report);
    if (!table) {
        return;
    }
    const dao::TableSchema& schema = table->Schema();
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        std::unique_ptr<dao::IndexCursor> cursor;
        const Status opened = table->OpenIndexCursor(i, &cursor);
        Keep(opened, report);
        if (!cursor) {
            continue;
        }
        const size_t keyField = schema.indexes[i].fields.front().field;
        Value first;
        bool onRow = true;
        for (size_t n = 0; onRow && *steps < kSteps; ++n, ++*steps) {
            const Status st = cursor->Next(&onRow);
            Keep(st, report);
            if (!st.ok()) {
                break;
            }
            if (onRow && n == 0) {
                Keep(cursor->Read(keyField, &first), report);
            }
        }
        cursor->ToEnd();
        onRow = true;
        for (int n = 0; onRow && n < 64; ++n) {
            const Status st = cursor->Previous(&onRow);
            Keep(st, report);
            if (!st.ok()) {
                break;
            }
        }
        for (const bool after : {false, true}) {
            const Status st = cursor->Seek({first}, after, &onRow);
            Keep(st, report);
            if (st.ok() && onRow) {
                bool equal = false;
                Keep(cursor->Matches({first}, &equal), report);
            }
        }
        ++report->trees;
    }
}

}  // namespace

bool IsInputOutcome(const Status& status) {
    return status.ok() || status.number() == kErrUnrecognizedFormat;
}

std::vector<uint8_t> JoinInput(const std::vector<uint8_t>& table, const std::vector<uint8_t>& memo,
                               const std::vector<uint8_t>& index) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>* part : {&table, &memo}) {
        const auto length = static_cast<uint32_t>(part->size());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<uint8_t>(length >> (8 * i)));
        }
        out.insert(out.end(), part->begin(), part->end());
    }
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

WalkReport ReadInput(const uint8_t* data, size_t size) {
    static const qvx::fuzz::ScratchFolder scratch("qvx-xbase-fuzz");
    WalkReport report;
    const auto [table, tableSize] = Part(data, size, false);
    const auto [memo, memoSize] = Part(data, size, false);
    const auto [index, indexSize] = Part(data, size, true);
    const fs::path& folder = scratch.folder();
    for (const char* name : {"T.dbt", "T.fpt", "T.cdx", "T.mdx"}) {
        std::error_code ignored;
        fs::remove(folder / name, ignored);
    }
    // The version byte says whose files these are: FoxPro's index is a .cdx, dBASE's an .mdx.
    const uint8_t version = tableSize > 0 ? table[0] : 0;
    const bool foxPro = version == 0x30 || version == 0x31 || version == 0x32 ||
                        version == 0xF5 || version == 0xFB;
    Write(folder / "T.dbf", table, tableSize);
    Write(folder / (foxPro ? "T.fpt" : "T.dbt"), memo, memoSize);
    if (indexSize > 0) {
        Write(folder / (foxPro ? "T.cdx" : "T.mdx"), index, indexSize);
    }

    uint64_t steps = 0;
    std::shared_ptr<TableFile> file;
    Keep(TableFile::Open(jet::DefaultEnv(), (folder / "T.dbf").string(), &file), &report);
    if (file) {
        std::vector<uint8_t> record(file->recordLength());
        for (uint32_t r = 0; r < file->recordCount() && steps < kSteps; ++r, ++steps) {
            const Status read = file->ReadRecords(r, 1, record.data());
            Keep(read, &report);
            if (!read.ok()) {
                break;
            }
            ++report.records;
            if (TableFile::IsDeleted(record.data())) {
                continue;
            }
            for (const FieldDef& field : file->fields()) {
                Value value;
                const Status decoded = file->Decode(field, record.data(), &value);
                Keep(decoded, &report);
                report.values += decoded.ok() ? 1 : 0;
                ++steps;
            }
        }
    }
    std::vector<IndexFileEntry> entries;
    Keep(ReadIndexFiles(jet::DefaultEnv(), (folder / "T.dbf").string(), foxPro, &entries),
         &report);
    report.indexes += entries.size();
    WalkIndexes(folder, foxPro, &steps, &report);
    return report;
}

}  // namespace qvx::xbase::fuzz
