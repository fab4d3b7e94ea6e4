// The Access backend without COM: bookmark bytes, the reader's values as the engine's, and a
// saved query's MSysQueries rows.
#include <gtest/gtest.h>

#include <algorithm>

#include "access/access_backend.h"
#include "access/access_values.h"
#include "backend/unicode.h"
#include "jet/test_files.h"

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

TEST(AccessValueTest, EachKindKeepsItsValue) {
    using jet::Value;
    struct Case {
        jet::Value in;
        dao::Value out;
    };
    const Case cases[] = {
        {Value{}, dao::Value{}},
        {Value{true}, dao::Value{true}},
        {Value{uint8_t{200}}, dao::Value{uint8_t{200}}},
        {Value{int16_t{-7}}, dao::Value{int16_t{-7}}},
        {Value{int32_t{-70000}}, dao::Value{int32_t{-70000}}},
        {Value{jet::BigInt{-(int64_t{1} << 40)}}, dao::Value{BigInt{-(int64_t{1} << 40)}}},
        {Value{jet::Currency{123456789012}}, dao::Value{Currency{123456789012}}},
        {Value{0.1f}, dao::Value{0.1f}},
        {Value{-2.5}, dao::Value{-2.5}},
        {Value{jet::Date{-115858.25}}, dao::Value{Date{-115858.25}}},
        {Value{std::u16string(u"z\u00e9\U0001F600")},
         dao::Value{std::u16string(u"z\u00e9\U0001F600")}},
        {Value{jet::Binary{{0, 1, 255}}}, dao::Value{Binary{{0, 1, 255}}}},
        {Value{jet::Guid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}},
         dao::Value{Guid{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}},
        {Value{jet::Decimal{true, 18, 4, 7, 99}}, dao::Value{Decimal{true, 18, 4, 7, 99}}},
        {Value{jet::ExtendedDateTime{3, 4, 5}}, dao::Value{ExtendedDateTime{3, 4, 5}}},
        {Value{jet::ComplexKey{42}}, dao::Value{ComplexKey{42}}},
    };
    for (const Case& c : cases) {
        jet::Value copy = c.in;
        EXPECT_EQ(ToEngineValue(std::move(copy)), c.out) << "kind " << c.in.index();
    }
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

}  // namespace
}  // namespace qvx::dao::access
