#include "paradox/fuzz/read_input.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_support/scratch_folder.h"

#include "backend/unicode.h"
#include "paradox/paradox_backend.h"

namespace qvx::paradox::fuzz {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kSteps = 100'000;

void Keep(const Status& status, WalkReport* report) {
    if (!status.ok() && report->first.ok()) {
        report->first = status;
    }
}

}  // namespace

bool IsInputOutcome(const Status& status) {
    // A blob field's value is in the .mb file, which no input brings along.
    return status.ok() || status.number() == kErrUnrecognizedFormat ||
           status.number() == kErrNotSupported || status.number() == kErrFileNotFound;
}

WalkReport ReadInput(const uint8_t* data, size_t size) {
    static const qvx::fuzz::ScratchFolder scratch("qvx-paradox-fuzz");
    WalkReport report;
    {
        std::ofstream out(scratch.folder() / "T.db", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    dao::paradox::ParadoxBackend backend;
    dao::OpenRequest request;
    request.name = scratch.folder().u16string();
    std::shared_ptr<dao::Database> database;
    Keep(backend.Open(request, &database), &report);
    if (!database || database->Tables().empty()) {
        return report;
    }
    std::shared_ptr<dao::Table> table;
    Keep(database->OpenTable(0, &table), &report);
    if (!table) {
        return report;
    }
    std::unique_ptr<dao::Cursor> cursor;
    std::unique_ptr<dao::Cursor> again;
    Keep(table->OpenCursor(&cursor), &report);
    Keep(table->OpenCursor(&again), &report);
    const size_t fields = table->Schema().fields.size();
    for (uint64_t steps = 0; cursor && again && steps < kSteps; ++steps) {
        bool onRow = false;
        const Status moved = cursor->Next(&onRow);
        Keep(moved, &report);
        if (!moved.ok() || !onRow) {
            break;
        }
        ++report.records;
        const Status sought = again->Seek(cursor->Bookmark());
        Keep(sought, &report);
        for (size_t f = 0; f < fields; ++f, ++steps) {
            Value first;
            const Status read = cursor->Read(f, &first);
            Keep(read, &report);
            report.values += read.ok() ? 1 : 0;
            Value second;
            if (sought.ok() && read.ok() && again->Read(f, &second).ok() && !SameBits(first, second) &&
                report.mismatch.empty()) {
                report.mismatch = "record " + std::to_string(report.records) + " field " +
                                  std::to_string(f) + " reads differently after a seek";
            }
        }
    }
    return report;
}

}  // namespace qvx::paradox::fuzz
