// Memo and OLE values: inline, on one long value page, in chains of pages;
// chains that loop, end early or claim more than the file holds are damage.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "jet/database.h"
#include "jet/image_builder.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using testing::ColumnSpec;
using testing::ImageBuilder;

constexpr uint32_t kInline = format::kLongValueInline;
constexpr uint32_t kSingle = format::kLongValueSinglePage;

// A table with a Memo and an OLE column; tests add long value pages and rows.
struct LongTable {
    LongTable() {
        tdef = b.AddTable(cols, {}, 0);
        data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.AddCatalogTable(u"T", tdef);
    }
    void AddRefs(const std::vector<uint8_t>& memo, const std::vector<uint8_t>& ole) {
        b.AddRow(data, b.EncodeRow(cols, {ImageBuilder::Le(1, 4), memo, ole}));
    }
    // Reads both long columns of the first row.
    Status Read(Value* memo, Value* ole) {
        std::unique_ptr<Database> db;
        QVX_RETURN_IF_ERROR(Database::OpenImage(b.Finish(), {}, &db));
        std::shared_ptr<Table> t;
        QVX_RETURN_IF_ERROR(db->OpenTable(u"T", &t));
        auto c = t->OpenCursor();
        bool on = false;
        QVX_RETURN_IF_ERROR(c->Next(&on));
        if (!on)
            return Status::Error(kErrNoCurrentRecord, "no row");
        QVX_RETURN_IF_ERROR(c->Read(1, memo));
        return c->Read(2, ole);
    }
    std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                    {u"memo", ColumnType::kMemo, 0, false},
                                    {u"ole", ColumnType::kOle, 0, false}};
    ImageBuilder b;
    uint32_t tdef = 0, data = 0;
};

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

TEST(LongValueTest, InlineAndSinglePageValues) {
    LongTable t;
    const auto text = ImageBuilder::Utf16(u"short memo \u00e9");
    const auto blob = Bytes(900, 3);
    const uint32_t lval = t.b.AddDataPage(0);
    t.b.AddRow(lval, Bytes(10, 0));  // slot 0: someone else's value
    const uint16_t slot = t.b.AddRow(lval, blob);
    t.AddRefs(ImageBuilder::LongValueRef(kInline, static_cast<uint32_t>(text.size()), 0, text),
              ImageBuilder::LongValueRef(kSingle, static_cast<uint32_t>(blob.size()),
                                         (lval << 8) | slot));
    Value memo, ole;
    Status st = t.Read(&memo, &ole);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(memo, Value(std::u16string(u"short memo \u00e9")));
    EXPECT_EQ(ole, Value(Binary{blob}));
}

TEST(LongValueTest, ChainsAcrossPagesAreReadCompletely) {
    LongTable t;
    // A compressed memo and a 9000-byte OLE value, each in three rows.
    std::vector<uint8_t> memo = {0xFF, 0xFE};
    for (int i = 0; i < 5000; ++i) memo.push_back(static_cast<uint8_t>('a' + i % 26));
    const auto blob = Bytes(9000, 11);
    auto chain = [&](const std::vector<uint8_t>& value) {
        const uint32_t p1 = t.b.AddDataPage(0), p2 = t.b.AddDataPage(0), p3 = t.b.AddDataPage(0);
        const size_t a = value.size() / 3, bsz = value.size() / 3;
        auto row = [&](uint32_t next, size_t from, size_t n) {
            std::vector<uint8_t> r = ImageBuilder::Le(next, 4);
            r.insert(r.end(), value.begin() + static_cast<std::ptrdiff_t>(from),
                     value.begin() + static_cast<std::ptrdiff_t>(from + n));
            return r;
        };
        // Stored out of page order: p3 first, then p1, then p2.
        t.b.AddRow(p3, row((p1 << 8) | 0, 0, a));
        t.b.AddRow(p1, row((p2 << 8) | 0, a, bsz));
        t.b.AddRow(p2, row(0, a + bsz, value.size() - a - bsz));
        return ImageBuilder::LongValueRef(0, static_cast<uint32_t>(value.size()), (p3 << 8) | 0);
    };
    t.AddRefs(chain(memo), chain(blob));
    Value m, o;
    Status st = t.Read(&m, &o);
    ASSERT_TRUE(st.ok()) << st.message();
    std::u16string expect;
    for (int i = 0; i < 5000; ++i) expect.push_back(static_cast<char16_t>(u'a' + i % 26));
    EXPECT_EQ(m, Value(expect));
    EXPECT_EQ(o, Value(Binary{blob}));
}

TEST(LongValueTest, BrokenChainsAreDamage) {
    struct Case {
        const char* what;
        // Builds the OLE reference; the memo stays null.
        std::function<std::vector<uint8_t>(ImageBuilder&)> ref;
    } cases[] = {
        {"a chain that loops",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0), p2 = b.AddDataPage(0);
             b.AddRow(p1, ImageBuilder::Le((p2 << 8) | 0, 4));
             std::vector<uint8_t> r = ImageBuilder::Le((p1 << 8) | 0, 4);
             r.push_back(1);
             b.AddRow(p2, r);
             return ImageBuilder::LongValueRef(0, 100000, (p1 << 8) | 0);
         }},
        {"a chain that ends early",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0);
             std::vector<uint8_t> r = ImageBuilder::Le(0, 4);
             r.resize(50, 9);
             b.AddRow(p1, r);
             return ImageBuilder::LongValueRef(0, 500, (p1 << 8) | 0);
         }},
        {"a length beyond the file",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(0, 0x3FFFFFFF, (5u << 8) | 0); }},
        {"a single-page value longer than its row",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0);
             b.AddRow(p1, Bytes(20, 1));
             return ImageBuilder::LongValueRef(kSingle, 21, (p1 << 8) | 0);
         }},
        {"a pointer to a row that does not exist",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0);
             return ImageBuilder::LongValueRef(kSingle, 4, (p1 << 8) | 3);
         }},
        {"a pointer past the end of the file",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(kSingle, 4, (0x7FFFu << 8) | 0); }},
        {"a pointer to a page of another kind",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(kSingle, 4, (2u << 8) | 0); }},
        {"an inline value longer than its row",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(kInline, 40, 0, Bytes(8, 0)); }},
        {"a reference cut short", [](ImageBuilder&) { return Bytes(7, 0); }},
    };
    for (const Case& c : cases) {
        LongTable t;
        t.AddRefs(std::vector<uint8_t>{}, c.ref(t.b));
        Value m, o;
        EXPECT_EQ(t.Read(&m, &o).number(), kErrUnrecognizedFormat) << c.what;
    }
}

// Whether a memo has a value, told from its reference alone: what Read would say of null, empty,
// inline and paged memos, the damage the reference itself shows, and none of the pages' damage,
// which shows only when the value is read.
TEST(LongValueTest, HasValueLooksOnlyAtTheReference) {
    struct Case {
        const char* what;
        // The memo's stored bytes (nullopt: null).
        std::function<std::optional<std::vector<uint8_t>>(ImageBuilder&)> memo;
        bool has;
        bool readFails;  // the value itself is damaged further in its pages
    } cases[] = {
        {"a null memo", [](ImageBuilder&) { return std::nullopt; }, false, false},
        {"a memo of no bytes in its row",
         [](ImageBuilder&) { return std::vector<uint8_t>{}; }, true, false},
        {"an empty inline memo",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(kInline, 0, 0); }, true, false},
        {"an inline memo",
         [](ImageBuilder&) {
             const auto text = ImageBuilder::Utf16(u"inline");
             return ImageBuilder::LongValueRef(kInline, static_cast<uint32_t>(text.size()), 0,
                                               text);
         },
         true, false},
        {"a memo on another page",
         [](ImageBuilder& b) {
             const uint32_t lval = b.AddDataPage(0);
             const auto text = ImageBuilder::Utf16(std::u16string(900, u'm'));
             const uint16_t slot = b.AddRow(lval, text);
             return ImageBuilder::LongValueRef(kSingle, static_cast<uint32_t>(text.size()),
                                               (lval << 8) | slot);
         },
         true, false},
        {"a long memo in a chain of pages",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0), p2 = b.AddDataPage(0);
             std::vector<uint8_t> first = ImageBuilder::Le((p2 << 8) | 0, 4);
             std::vector<uint8_t> second = ImageBuilder::Le(0, 4);
             first.resize(4 + 3000, 'a');
             second.resize(4 + 3000, 'b');
             b.AddRow(p1, first);
             b.AddRow(p2, second);
             return ImageBuilder::LongValueRef(0, 6000, (p1 << 8) | 0);
         },
         true, false},
        {"a chain that loops, its pages unread",
         [](ImageBuilder& b) {
             const uint32_t p1 = b.AddDataPage(0);
             b.AddRow(p1, ImageBuilder::Le((p1 << 8) | 0, 4));
             return ImageBuilder::LongValueRef(0, 5000, (p1 << 8) | 0);
         },
         true, true},
        {"a pointer past the end of the file, unread",
         [](ImageBuilder&) { return ImageBuilder::LongValueRef(kSingle, 4, (0x7FFFu << 8) | 0); },
         true, true},
    };
    for (const Case& c : cases) {
        LongTable t;
        t.b.AddRow(t.data, t.b.EncodeRow(t.cols, {ImageBuilder::Le(1, 4), c.memo(t.b),
                                                  std::nullopt}));
        std::unique_ptr<Database> db;
        ASSERT_TRUE(Database::OpenImage(t.b.Finish(), {}, &db).ok()) << c.what;
        std::shared_ptr<Table> table;
        ASSERT_TRUE(db->OpenTable(u"T", &table).ok()) << c.what;
        auto cursor = table->OpenCursor();
        bool has = !c.has;
        EXPECT_EQ(cursor->HasValue(1, &has).number(), kErrNoCurrentRecord) << c.what;
        bool on = false;
        ASSERT_TRUE(cursor->Next(&on).ok() && on) << c.what;
        const Status st = cursor->HasValue(1, &has);
        ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
        EXPECT_EQ(has, c.has) << c.what;
        Value value;
        const Status read = cursor->Read(1, &value);
        EXPECT_EQ(read.ok(), !c.readFails) << c.what;
        if (read.ok()) {
            EXPECT_EQ(!IsNull(value), has) << c.what << ": as Read tells";
        }
        // The other columns through the same call: a value read, as Read reads it.
        ASSERT_TRUE(cursor->HasValue(0, &has).ok());
        EXPECT_TRUE(has);
        ASSERT_TRUE(cursor->HasValue(2, &has).ok());
        EXPECT_FALSE(has) << "a null OLE value";
        EXPECT_EQ(cursor->HasValue(3, &has).number(), kErrItemNotFound);
    }
}

// What the reference's own bytes show is damage, as Read reports it.
TEST(LongValueTest, HasValueReportsADamagedReference) {
    const std::vector<uint8_t> references[] = {
        Bytes(7, 0),                                                // cut short
        ImageBuilder::LongValueRef(kInline, 40, 0, Bytes(8, 0)),   // inline, longer than its row
        ImageBuilder::LongValueRef(0, 0x3FFFFFFF, (5u << 8) | 0),  // a length beyond the file
        ImageBuilder::LongValueRef(0xC0000000, 4, (5u << 8) | 0),  // an unknown kind
    };
    for (const auto& reference : references) {
        LongTable t;
        t.AddRefs(reference, reference);
        std::unique_ptr<Database> db;
        ASSERT_TRUE(Database::OpenImage(t.b.Finish(), {}, &db).ok());
        std::shared_ptr<Table> table;
        ASSERT_TRUE(db->OpenTable(u"T", &table).ok());
        auto cursor = table->OpenCursor();
        bool on = false;
        ASSERT_TRUE(cursor->Next(&on).ok() && on);
        for (size_t column : {1u, 2u}) {
            bool has = false;
            EXPECT_EQ(cursor->HasValue(column, &has).number(), kErrUnrecognizedFormat);
            Value value;
            EXPECT_EQ(cursor->Read(column, &value).number(), kErrUnrecognizedFormat);
        }
    }
}

}  // namespace
}  // namespace qvx::jet
