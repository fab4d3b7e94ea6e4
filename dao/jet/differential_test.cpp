// Our reader against libmdb (mdbtools) over every table of every shared Access
// file: the same tables, columns, indexes, row counts and values. Where libmdb
// is known to lose a value (BigInt and extended date/time give no text, text
// outside the BMP comes back as "??", long memos are cut at the bind size), the
// comparison says so and checks our value against the bytes libmdb located.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "jet/database.h"
#include "jet/image_builder.h"
#include "jet/test_files.h"
#include "mdb_oracle.h"

namespace qvx::jet {
namespace {

using testing::AccessDataDir;
using testing::AccessFiles;
using testing::Utf8;

constexpr size_t kBindSize = 1 << 20;

OpenOptions OptionsFor(const std::string& file) {
    OpenOptions o;
    o.password = testing::SharedFilePassword(file);
    return o;
}

// libmdb reads no Office encryption: it is given a copy of the file whose pages our reader's
// cipher decrypted and whose header key is cleared, so everything past the decryption is
// still checked against it. Empty when the copy cannot be made.
std::string PlainCopy(const std::string& path, const std::u16string& password) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    format::HeaderFacts facts;
    format::OfficeEncryption encryption;
    std::unique_ptr<format::PageCipher> cipher;
    if (format::ReadHeader(bytes, &facts) != format::HeaderStatus::kOk ||
        !format::ReadOfficeEncryption(bytes, &encryption).ok() ||
        !format::OpenOfficeCipher(encryption, password, facts.databaseKey, format::kMaxSpinCount,
                                  &cipher)
             .ok())
        return {};
    const format::Layout& layout = format::LayoutFor(facts.version);
    for (size_t at = layout.pageSize; at + layout.pageSize <= bytes.size(); at += layout.pageSize)
        cipher->Decrypt(static_cast<uint32_t>(at / layout.pageSize),
                        std::span<uint8_t>(bytes).subspan(at, layout.pageSize));
    std::span<uint8_t> page0(bytes.data(), layout.pageSize);
    format::ApplyHeaderMask(layout, page0);
    std::fill_n(page0.begin() + format::kDatabaseKeyOffset, 4, 0);
    format::ApplyHeaderMask(layout, page0);
    const std::string copy = (std::filesystem::temp_directory_path() /
                              ("qvx-plain-" + std::to_string(getpid()) + "-" +
                               std::filesystem::path(path).filename().string()))
                                 .string();
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return copy;
}

struct OracleCloser {
    void operator()(OracleDb* db) const { oracle_close(db); }
    void operator()(OracleTable* t) const { oracle_table_close(t); }
};
using OracleDbPtr = std::unique_ptr<OracleDb, OracleCloser>;
using OracleTablePtr = std::unique_ptr<OracleTable, OracleCloser>;

// Text as libmdb renders it: characters outside the BMP as one '?' per UTF-16
// unit, and nothing from the first NUL on (it hands out C strings).
std::string AsLibmdbText(const std::u16string& s, bool* had) {
    std::u16string t;
    *had = false;
    for (char16_t c : s) {
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xE000) {
            t += u'?';
            *had = true;
        } else {
            t += c;
        }
    }
    return Utf8(t);
}

void CompareValues(const Table& ours, OracleTable* theirs);

class DifferentialTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        path_ = (AccessDataDir() / GetParam()).string();
        const OpenOptions options = OptionsFor(GetParam());
        Status st = Database::Open(path_, options, &db_);
        ASSERT_TRUE(st.ok()) << st.number() << " " << st.message();
        std::string oraclePath = path_;
        if (testing::OfficeEncrypted(GetParam())) {
            plain_ = PlainCopy(path_, options.password.value_or(u""));
            ASSERT_FALSE(plain_.empty()) << "no decrypted copy of " << path_;
            oraclePath = plain_;
        }
        oracle_.reset(oracle_open(oraclePath.c_str()));
        ASSERT_NE(oracle_, nullptr) << "libmdb cannot open " << oraclePath;
    }
    void TearDown() override {
        oracle_.reset();
        if (!plain_.empty())
            std::filesystem::remove(plain_);
    }

    std::vector<const TableEntry*> LocalTables() const {
        std::vector<const TableEntry*> out;
        for (const TableEntry& t : db_->catalog().tables)
            if (t.kind == TableKind::kUser || t.kind == TableKind::kSystem)
                out.push_back(&t);
        return out;
    }

    std::string path_;
    std::string plain_;  // the decrypted copy libmdb reads, if any
    std::unique_ptr<Database> db_;
    OracleDbPtr oracle_;
};

TEST_P(DifferentialTest, SameLocalTables) {
    std::set<std::string> ours, theirs;
    for (const TableEntry* t : LocalTables()) ours.insert(Utf8(t->name));
    for (int i = 0; i < oracle_table_count(oracle_.get()); ++i)
        theirs.insert(oracle_table_name(oracle_.get(), i));
    EXPECT_EQ(ours, theirs);
}

TEST_P(DifferentialTest, SameColumnsIndexesAndCounts) {
    for (const TableEntry* entry : LocalTables()) {
        const std::string name = Utf8(entry->name);
        SCOPED_TRACE(name);
        std::shared_ptr<Table> ours;
        Status st = db_->OpenTable(entry->name, &ours);
        ASSERT_TRUE(st.ok()) << st.message();
        OracleTablePtr theirs(oracle_table_open(oracle_.get(), name.c_str(), kBindSize));
        ASSERT_NE(theirs, nullptr);

        EXPECT_EQ(ours->recordCount(), oracle_table_num_rows(theirs.get()));
        const auto& cols = ours->schema().columns;
        ASSERT_EQ(cols.size(), static_cast<size_t>(oracle_col_count(theirs.get())));
        std::map<std::string, size_t> theirColumn;
        for (size_t i = 0; i < cols.size(); ++i) {
            const int k = static_cast<int>(i);
            theirColumn[oracle_col_name(theirs.get(), k)] = i;
            EXPECT_EQ(Utf8(cols[i].name), oracle_col_name(theirs.get(), k));
            EXPECT_EQ(cols[i].definitionType, oracle_col_type(theirs.get(), k))
                << Utf8(cols[i].name);
            // libmdb reports 0 for the length of Boolean columns, which live in the null mask.
            if (cols[i].jetType != static_cast<uint8_t>(format::ColumnType::kBoolean)) {
                EXPECT_EQ(cols[i].storedLength, oracle_col_size(theirs.get(), k))
                    << Utf8(cols[i].name);
            }
            const char* required = oracle_col_prop(theirs.get(), k, "Required");
            EXPECT_EQ(cols[i].required, required && std::string(required) == "yes")
                << Utf8(cols[i].name) << " libmdb: " << (required ? required : "(none)");
            if (cols[i].definitionType == static_cast<uint8_t>(format::ColumnType::kNumeric)) {
                // libmdb reads precision and scale from each other's byte: ours
                // give the Decimal(18, 0) that Access's templates declare.
                EXPECT_EQ(cols[i].precision, oracle_col_scale(theirs.get(), k));
                EXPECT_EQ(cols[i].scale, oracle_col_prec(theirs.get(), k));
            }
        }

        const auto& indexes = ours->schema().indexes;
        ASSERT_EQ(indexes.size(), static_cast<size_t>(oracle_index_count(theirs.get())));
        for (size_t k = 0; k < indexes.size(); ++k) {
            const IndexInfo& ix = indexes[k];
            const int kk = static_cast<int>(k);
            SCOPED_TRACE(Utf8(ix.name));
            EXPECT_EQ(Utf8(ix.name), oracle_index_name(theirs.get(), kk));
            const int type = oracle_index_type(theirs.get(), kk);
            EXPECT_EQ(ix.primary, type == 1);
            EXPECT_EQ(ix.foreign, type == 2);
            int keyCols[10], keyAsc[10];
            const int n = oracle_index_keys(theirs.get(), kk, keyCols, keyAsc, 10);
            if (ix.foreign && n == 0) {
                // libmdb loses the columns of relationship indexes; ours come
                // from the physical index they share and must not be empty.
                EXPECT_FALSE(ix.columns.empty()) << "libmdb known loss; ours must have columns";
                continue;
            }
            ASSERT_EQ(ix.columns.size(), static_cast<size_t>(n));
            for (int j = 0; j < n; ++j) {
                EXPECT_EQ(ix.columns[static_cast<size_t>(j)].column,
                          static_cast<size_t>(keyCols[j]));
                EXPECT_EQ(ix.columns[static_cast<size_t>(j)].ascending, keyAsc[j] != 0);
            }
            const int flags = oracle_index_flags(theirs.get(), kk);
            EXPECT_EQ(ix.unique, (flags & 0x01) != 0);
            EXPECT_EQ(ix.ignoreNulls, (flags & 0x02) != 0);
            EXPECT_EQ(ix.required, (flags & 0x08) != 0);
        }
    }
}

std::string Hex(const void* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

// One value in a form both readers can produce: integers and Booleans as
// libmdb's text, text as UTF-8 the way libmdb renders it, fixed-size values as
// the bytes (libmdb's text for them is locale-formatted, and wrong for dates
// before 1900 and for BigInt, which it leaves empty), long binary as its bytes.
// Null and empty are one form: libmdb cannot tell them apart.
std::string OurCanon(const ColumnInfo& c, const Value& v) {
    const auto type = static_cast<format::ColumnType>(c.jetType);
    if (type == format::ColumnType::kBoolean)
        return std::get<bool>(v) ? "1" : "0";
    if (IsNull(v))
        return "";
    if (auto* x = std::get_if<uint8_t>(&v))
        return std::to_string(*x);
    if (auto* x = std::get_if<int16_t>(&v))
        return std::to_string(*x);
    if (auto* x = std::get_if<int32_t>(&v))
        return std::to_string(*x);
    if (auto* x = std::get_if<float>(&v))
        return Hex(x, 4);
    if (auto* x = std::get_if<double>(&v))
        return Hex(x, 8);
    if (auto* x = std::get_if<Date>(&v))
        return Hex(&x->oaDate, 8);
    if (auto* x = std::get_if<Currency>(&v))
        return Hex(&x->tenThousandths, 8);
    if (auto* x = std::get_if<BigInt>(&v))
        return Hex(&x->value, 8);
    if (auto* x = std::get_if<ComplexKey>(&v))
        return Hex(&x->value, 4);
    if (auto* x = std::get_if<Guid>(&v))
        return Hex(x->bytes.data(), 16);
    if (auto* x = std::get_if<Binary>(&v))
        return Hex(x->bytes.data(), x->bytes.size());
    if (auto* x = std::get_if<Decimal>(&v)) {
        // The stored image: four little-endian words, the most significant first.
        const uint32_t words[4] = {static_cast<uint32_t>(x->high >> 32),
                                   static_cast<uint32_t>(x->high),
                                   static_cast<uint32_t>(x->low >> 32),
                                   static_cast<uint32_t>(x->low)};
        uint8_t image[16];
        for (int w = 0; w < 4; ++w)
            for (int b = 0; b < 4; ++b)
                image[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
        return (x->negative ? "-" : "+") + Hex(image, 16);
    }
    if (auto* x = std::get_if<std::u16string>(&v)) {
        bool surrogates = false;
        return AsLibmdbText(*x, &surrogates);
    }
    return "?unexpected type";
}

std::string TheirCanon(OracleTable* t, int k, const ColumnInfo& c) {
    int textLen = 0;
    const char* text = oracle_value_text(t, k, &textLen);
    int rawLen = 0;
    const unsigned char* raw = oracle_value_raw(t, k, &rawLen);
    switch (static_cast<format::ColumnType>(c.jetType)) {
        case format::ColumnType::kBoolean:
        case format::ColumnType::kByte:
        case format::ColumnType::kInteger:
        case format::ColumnType::kLong:
            return text;
        case format::ColumnType::kText:
        case format::ColumnType::kMemo:
            if (static_cast<size_t>(textLen) + 1 >= kBindSize)
                return "?cut by libmdb";
            return text;
        case format::ColumnType::kNumeric:
            // libmdb's text of a Decimal rounds it: compare the sign and the magnitude's bytes.
            if (raw == nullptr || rawLen != 17)
                return raw ? Hex(raw, static_cast<size_t>(rawLen)) : "";
            return ((raw[0] & 0x80) ? "-" : "+") + Hex(raw + 1, 16);
        case format::ColumnType::kBinary:
            // libmdb's text of binary values stops at the first zero byte:
            // compare with the bytes it located.
            return raw ? Hex(raw, static_cast<size_t>(rawLen)) : "";
        case format::ColumnType::kOle: {
            if (textLen == 0)
                return "";
            size_t size = 0;
            void* full = oracle_ole_full(t, k, &size);
            std::string out = full ? Hex(full, size) : "";
            oracle_free(full);
            return out;
        }
        default:
            return raw ? Hex(raw, static_cast<size_t>(rawLen)) : "";
    }
}

using Rows = std::vector<std::vector<std::string>>;

// libmdb does not know calculated columns (it hands out the wrapper's bytes, and reads a
// Memo result as text); ours are read all the same, and checked against known values.
const std::string kCalculated = "(calculated)";

std::string Show(const std::vector<std::string>& row) {
    std::string out;
    for (const std::string& v : row) out += "[" + v.substr(0, 80) + "] ";
    return out;
}

void CompareValues(const Table& ours, OracleTable* theirs) {
    const auto& cols = ours.schema().columns;
    Rows mine, other;
    auto cursor = ours.OpenCursor();
    for (;;) {
        bool on = false;
        Status st = cursor->Next(&on);
        ASSERT_TRUE(st.ok()) << "row " << mine.size() << ": " << st.message();
        if (!on)
            break;
        std::vector<std::string> row;
        for (size_t i = 0; i < cols.size(); ++i) {
            Value v;
            st = cursor->Read(i, &v);
            ASSERT_TRUE(st.ok()) << "row " << mine.size() << " " << Utf8(cols[i].name) << ": "
                                 << st.message();
            row.push_back(cols[i].calculated ? kCalculated : OurCanon(cols[i], v));
        }
        mine.push_back(std::move(row));
    }
    while (oracle_fetch(theirs)) {
        std::vector<std::string> row;
        for (size_t i = 0; i < cols.size(); ++i)
            row.push_back(cols[i].calculated ? kCalculated
                                             : TheirCanon(theirs, static_cast<int>(i), cols[i]));
        other.push_back(std::move(row));
    }
    ASSERT_EQ(mine.size(), other.size()) << "the readers disagree on the number of rows";
    // libmdb returns a row whose bytes moved to another page (an overflow row)
    // in the order of the pages the bytes are on; ours keeps the row's own
    // slot, as the bookmarks need. So the rows are compared as sets.
    std::sort(mine.begin(), mine.end());
    std::sort(other.begin(), other.end());
    for (size_t r = 0; r < mine.size(); ++r) {
        if (mine[r] == other[r])
            continue;
        for (size_t i = 0; i < cols.size(); ++i) {
            EXPECT_TRUE(mine[r][i] == other[r][i])
                << "column " << Utf8(cols[i].name) << "\n ours:   " << Show(mine[r])
                << "\n libmdb: " << Show(other[r]);
        }
        return;
    }
}

TEST_P(DifferentialTest, SameRowsAndValues) {
    for (const TableEntry* entry : LocalTables()) {
        const std::string name = Utf8(entry->name);
        SCOPED_TRACE(name);
        std::shared_ptr<Table> ours;
        ASSERT_TRUE(db_->OpenTable(entry->name, &ours).ok());
        OracleTablePtr theirs(oracle_table_open(oracle_.get(), name.c_str(), kBindSize));
        ASSERT_NE(theirs, nullptr);
        CompareValues(*ours, theirs.get());
    }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
    std::string s = info.param;
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, DifferentialTest, ::testing::ValuesIn(AccessFiles()),
                         TestName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DifferentialTest);

// Our own layouts read by both: Jet 3 rows past 256 and 512 bytes (jump
// tables), a row older than the table's last columns, deleted and overflow rows.
TEST(DifferentialBuilt, HandMadeLayoutsReadAlike) {
    using format::ColumnType;
    using testing::ColumnSpec;
    using testing::ImageBuilder;
    for (auto version : {format::Version::kJet3, format::Version::kJet4}) {
        ImageBuilder b(version);
        std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                        {u"flag", ColumnType::kBoolean}};
        for (int i = 0; i < 8; ++i)
            cols.push_back({u"t" + std::u16string(1, static_cast<char16_t>(u'0' + i)),
                            ColumnType::kText, 255, false});
        cols.push_back({u"n", ColumnType::kInteger});
        const uint32_t tdef = b.AddTable(cols, {}, 4);  // the live rows: a deleted one is not counted
        const uint32_t data = b.AddDataPage(tdef), other = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.OwnPage(tdef, other);
        auto row = [&](uint32_t id, size_t width) {
            testing::RowValues v = {ImageBuilder::Le(id, 4), ImageBuilder::Le(id % 2, 1)};
            for (int i = 0; i < 8; ++i)
                v.push_back(i == 3 ? std::nullopt
                                   : std::optional(b.Text(
                                         std::u16string(width, static_cast<char16_t>(u'a' + i)))));
            v.push_back(ImageBuilder::Le(id * 3, 2));
            return b.EncodeRow(cols, v);
        };
        b.AddRow(data, row(1, 5));
        b.AddRow(data, row(2, 40));  // Jet 3: past 256 bytes
        // Access marks a deleted row with both flag bits, and the bytes an
        // overflow row points at with the deleted bit alone.
        b.AddRow(data, row(3, 90), format::kRowDeletedFlag | format::kRowOverflowFlag);
        b.AddRow(other, row(4, 120), format::kRowDeletedFlag);  // Jet 3: past 512 and 768 bytes
        b.AddRow(data, ImageBuilder::Le((other << 8) | 0, 4), format::kRowOverflowFlag);
        const std::vector<ColumnSpec> older(cols.begin(), cols.begin() + 4);
        b.AddRow(data, b.EncodeRow(older, {ImageBuilder::Le(5, 4), ImageBuilder::Le(1, 1),
                                           b.Text(u"x"), b.Text(u"y")}));
        b.AddCatalogTable(u"Built", tdef);
        const auto image = b.Finish();
        const std::string path =
            (std::filesystem::temp_directory_path() /
             ("qvxjet-diff-" + std::to_string(getpid()) + "-" +
              std::to_string(static_cast<int>(version)) + ".mdb"))
                .string();
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(image.data()),
                      static_cast<std::streamsize>(image.size()));
        }
        std::unique_ptr<Database> db;
        ASSERT_TRUE(Database::Open(path, {}, &db).ok());
        std::shared_ptr<Table> ours;
        ASSERT_TRUE(db->OpenTable(u"Built", &ours).ok());
        OracleDbPtr oracle(oracle_open(path.c_str()));
        ASSERT_NE(oracle, nullptr);
        OracleTablePtr theirs(oracle_table_open(oracle.get(), "Built", kBindSize));
        ASSERT_NE(theirs, nullptr);
        CompareValues(*ours, theirs.get());
        std::filesystem::remove(path);
    }
}

TEST(DifferentialData, SharedFilesArePresent) {
    if (AccessDataDir().empty())
        GTEST_SKIP() << "no shared Access files: set QVX_SHARED_DIR";
    EXPECT_FALSE(AccessFiles().empty());
}

}  // namespace
}  // namespace qvx::jet
