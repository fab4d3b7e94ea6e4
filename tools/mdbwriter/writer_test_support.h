// Test-only helpers of the writer's tests: a temporary folder, reading a
// written file back through our reader, and running the mdbtools commands
// (skipping when they are not installed).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "jet/database.h"
#include "mdb_writer.h"

namespace qvx::mdbwriter::testing {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end; the process id
// keeps two runs of the same test apart.
class TempDir {
  public:
    TempDir() {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string("mdbwriter-") + (info ? info->name() : "x") + "-" +
                                 std::to_string(getpid()) + "-" + std::to_string(counter++);
        path_ = fs::temp_directory_path() / name;
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string File(const std::string& name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

using Rows = std::vector<std::vector<Value>>;

// Every row of `table` as our reader returns it.
inline qvx::Status ReadRows(const std::string& path, const std::u16string& table, Rows* out,
                            const std::u16string& password = u"") {
    out->clear();
    jet::OpenOptions options;
    options.password = password;
    std::unique_ptr<jet::Database> db;
    QVX_RETURN_IF_ERROR(jet::Database::Open(path, options, &db));
    std::shared_ptr<jet::Table> t;
    QVX_RETURN_IF_ERROR(db->OpenTable(table, &t));
    const size_t n = t->schema().columns.size();
    auto cursor = t->OpenCursor();
    for (;;) {
        bool on = false;
        QVX_RETURN_IF_ERROR(cursor->Next(&on));
        if (!on)
            break;
        std::vector<Value> row(n);
        for (size_t i = 0; i < n; ++i)
            QVX_RETURN_IF_ERROR(cursor->Read(static_cast<int>(i), &row[i]));
        out->push_back(std::move(row));
    }
    return qvx::Status::Ok();
}

inline std::string Utf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The mdbtools commands, run through the shell with their output in a file.
class MdbTools {
  public:
    static bool Available() {
        static const bool yes =
            std::system(
                "command -v mdb-export >/dev/null 2>&1 && command -v mdb-schema "
                ">/dev/null 2>&1 && command -v mdb-queries >/dev/null 2>&1") == 0;
        return yes;
    }
    // Runs `command` (arguments already quoted); returns its standard output.
    static std::string Run(const TempDir& dir, const std::string& command, int* status = nullptr) {
        const std::string out = dir.File("command-output.txt");
        const int rc = std::system((command + " >'" + out + "' 2>/dev/null").c_str());
        if (status)
            *status = rc;
        std::ifstream in(out, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

#define QVX_REQUIRE_MDBTOOLS()                                                             \
    do {                                                                                   \
        if (!::qvx::mdbwriter::testing::MdbTools::Available())                             \
            GTEST_SKIP() << "the mdbtools commands (mdb-export, mdb-schema, ...) are not " \
                            "installed";                                                   \
    } while (0)

// One CSV field of mdb-export's output: quoted fields are text, an unquoted
// empty field is Null.
struct CsvField {
    std::string text;
    bool quoted = false;
    bool operator==(const CsvField&) const = default;
};

inline std::vector<std::vector<CsvField>> ParseCsv(const std::string& s) {
    std::vector<std::vector<CsvField>> rows;
    std::vector<CsvField> row;
    CsvField f;
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inQuotes) {
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') {
                f.text.push_back('"');
                ++i;
            } else if (c == '"') {
                inQuotes = false;
            } else {
                f.text.push_back(c);
            }
            continue;
        }
        any = true;
        if (c == '"') {
            inQuotes = true;
            f.quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(f));
            f = CsvField{};
        } else if (c == '\n') {
            row.push_back(std::move(f));
            f = CsvField{};
            rows.push_back(std::move(row));
            row.clear();
            any = false;
        } else {
            f.text.push_back(c);
        }
    }
    if (any) {
        row.push_back(std::move(f));
        rows.push_back(std::move(row));
    }
    return rows;
}

inline std::string Quote(const std::string& s) {
    return "'" + s + "'";
}

}  // namespace qvx::mdbwriter::testing
