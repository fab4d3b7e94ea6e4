#include "paradox/fuzz/read_input.h"

#include <algorithm>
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
    // A blob field's value is in the .mb file, which an input need not bring along.
    return status.ok() || status.number() == kErrUnrecognizedFormat ||
           status.number() == kErrNotSupported || status.number() == kErrFileNotFound ||
           status.number() == kErrPasswordInvalid;
}

std::vector<uint8_t> JoinInput(const std::vector<uint8_t>& table, const std::vector<uint8_t>& blobs) {
    std::vector<uint8_t> out;
    const auto length = static_cast<uint32_t>(table.size());
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    }
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), blobs.begin(), blobs.end());
    return out;
}

WalkReport ReadInput(const uint8_t* data, size_t size) {
    static const qvx::fuzz::ScratchFolder scratch("qvx-paradox-fuzz");
    WalkReport report;
    size_t tableSize = 0;
    if (size >= 4) {
        tableSize = std::min<size_t>(static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8 |
                                         static_cast<size_t>(data[2]) << 16 |
                                         static_cast<size_t>(data[3]) << 24,
                                     size - 4);
        data += 4;
        size -= 4;
    } else {
        size = 0;
    }
    {
        std::ofstream out(scratch.folder() / "T.db", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(tableSize));
    }
    std::error_code ignored;
    fs::remove(scratch.folder() / "T.mb", ignored);
    if (size > tableSize) {
        std::ofstream out(scratch.folder() / "T.mb", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + tableSize),
                  static_cast<std::streamsize>(size - tableSize));
    }
    dao::paradox::ParadoxBackend backend;
    dao::OpenRequest request;
    request.name = scratch.folder().u16string();
    const std::string password = kWalkPassword;
    request.connect = dao::ConnectString::Parse(u"Paradox 4.X;PWD=" +
                                                std::u16string(password.begin(), password.end()));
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
