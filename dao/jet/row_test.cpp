// Rows of hand-made pages: the null mask, fixed and variable areas, Jet 3
// jump tables, rows older than the table's last column, deleted slots,
// overflow rows, and bookmarks that put a cursor back on a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "jet/database.h"
#include "jet/image_builder.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using format::Version;
using testing::ColumnSpec;
using testing::ImageBuilder;
using testing::RowValues;

std::vector<uint8_t> Le(uint64_t v, size_t n) {
    return ImageBuilder::Le(v, n);
}

// One table "T" of `cols`, its rows on one data page.
struct OneTable {
    explicit OneTable(Version v, std::vector<ColumnSpec> c) : b(v), cols(std::move(c)) {
        tdef = b.AddTable(cols, {}, 0);
        data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.AddCatalogTable(u"T", tdef);
    }
    uint16_t Add(const RowValues& values, uint16_t flags = 0) {
        return b.AddRow(data, b.EncodeRow(cols, values), flags);
    }
    std::shared_ptr<Table> Open() {
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(b.Finish(), {}, &db);
        EXPECT_TRUE(st.ok()) << st.message();
        if (!st.ok())
            return nullptr;
        std::shared_ptr<Table> t;
        st = db->OpenTable(u"T", &t);
        EXPECT_TRUE(st.ok()) << st.message();
        return t;
    }
    ImageBuilder b;
    std::vector<ColumnSpec> cols;
    uint32_t tdef = 0, data = 0;
};

std::vector<std::vector<Value>> ReadAll(const Table& t) {
    std::vector<std::vector<Value>> rows;
    auto c = t.OpenCursor();
    for (;;) {
        bool on = false;
        Status st = c->Next(&on);
        EXPECT_TRUE(st.ok()) << st.message();
        if (!st.ok() || !on)
            break;
        std::vector<Value> row(t.schema().columns.size());
        for (size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(c->Read(i, &row[i]).ok());
        rows.push_back(std::move(row));
    }
    return rows;
}

class RowLayoutTest : public ::testing::TestWithParam<Version> {
  protected:
    std::vector<uint8_t> Text(const std::u16string& s) { return ImageBuilder(GetParam()).Text(s); }
};

TEST_P(RowLayoutTest, NullMaskFixedAndVariableColumns) {
    OneTable t(GetParam(), {{u"id", ColumnType::kLong},
                            {u"name", ColumnType::kText, 100, false},
                            {u"flag", ColumnType::kBoolean},
                            {u"price", ColumnType::kCurrency},
                            {u"note", ColumnType::kText, 100, false},
                            {u"when", ColumnType::kDateTime}});
    double when = -693593.5;  // 0001-01-01 12:00, before 1900
    uint64_t whenBits;
    std::memcpy(&whenBits, &when, 8);
    t.Add({Le(7, 4), Text(u"seven"), Le(1, 1), Le(static_cast<uint64_t>(-123456), 8), std::nullopt,
           Le(whenBits, 8)});
    t.Add({std::nullopt, std::vector<uint8_t>{}, Le(0, 1), std::nullopt, Text(u"x"), std::nullopt});
    auto table = t.Open();
    ASSERT_TRUE(table);
    const auto rows = ReadAll(*table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], Value(int32_t{7}));
    EXPECT_EQ(rows[0][1], Value(std::u16string(u"seven")));
    EXPECT_EQ(rows[0][2], Value(true));
    EXPECT_EQ(rows[0][3], Value(Currency{-123456}));
    EXPECT_TRUE(IsNull(rows[0][4]));
    EXPECT_EQ(rows[0][5], Value(Date{when}));
    EXPECT_TRUE(IsNull(rows[1][0]));
    EXPECT_EQ(rows[1][1], Value(std::u16string()));  // zero-length, not null
    EXPECT_EQ(rows[1][2], Value(false));
    EXPECT_TRUE(IsNull(rows[1][3]));
    EXPECT_EQ(rows[1][4], Value(std::u16string(u"x")));
    EXPECT_TRUE(IsNull(rows[1][5]));
}

TEST_P(RowLayoutTest, LongRowsPlaceEveryVariableColumn) {
    // Rows past 256 and 512 bytes: in Jet 3 the offsets need the jump table.
    std::vector<ColumnSpec> cols;
    for (int i = 0; i < 12; ++i)
        cols.push_back({u"c" + std::u16string(1, static_cast<char16_t>(u'a' + i)),
                        ColumnType::kText, 255, false});
    OneTable t(GetParam(), cols);
    for (size_t width : {10u, 60u, 90u}) {
        RowValues values;
        for (int i = 0; i < 12; ++i) {
            if (i == 5) {
                values.push_back(std::nullopt);
                continue;
            }
            values.push_back(Text(std::u16string(width, static_cast<char16_t>(u'A' + i))));
        }
        t.Add(values);
    }
    auto table = t.Open();
    ASSERT_TRUE(table);
    const auto rows = ReadAll(*table);
    ASSERT_EQ(rows.size(), 3u);
    size_t r = 0;
    for (size_t width : {10u, 60u, 90u}) {
        for (int i = 0; i < 12; ++i) {
            if (i == 5) {
                EXPECT_TRUE(IsNull(rows[r][5]));
                continue;
            }
            EXPECT_EQ(rows[r][static_cast<size_t>(i)],
                      Value(std::u16string(width, static_cast<char16_t>(u'A' + i))))
                << "width " << width << " column " << i;
        }
        ++r;
    }
}

TEST_P(RowLayoutTest, RowsWrittenBeforeAColumnWasAddedReadItAsNull) {
    const std::vector<ColumnSpec> before = {{u"id", ColumnType::kLong},
                                            {u"a", ColumnType::kText, 50, false}};
    OneTable t(GetParam(), {{u"id", ColumnType::kLong},
                            {u"a", ColumnType::kText, 50, false},
                            {u"b", ColumnType::kText, 50, false},
                            {u"n", ColumnType::kInteger}});
    // The old row has two columns and one variable offset.
    t.b.AddRow(t.data, t.b.EncodeRow(before, {Le(1, 4), Text(u"old")}));
    t.Add({Le(2, 4), Text(u"new"), Text(u"b"), Le(5, 2)});
    auto table = t.Open();
    ASSERT_TRUE(table);
    const auto rows = ReadAll(*table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], Value(std::u16string(u"old")));
    EXPECT_TRUE(IsNull(rows[0][2]));
    EXPECT_TRUE(IsNull(rows[0][3]));
    EXPECT_EQ(rows[1][2], Value(std::u16string(u"b")));
    EXPECT_EQ(rows[1][3], Value(int16_t{5}));
}

INSTANTIATE_TEST_SUITE_P(Jet3AndJet4, RowLayoutTest,
                         ::testing::Values(Version::kJet3, Version::kJet4));

// Deleted slots and overflow rows in one table: slots 0 (row 1), 1 (deleted),
// 2 (overflow to page P slot 0, itself flagged deleted there), 3 (row 4).
struct MixedPage {
    MixedPage()
        : t(Version::kJet4, {{u"id", ColumnType::kLong}, {u"s", ColumnType::kText, 50, false}}) {
        t.Add({Le(1, 4), t.b.Text(u"one")});
        t.Add({Le(2, 4), t.b.Text(u"gone")}, format::kRowDeletedFlag);
        other = t.b.AddDataPage(t.tdef);
        t.b.OwnPage(t.tdef, other);
        t.b.AddRow(other, t.b.EncodeRow(t.cols, {Le(3, 4), t.b.Text(u"moved")}),
                   format::kRowDeletedFlag);
        t.b.AddRow(t.data, Le((other << 8) | 0, 4), format::kRowOverflowFlag);
        t.Add({Le(4, 4), t.b.Text(u"four")});
    }
    OneTable t;
    uint32_t other = 0;
};

TEST(CursorTest, SkipsDeletedRowsAndFollowsOverflowRows) {
    MixedPage m;
    auto table = m.t.Open();
    ASSERT_TRUE(table);
    auto c = table->OpenCursor();
    std::vector<std::pair<int32_t, Bookmark>> seen;
    for (;;) {
        bool on = false;
        ASSERT_TRUE(c->Next(&on).ok());
        if (!on)
            break;
        Value v;
        ASSERT_TRUE(c->Read(0, &v).ok());
        seen.emplace_back(std::get<int32_t>(v), c->bookmark());
    }
    // The overflow row keeps its own slot; its bytes on the other page are
    // not a row of their own.
    const std::vector<std::pair<int32_t, Bookmark>> expect = {
        {1, {m.t.data, 0}}, {3, {m.t.data, 2}}, {4, {m.t.data, 3}}};
    EXPECT_EQ(seen, expect);
}

TEST(CursorTest, BookmarksPutACursorBackExactly) {
    MixedPage m;
    auto table = m.t.Open();
    ASSERT_TRUE(table);
    auto walker = table->OpenCursor();
    std::vector<Bookmark> marks;
    for (;;) {
        bool on = false;
        ASSERT_TRUE(walker->Next(&on).ok());
        if (!on)
            break;
        marks.push_back(walker->bookmark());
    }
    ASSERT_EQ(marks.size(), 3u);
    // A fresh cursor and the finished one, each sent back in reverse order.
    std::vector<std::unique_ptr<Cursor>> cursors;
    cursors.push_back(table->OpenCursor());
    cursors.push_back(std::move(walker));
    for (const auto& c : cursors) {
        for (size_t k = marks.size(); k-- > 0;) {
            ASSERT_TRUE(c->Seek(marks[k]).ok());
            EXPECT_EQ(c->bookmark(), marks[k]);
            Value id, s;
            ASSERT_TRUE(c->Read(0, &id).ok());
            ASSERT_TRUE(c->Read(1, &s).ok());
            const int32_t ids[] = {1, 3, 4};
            const char16_t* texts[] = {u"one", u"moved", u"four"};
            EXPECT_EQ(id, Value(ids[k]));
            EXPECT_EQ(s, Value(std::u16string(texts[k])));
        }
        // Next goes on after the row sought.
        ASSERT_TRUE(c->Seek(marks[1]).ok());
        bool on = false;
        ASSERT_TRUE(c->Next(&on).ok());
        ASSERT_TRUE(on);
        EXPECT_EQ(c->bookmark(), marks[2]);
    }
}

TEST(CursorTest, BookmarksOfNoRowAreRefused) {
    MixedPage m;
    auto table = m.t.Open();
    ASSERT_TRUE(table);
    auto c = table->OpenCursor();
    struct Case {
        Bookmark bm;
        int32_t code;
    } cases[] = {
        {{m.t.data, 1}, kErrRecordDeleted},
        {{m.t.data, 9}, kErrInvalidBookmark},
        {{2, 0}, kErrInvalidBookmark},  // a page of another table
        {{99999, 0}, kErrInvalidBookmark},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(c->Seek(k.bm).number(), k.code) << k.bm.page << ":" << k.bm.row;
        Value v;
        EXPECT_EQ(c->Read(0, &v).number(), kErrNoCurrentRecord);
    }
}

TEST(CursorTest, OverflowRowsPointingInACycleAreDamage) {
    OneTable t(Version::kJet4, {{u"id", ColumnType::kLong}});
    const uint32_t p = t.b.AddDataPage(t.tdef);
    t.b.OwnPage(t.tdef, p);
    t.b.AddRow(t.data, Le((p << 8) | 0, 4), format::kRowOverflowFlag);
    t.b.AddRow(p, Le((t.data << 8) | 0, 4), format::kRowOverflowFlag | format::kRowDeletedFlag);
    auto table = t.Open();
    ASSERT_TRUE(table);
    auto c = table->OpenCursor();
    bool on = false;
    EXPECT_EQ(c->Next(&on).number(), kErrUnrecognizedFormat);
    // The cursor moves past the damaged row.
    ASSERT_TRUE(c->Next(&on).ok());
    EXPECT_FALSE(on);
}

// A page the table's usage map gives it that is not one of its data pages lost its rows: the
// walk says so, naming the table and the page, and goes on with the pages after it.
TEST(CursorTest, APageOfTheMapThatIsNoDataPageOfTheTableIsDamage) {
    struct Case {
        const char* what;
        std::function<uint32_t(OneTable&)> addPage;
    };
    const Case cases[] = {
        {"a data page of another table",
         [](OneTable& t) {
             const uint32_t foreign = t.b.AddDataPage(2);
             t.b.AddRow(foreign, t.b.EncodeRow(t.cols, {Le(99, 4)}));
             return foreign;
         }},
        {"a zeroed page", [](OneTable& t) { return t.b.AddPage(); }},
        {"a page overwritten",
         [](OneTable& t) {
             const uint32_t p = t.b.AddDataPage(t.tdef);
             std::fill(t.b.page(p).begin(), t.b.page(p).end(), uint8_t{0xA5});
             return p;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OneTable t(Version::kJet4, {{u"id", ColumnType::kLong}});
        t.Add({Le(1, 4)});
        const uint32_t bad = k.addPage(t);
        t.b.OwnPage(t.tdef, bad);
        const uint32_t after = t.b.AddDataPage(t.tdef);
        t.b.AddRow(after, t.b.EncodeRow(t.cols, {Le(2, 4)}));
        t.b.OwnPage(t.tdef, after);
        auto table = t.Open();
        ASSERT_TRUE(table);
        auto c = table->OpenCursor();
        bool on = false;
        ASSERT_TRUE(c->Next(&on).ok());
        ASSERT_TRUE(on);
        const Status st = c->Next(&on);
        EXPECT_EQ(st.number(), kErrUnrecognizedFormat);
        EXPECT_NE(st.message().find("Table T, page " + std::to_string(bad) + ":"),
                  std::string::npos)
            << st.message();
        EXPECT_FALSE(on);
        ASSERT_TRUE(c->Next(&on).ok());
        ASSERT_TRUE(on);
        Value v;
        ASSERT_TRUE(c->Read(0, &v).ok());
        EXPECT_EQ(v, Value(int32_t{2}));
        // A bookmark on the page is damage as well, not a row of nobody's.
        EXPECT_EQ(c->Seek(Bookmark{bad, 0}).number(), kErrUnrecognizedFormat);
    }
}

TEST(CursorTest, AnEmptyDataPageOfItsOwnIsPassedOver) {
    OneTable t(Version::kJet4, {{u"id", ColumnType::kLong}});
    t.Add({Le(1, 4)});
    t.b.OwnPage(t.tdef, t.b.AddDataPage(t.tdef));
    const uint32_t last = t.b.AddDataPage(t.tdef);
    t.b.AddRow(last, t.b.EncodeRow(t.cols, {Le(2, 4)}));
    t.b.OwnPage(t.tdef, last);
    auto table = t.Open();
    ASSERT_TRUE(table);
    EXPECT_EQ(ReadAll(*table).size(), 2u);
}

// The count a user table's definition keeps is exact in a file Access closed: a walk from the
// first row that ends short of it lost rows. More rows than counted is no damage: real files
// hold such counts.
TEST(CursorTest, AWalkShortOfTheDefinitionsCountIsDamage) {
    struct Case {
        uint32_t counted;
        bool damage;
    };
    for (const Case k : {Case{3, true}, Case{2, false}, Case{1, false}, Case{0, false}}) {
        SCOPED_TRACE(k.counted);
        ImageBuilder b(Version::kJet4);
        const std::vector<ColumnSpec> cols{{u"id", ColumnType::kLong}};
        const uint32_t tdef = b.AddTable(cols, {}, k.counted);
        const uint32_t data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.AddRow(data, b.EncodeRow(cols, {Le(1, 4)}));
        b.AddRow(data, b.EncodeRow(cols, {Le(2, 4)}));
        b.AddCatalogTable(u"T", tdef);
        std::unique_ptr<Database> db;
        ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
        std::shared_ptr<Table> table;
        ASSERT_TRUE(db->OpenTable(u"T", &table).ok());
        auto c = table->OpenCursor();
        bool on = false;
        for (int row = 0; row < 2; ++row) {
            ASSERT_TRUE(c->Next(&on).ok());
            ASSERT_TRUE(on);
        }
        const Status end = c->Next(&on);
        EXPECT_FALSE(on);
        EXPECT_EQ(end.number(), k.damage ? kErrUnrecognizedFormat : 0) << end.message();
        if (k.damage) {
            EXPECT_NE(end.message().find("Table T"), std::string::npos) << end.message();
            ASSERT_TRUE(c->Next(&on).ok());  // said once; the walk stays at its end
            EXPECT_FALSE(on);
        }
        // A walk that began at a bookmark counts nothing.
        ASSERT_TRUE(c->Seek(Bookmark{data, 1}).ok());
        EXPECT_TRUE(c->Next(&on).ok());
        EXPECT_FALSE(on);
    }
}

}  // namespace
}  // namespace qvx::jet
