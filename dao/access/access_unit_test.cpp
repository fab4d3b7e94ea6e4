// The Access backend without COM: bookmark bytes, the engine's text conversion, and a saved
// query's MSysQueries rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "access/access_backend.h"
#include "access/access_values.h"
#include "backend/unicode.h"
#include "objects/ansi_text.h"
#include "jet/test_files.h"
#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"

namespace qvx::dao::access {
namespace {

TEST(AccessBookmarkTest, EveryRowHasOneSpellingThatComesBack) {
    const jet::Bookmark cases[] = {
        {0, 0},     {1, 1}, {(1u << 21) - 1, 2047}, {1u << 21, 0}, {5, 2048}, {0xFFFFFFFFu, 0xFFFF},
        {4096, 17},
    };
    for (const jet::Bookmark& where : cases) {
        SCOPED_TRACE(std::to_string(where.page) + ":" + std::to_string(where.row));
        const std::vector<uint8_t> bytes = EncodeBookmark(where);
        const bool compact = where.page < (1u << 21) && where.row < 2048;
        EXPECT_EQ(bytes.size(), compact ? 4u : 6u);
        jet::Bookmark back;
        ASSERT_TRUE(DecodeBookmark(bytes, &back));
        EXPECT_EQ(back, where);
    }
}

TEST(AccessBookmarkTest, BytesNoRowCouldHaveAreRefused) {
    jet::Bookmark back;
    EXPECT_FALSE(DecodeBookmark({}, &back));
    EXPECT_FALSE(DecodeBookmark({1, 2, 3}, &back));
    EXPECT_FALSE(DecodeBookmark({1, 2, 3, 4, 5}, &back));
    // The long spelling of a row that has a short one: the engine compares bookmarks by bytes.
    EXPECT_FALSE(DecodeBookmark({7, 0, 0, 0, 3, 0}, &back));
}

TEST(EngineTextTest, TheDirectPathGivesThePlatformsBytes) {
    auto platform = [](std::u16string_view text) {
        const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
        const int size = static_cast<int>(text.size());
        // Without a look-alike, as the engine converts (Windows would write "A" for U+0100).
        const DWORD flags = WC_NO_BEST_FIT_CHARS;
        const int length =
            WideCharToMultiByte(CP_ACP, flags, wide, size, nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<size_t>(length > 0 ? length : 0), '\0');
        WideCharToMultiByte(CP_ACP, flags, wide, size, out.data(), length, nullptr, nullptr);
        return out;
    };
    auto check = [&](std::u16string_view text) {
        const std::string expected = platform(text);
        BSTR made = NewAnsiBstr(text);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(made), SysStringByteLen(made)),
                  expected);
        SysFreeString(made);
        EXPECT_EQ(AnsiFromUtf16(text), expected);
        EXPECT_EQ(AnsiLength(text), expected.size());
    };
    // Every unit of the plane between ASCII neighbours, then the texts no table can map.
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        const char16_t text[] = {u'a', static_cast<char16_t>(unit), u'b'};
        check(std::u16string_view(text, 3));
    }
    for (const std::u16string_view text :
         {std::u16string_view(u"plain"), std::u16string_view(u"caf\u00e9 \u20ac"),
          std::u16string_view(u"\U0001F600 pair"), std::u16string_view(u"\u65e5\u672c"),
          std::u16string_view()}) {
        check(text);
    }
    const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC00};
    check(std::u16string_view(lone, 4));
}

TEST(AccessQueryRowsTest, AQuerysDefinitionRowsAreReachable) {
    const auto dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    AccessBackend backend;
    OpenRequest request;
    request.name = Utf16FromUtf8((dir / "queryTestV2003.mdb").string());
    std::shared_ptr<Database> opened;
    ASSERT_TRUE(backend.Open(request, &opened).ok());
    auto* database = static_cast<AccessDatabase*>(opened.get());
    ASSERT_FALSE(database->Queries().empty());

    // Every MSysQueries row belongs to exactly one saved query.
    std::shared_ptr<jet::Table> queries;
    ASSERT_TRUE(database->reader().OpenTable(u"MSysQueries", &queries).ok());
    size_t stored = 0;
    auto cursor = queries->OpenCursor();
    for (bool onRow = false; cursor->Next(&onRow).ok() && onRow;) {
        ++stored;
    }
    size_t reached = 0;
    for (size_t i = 0; i < database->Queries().size(); ++i) {
        std::vector<std::u16string> columns;
        std::vector<QueryRow> rows;
        ASSERT_TRUE(database->ReadQueryRows(i, &columns, &rows).ok());
        EXPECT_FALSE(rows.empty()) << Utf8FromUtf16(database->Queries()[i].name);
        const auto objectId = std::find(columns.begin(), columns.end(), u"ObjectId");
        ASSERT_NE(objectId, columns.end());
        const size_t column = static_cast<size_t>(objectId - columns.begin());
        for (const QueryRow& row : rows) {
            ASSERT_EQ(row.values.size(), columns.size());
            EXPECT_EQ(row.values[column], rows.front().values[column]);
        }
        reached += rows.size();
    }
    EXPECT_EQ(reached, stored);
    std::vector<std::u16string> columns;
    std::vector<QueryRow> rows;
    EXPECT_EQ(database->ReadQueryRows(database->Queries().size(), &columns, &rows).number(),
              kErrItemNotFound);
}

// A row's fields in one ReadFields call, the long ones for presence only, give what Read gives
// each field of every row of every table of the shared files: its value, and for a presence-only
// field whether Read finds one (HasValue says the same).
TEST(AccessCursorTest, ReadFieldsGivesWhatReadGivesEachField) {
    if (jet::testing::AccessDataDir().empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    size_t presenceChecked = 0;
    for (const std::string& file : jet::testing::AccessFiles()) {
        SCOPED_TRACE(file);
        AccessBackend backend;
        OpenRequest request;
        request.name = Utf16FromUtf8((jet::testing::AccessDataDir() / file).string());
        if (std::optional<std::u16string> password = jet::testing::SharedFilePassword(file)) {
            request.connect = ConnectString::Parse(u";PWD=" + *password);
        }
        std::shared_ptr<Database> database;
        if (!backend.Open(request, &database).ok()) {
            continue;  // the files no reader opens are the reader's tests' matter
        }
        for (size_t t = 0; t < database->Tables().size(); ++t) {
            std::shared_ptr<Table> table;
            if (!database->OpenTable(t, &table).ok()) {
                continue;  // linked tables
            }
            SCOPED_TRACE(Utf8FromUtf16(database->Tables()[t].name));
            const std::vector<FieldSchema>& fields = table->Schema().fields;
            std::vector<FieldRead> reads;
            for (size_t f = 0; f < fields.size(); ++f) {
                reads.push_back({f, fields[f].type == dbMemo || fields[f].type == dbLongBinary});
            }
            std::unique_ptr<Cursor> cursor;
            ASSERT_TRUE(table->OpenCursor(&cursor).ok());
            std::vector<Value> values(fields.size());
            auto present = std::make_unique<bool[]>(fields.size());
            for (bool onRow = false; cursor->Next(&onRow).ok() && onRow;) {
                const Status all =
                    cursor->ReadFields(reads.data(), reads.size(), values.data(), present.get());
                for (size_t f = 0; f < fields.size(); ++f) {
                    Value value;
                    const Status one = cursor->Read(f, &value);
                    if (!one.ok()) {
                        EXPECT_FALSE(all.ok() && !reads[f].presenceOnly) << "field " << f;
                        break;  // ReadFields stops at the first failure
                    }
                    ASSERT_TRUE(all.ok()) << all.message();
                    EXPECT_EQ(present[f], !IsNull(value)) << "field " << f;
                    bool has = !present[f];
                    ASSERT_TRUE(cursor->HasValue(f, &has).ok());
                    EXPECT_EQ(has, present[f]) << "field " << f;
                    if (reads[f].presenceOnly) {
                        ++presenceChecked;
                    } else {
                        EXPECT_TRUE(SameBits(values[f], value)) << "field " << f;
                    }
                }
            }
        }
    }
    EXPECT_GT(presenceChecked, 0u) << "no memo was met";
}

}  // namespace
}  // namespace qvx::dao::access
