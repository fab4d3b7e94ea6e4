// The snapshot of a saved query through the backend interface: its rows streamed as a cursor
// reads forward, a second read from the first row, bookmarks back and forth (the statement run
// again, then every row held), cursors of one result side by side; and the join's seeks on the
// inner table's index for keys past its last entry, before its first, and into an empty table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "access/access_backend.h"
#include "backend/unicode.h"
#include "mdb_writer.h"

namespace qvx::access_test {
namespace {

using jet::format::ColumnType;

constexpr int32_t kParents = 300;  // Ids 1..300: a few leaves of the primary key
constexpr int32_t kChildren = 1000;

// Child i refers to parent ParentOf(i): some below the first key, some past the last one.
int32_t ParentOf(int32_t i) { return (i * 37) % (kParents + 40) - 20; }

using Row = std::vector<Value>;

Status WriteFile(const std::string& path) {
    std::unique_ptr<mdbwriter::Writer> w;
    QVX_RETURN_IF_ERROR(mdbwriter::Writer::Create(path, {}, &w));
    mdbwriter::TableHandle parent = 0;
    mdbwriter::TableHandle child = 0;
    mdbwriter::TableHandle nobody = 0;
    const mdbwriter::TableDefinition keyed{
        u"Parent",
        {{u"Id", ColumnType::kLong, 0, true}, {u"Name", ColumnType::kText, 30}},
        {{u"PrimaryKey", {{u"Id"}}, true}}};
    QVX_RETURN_IF_ERROR(w->AddTable(keyed, &parent));
    mdbwriter::TableDefinition empty = keyed;
    empty.name = u"Nobody";
    QVX_RETURN_IF_ERROR(w->AddTable(empty, &nobody));
    QVX_RETURN_IF_ERROR(w->AddTable({u"Child",
                                     {{u"Id", ColumnType::kLong, 0, true},
                                      {u"ParentId", ColumnType::kLong},
                                      {u"Amount", ColumnType::kDouble}},
                                     {{u"PrimaryKey", {{u"Id"}}, true}}},
                                    &child));
    for (int32_t i = 1; i <= kParents; ++i) {
        QVX_RETURN_IF_ERROR(w->AddRow(parent, {i, Value{dao::Utf16FromUtf8("P" + std::to_string(i))}}));
    }
    for (int32_t i = 1; i <= kChildren; ++i) {
        QVX_RETURN_IF_ERROR(w->AddRow(child, {i, ParentOf(i), i * 0.5}));
    }
    auto join = [](const std::u16string& name, const std::u16string& inner, int16_t type) {
        mdbwriter::QueryDefinition q;
        q.name = name;
        q.tables = {u"Child", inner};
        q.columns = {{u"Child.Id", u""}, {inner + u".Name", u""}, {u"Child.Amount", u""}};
        q.joins = {{u"Child", inner, u"Child.ParentId = " + inner + u".Id", type}};
        return q;
    };
    QVX_RETURN_IF_ERROR(w->AddQuery(join(u"Pairs", u"Parent", 1)));
    QVX_RETURN_IF_ERROR(w->AddQuery(join(u"Lonely", u"Nobody", 1)));
    QVX_RETURN_IF_ERROR(w->AddQuery(join(u"Orphans", u"Nobody", 2)));
    return w->Finish();
}

class QuerySnapshotTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        path_ = new std::string((std::filesystem::temp_directory_path() /
                                 ("qvx-query-snapshot-test-" + std::to_string(getpid()) + ".mdb"))
                                    .string());
        ASSERT_TRUE(WriteFile(*path_).ok());
    }
    static void TearDownTestSuite() {
        std::remove(path_->c_str());
        delete path_;
        path_ = nullptr;
    }
    void SetUp() override {
        dao::access::AccessBackend backend;
        dao::OpenRequest request;
        request.name = dao::Utf16FromUtf8(*path_);
        ASSERT_TRUE(backend.Open(request, &database_).ok());
    }

    std::shared_ptr<dao::Table> Query(const std::u16string& name) {
        std::shared_ptr<dao::Table> table;
        const auto& queries = database_->Queries();
        for (size_t i = 0; i < queries.size(); ++i) {
            if (queries[i].name == name) {
                const Status status = database_->OpenQuery(i, &table);
                EXPECT_TRUE(status.ok()) << status.message();
            }
        }
        EXPECT_TRUE(table) << dao::Utf8FromUtf16(name);
        return table;
    }

    static Row ReadRow(dao::Cursor* cursor, size_t fields) {
        Row row(fields);
        for (size_t f = 0; f < fields; ++f) {
            EXPECT_TRUE(cursor->Read(f, &row[f]).ok());
        }
        return row;
    }

    // The rest of the cursor's rows, and the bookmark of each.
    static std::vector<Row> ReadOn(dao::Cursor* cursor, size_t fields,
                                   std::vector<std::vector<uint8_t>>* bookmarks = nullptr) {
        std::vector<Row> rows;
        for (;;) {
            bool onRow = false;
            EXPECT_TRUE(cursor->Next(&onRow).ok());
            if (!onRow) break;
            rows.push_back(ReadRow(cursor, fields));
            if (bookmarks != nullptr) bookmarks->push_back(cursor->Bookmark());
        }
        return rows;
    }

    static std::string* path_;
    std::shared_ptr<dao::Database> database_;
};

std::string* QuerySnapshotTest::path_ = nullptr;

// The join's rows computed from the tables' own values, in the outer table's order.
std::vector<Row> ExpectedPairs() {
    std::vector<Row> rows;
    for (int32_t i = 1; i <= kChildren; ++i) {
        const int32_t parent = ParentOf(i);
        if (parent >= 1 && parent <= kParents) {
            rows.push_back({i, Value{dao::Utf16FromUtf8("P" + std::to_string(parent))}, i * 0.5});
        }
    }
    return rows;
}

TEST_F(QuerySnapshotTest, AJoinSeeksEveryKeyOfItsInnerTableAndNoneBeyondIt) {
    std::shared_ptr<dao::Table> pairs = Query(u"Pairs");
    ASSERT_TRUE(pairs);
    std::unique_ptr<dao::Cursor> cursor;
    ASSERT_TRUE(pairs->OpenCursor(&cursor).ok());
    const std::vector<Row> expected = ExpectedPairs();
    // Keys below the first and past the last entry are among the outer rows, and find nothing.
    ASSERT_LT(expected.size(), static_cast<size_t>(kChildren));
    EXPECT_EQ(ReadOn(cursor.get(), 3), expected);
    EXPECT_EQ(pairs->RecordCount(), static_cast<int32_t>(expected.size()));
}

TEST_F(QuerySnapshotTest, AnEmptyInnerTableGivesNoPairsAndNullsToALeftJoin) {
    std::shared_ptr<dao::Table> lonely = Query(u"Lonely");
    std::shared_ptr<dao::Table> orphans = Query(u"Orphans");
    ASSERT_TRUE(lonely && orphans);
    std::unique_ptr<dao::Cursor> cursor;
    ASSERT_TRUE(lonely->OpenCursor(&cursor).ok());
    EXPECT_TRUE(ReadOn(cursor.get(), 3).empty());
    EXPECT_EQ(lonely->RecordCount(), 0);
    Value value;
    EXPECT_EQ(cursor->Read(0, &value).number(), kErrNoCurrentRecord);

    ASSERT_TRUE(orphans->OpenCursor(&cursor).ok());
    const std::vector<Row> rows = ReadOn(cursor.get(), 3);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kChildren));
    for (const Row& row : rows) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row[1]));
    }
}

TEST_F(QuerySnapshotTest, AStreamedSnapshotReadsTheSameRowsAgain) {
    std::shared_ptr<dao::Table> pairs = Query(u"Pairs");
    ASSERT_TRUE(pairs);
    std::unique_ptr<dao::Cursor> cursor;
    ASSERT_TRUE(pairs->OpenCursor(&cursor).ok());
    const std::vector<Row> expected = ExpectedPairs();
    std::vector<std::vector<uint8_t>> bookmarks;
    ASSERT_EQ(ReadOn(cursor.get(), 3, &bookmarks), expected);
    // Past the end it stays there.
    bool onRow = true;
    EXPECT_TRUE(cursor->Next(&onRow).ok());
    EXPECT_FALSE(onRow);

    // Read again from the start, more times than the statement is run again for.
    for (int again = 0; again < 4; ++again) {
        cursor->Reset();
        EXPECT_EQ(ReadOn(cursor.get(), 3), expected) << again;
    }

    // Back to the first row by its bookmark, and on from there.
    ASSERT_TRUE(cursor->Seek(bookmarks[0]).ok());
    EXPECT_EQ(ReadRow(cursor.get(), 3), expected[0]);
    std::vector<Row> rest = ReadOn(cursor.get(), 3);
    rest.insert(rest.begin(), expected[0]);
    EXPECT_EQ(rest, expected);
}

TEST_F(QuerySnapshotTest, BookmarksPutTheCursorBackOnTheirRowsInAnyOrder) {
    std::shared_ptr<dao::Table> pairs = Query(u"Pairs");
    ASSERT_TRUE(pairs);
    std::unique_ptr<dao::Cursor> cursor;
    ASSERT_TRUE(pairs->OpenCursor(&cursor).ok());
    const std::vector<Row> expected = ExpectedPairs();
    std::vector<std::vector<uint8_t>> bookmarks;
    ASSERT_EQ(ReadOn(cursor.get(), 3, &bookmarks), expected);
    // Backwards, forwards, backwards: more moves back than the statement is run again for.
    const size_t last = expected.size() - 1;
    for (const size_t row : {last, size_t{5}, size_t{6}, last / 2, size_t{1}, size_t{0}, last, last - 1,
                             size_t{2}}) {
        ASSERT_TRUE(cursor->Seek(bookmarks[row]).ok()) << row;
        EXPECT_EQ(ReadRow(cursor.get(), 3), expected[row]) << row;
        EXPECT_EQ(cursor->Bookmark(), bookmarks[row]);
    }
    bool onRow = false;
    ASSERT_TRUE(cursor->Next(&onRow).ok());
    ASSERT_TRUE(onRow);
    EXPECT_EQ(ReadRow(cursor.get(), 3), expected[3]);

    // A bookmark past the last row, or not of this query, names no row.
    std::vector<uint8_t> beyond = bookmarks[last];
    beyond[0] = static_cast<uint8_t>(beyond[0] + 1);
    EXPECT_EQ(cursor->Seek(beyond).number(), kErrInvalidBookmark);
    EXPECT_EQ(cursor->Seek({1, 2}).number(), kErrInvalidBookmark);
}

TEST_F(QuerySnapshotTest, ABookmarkPastTheEndIsRefusedBeforeTheRowsAreCounted) {
    std::shared_ptr<dao::Table> pairs = Query(u"Pairs");
    ASSERT_TRUE(pairs);
    std::unique_ptr<dao::Cursor> cursor;
    ASSERT_TRUE(pairs->OpenCursor(&cursor).ok());
    const uint32_t beyond = kChildren + 5;
    EXPECT_EQ(cursor->Seek({static_cast<uint8_t>(beyond), static_cast<uint8_t>(beyond >> 8), 0, 0}).number(),
              kErrInvalidBookmark);
    Value value;
    EXPECT_EQ(cursor->Read(0, &value).number(), kErrNoCurrentRecord);
    // The cursor starts over from there.
    cursor->Reset();
    EXPECT_EQ(ReadOn(cursor.get(), 3), ExpectedPairs());
}

TEST_F(QuerySnapshotTest, CursorsOfOneResultReadSideBySide) {
    std::shared_ptr<dao::Table> pairs = Query(u"Pairs");
    ASSERT_TRUE(pairs);
    std::unique_ptr<dao::Cursor> first;
    std::unique_ptr<dao::Cursor> second;
    ASSERT_TRUE(pairs->OpenCursor(&first).ok());
    ASSERT_TRUE(pairs->OpenCursor(&second).ok());
    const std::vector<Row> expected = ExpectedPairs();
    std::vector<Row> a;
    std::vector<Row> b;
    for (;;) {
        bool onFirst = false;
        bool onSecond = false;
        ASSERT_TRUE(first->Next(&onFirst).ok());
        if (onFirst) a.push_back(ReadRow(first.get(), 3));
        // The second reads two rows for each of the first's.
        for (int k = 0; k < 2; ++k) {
            ASSERT_TRUE(second->Next(&onSecond).ok());
            if (onSecond) b.push_back(ReadRow(second.get(), 3));
        }
        if (!onFirst && !onSecond) break;
    }
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    Value value;
    EXPECT_EQ(first->Read(3, &value).number(), kErrNoCurrentRecord);
}

}  // namespace
}  // namespace qvx::access_test
