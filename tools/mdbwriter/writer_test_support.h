// Test-only helpers of the writer's tests: a temporary folder, writing a table and reading a
// written file back through our reader, and running the mdbtools commands
// (skipping when they are not installed).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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

using jet::format::ColumnType;

// A whole file in one call: one table with `rows`.
inline qvx::Status WriteTable(const std::string& path, const TableDefinition& def, const Rows& rows,
                              const DatabaseOptions& options = {}) {
    std::unique_ptr<Writer> w;
    QVX_RETURN_IF_ERROR(Writer::Create(path, options, &w));
    TableHandle h = 0;
    QVX_RETURN_IF_ERROR(w->AddTable(def, &h));
    for (const auto& r : rows) QVX_RETURN_IF_ERROR(w->AddRow(h, r));
    return w->Finish();
}

// How mdb-export (with -b hex and -D '%Y-%m-%d %H:%M:%S') prints a value, as
// far as mdbtools prints it right.
inline std::string Hex(const std::vector<uint8_t>& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s.push_back(d[x >> 4]);
        s.push_back(d[x & 15]);
    }
    return s;
}

inline std::string FormatDate(double oa) {
    const auto days = static_cast<int64_t>(std::floor(oa));
    const auto secs =
        static_cast<int64_t>(std::llround((oa - static_cast<double>(days)) * 86400.0));
    // Civil date from days since 1970-01-01 (the OA epoch is 25569 days before).
    int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                  static_cast<long long>(y), m, d, static_cast<long long>(secs / 3600),
                  static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    return buf;
}

inline CsvField ExportOf(ColumnType type, const Value& v) {
    if (std::holds_alternative<std::monostate>(v))
        return type == ColumnType::kBoolean ? CsvField{"0", false} : CsvField{};
    char buf[64];
    switch (type) {
        case ColumnType::kBoolean:
            return {std::get<bool>(v) ? "1" : "0", false};
        case ColumnType::kByte:
            return {std::to_string(std::get<uint8_t>(v)), false};
        case ColumnType::kInteger:
            return {std::to_string(std::get<int16_t>(v)), false};
        case ColumnType::kLong:
            return {std::to_string(std::get<int32_t>(v)), false};
        case ColumnType::kCurrency: {
            const int64_t c = std::get<qvx::Currency>(v).tenThousandths;
            const uint64_t m = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
            std::snprintf(buf, sizeof buf, "%s%llu.%04llu", c < 0 ? "-" : "",
                          static_cast<unsigned long long>(m / 10000),
                          static_cast<unsigned long long>(m % 10000));
            return {buf, false};
        }
        case ColumnType::kSingle:
            std::snprintf(buf, sizeof buf, "%.8g", static_cast<double>(std::get<float>(v)));
            return {buf, false};
        case ColumnType::kDouble:
            std::snprintf(buf, sizeof buf, "%.16g", std::get<double>(v));
            return {buf, false};
        case ColumnType::kDateTime:
            return {FormatDate(std::get<qvx::Date>(v).oaDate), true};
        case ColumnType::kText:
        case ColumnType::kMemo:
            return {Utf8(std::get<std::u16string>(v)), true};
        case ColumnType::kBinary:
        case ColumnType::kOle:
            return {Hex(std::get<qvx::Binary>(v).bytes), true};
        case ColumnType::kGuid: {
            // mdbtools leaves out the dash before the last group, and -b hex
            // applies to its text.
            const auto& b = std::get<qvx::Guid>(v).bytes;
            std::snprintf(buf, sizeof buf,
                          "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X%02X%02X}",
                          b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11],
                          b[12], b[13], b[14], b[15]);
            const std::string text = buf;
            return {Hex(std::vector<uint8_t>(text.begin(), text.end())), true};
        }
        default:
            return {"?", false};
    }
}

inline std::vector<std::vector<CsvField>> Export(const TempDir& dir, const std::string& path,
                                                 const std::string& table) {
    const std::string out = MdbTools::Run(
        dir, "mdb-export -H -b hex -T '%Y-%m-%d %H:%M:%S' " + Quote(path) + " " + Quote(table));
    return ParseCsv(out);
}

inline constexpr size_t kExportTextLimit = 199999;

// Our reader gives back exactly what was written; mdb-export prints every
// value as expected. A Null Boolean reads as false.
inline void ExpectRoundTrip(const TempDir& dir, const std::string& path, const TableDefinition& def,
                            const Rows& rows, bool checkMdbtools = true) {
    Rows back;
    const qvx::Status st = ReadRows(path, def.name, &back);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(back.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < def.columns.size(); ++c) {
            Value want = rows[r][c];
            if (def.columns[c].type == ColumnType::kBoolean &&
                std::holds_alternative<std::monostate>(want))
                want = false;
            EXPECT_TRUE(back[r][c] == want) << "row " << r << " column " << c;
        }
    if (!checkMdbtools || !MdbTools::Available())
        return;
    const auto csv = Export(dir, path, Utf8(def.name));
    ASSERT_EQ(csv.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(csv[r].size(), def.columns.size()) << "row " << r;
        for (size_t c = 0; c < def.columns.size(); ++c) {
            const CsvField want = ExportOf(def.columns[c].type, rows[r][c]);
            const std::string& got = csv[r][c].text;
            // mdb-export cuts text at 200000 bytes (at a character boundary).
            if (want.text.size() > kExportTextLimit && def.columns[c].type == ColumnType::kMemo) {
                EXPECT_GE(got.size(), kExportTextLimit - 4);
                EXPECT_EQ(want.text.compare(0, got.size(), got), 0) << "row " << r;
                continue;
            }
            // Long values are compared without printing them whole.
            EXPECT_TRUE(got == want.text)
                << "row " << r << " column " << c << ": " << got.size() << " bytes \""
                << got.substr(0, 40) << "\", want " << want.text.size() << " bytes \""
                << want.text.substr(0, 40) << "\"";
        }
    }
}

}  // namespace qvx::mdbwriter::testing
