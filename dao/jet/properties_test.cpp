// Property blobs: the name pool, the blocks per target, the Required property
// applied to a table's columns, and blobs that lie about their lengths.
#include "jet/properties.h"

#include <gtest/gtest.h>

#include <cstring>

#include "jet/database.h"
#include "jet/image_builder.h"
#include "jet/test_files.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using testing::ImageBuilder;

std::vector<uint8_t> Le(uint64_t v, size_t n) {
    return ImageBuilder::Le(v, n);
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

std::vector<uint8_t> Chunk(uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> c = Le(payload.size() + 6, 4);
    Append(c, Le(type, 2));
    Append(c, payload);
    return c;
}

std::vector<uint8_t> Entry(uint8_t type, uint16_t nameIndex, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> e = Le(8 + value.size(), 2);
    e.push_back(0);
    e.push_back(type);
    Append(e, Le(nameIndex, 2));
    Append(e, Le(value.size(), 2));
    Append(e, value);
    return e;
}

std::vector<uint8_t> Block(uint16_t type, const std::u16string& target,
                           const std::vector<std::vector<uint8_t>>& entries) {
    const auto name = ImageBuilder::Utf16(target);
    std::vector<uint8_t> body;
    Append(body, Le(name.size(), 2));
    Append(body, name);
    for (const auto& e : entries) Append(body, e);
    std::vector<uint8_t> payload = Le(body.size() + 4, 4);
    Append(payload, body);
    return Chunk(type, payload);
}

// Names 0 "Required", 1 "Description"; the table says a description, column
// "b" is required and "c" says it is not.
std::vector<uint8_t> SampleBlob() {
    std::vector<uint8_t> blob = {'M', 'R', '2', 0};
    std::vector<uint8_t> names;
    for (const std::u16string& n : {std::u16string(u"Required"), std::u16string(u"Description")}) {
        const auto b = ImageBuilder::Utf16(n);
        Append(names, Le(b.size(), 2));
        Append(names, b);
    }
    Append(blob, Chunk(format::kPropChunkNames, names));
    Append(blob,
           Block(format::kPropChunkObject, u"", {Entry(0x0A, 1, ImageBuilder::Utf16(u"people"))}));
    Append(blob, Block(format::kPropChunkColumn, u"b", {Entry(0x01, 0, {0xFF})}));
    Append(blob, Block(format::kPropChunkColumn, u"c", {Entry(0x01, 0, {0x00})}));
    return blob;
}

TEST(PropertiesTest, ParsesNamePoolAndBlocks) {
    std::vector<PropertyBlock> blocks;
    ASSERT_TRUE(ParseProperties(SampleBlob(), false, 1252, &blocks).ok());
    ASSERT_EQ(blocks.size(), 3u);
    const Property* d = blocks[0].Find(u"Description");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, 0x0A);
    EXPECT_EQ(d->value, ImageBuilder::Utf16(u"people"));
    EXPECT_EQ(blocks[1].target, u"b");
    EXPECT_TRUE(PropertyIsTrue(*blocks[1].Find(u"Required")));
    EXPECT_FALSE(PropertyIsTrue(*blocks[2].Find(u"Required")));
}

TEST(PropertiesTest, BlobsThatLieAreDamage) {
    const auto good = SampleBlob();
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong magic", {'K', 'K', 'D', 0}});
    cases.back().blob.insert(cases.back().blob.end(), good.begin() + 4, good.end());
    auto longChunk = good;
    longChunk[4] = 0xFF;  // the name pool claims more than the blob
    longChunk[5] = 0xFF;
    cases.push_back({"chunk past the blob", longChunk});
    cases.push_back(
        {"cut inside a chunk header", std::vector<uint8_t>(good.begin(), good.begin() + 7)});
    std::vector<uint8_t> badIndex = {'M', 'R', '2', 0};
    Append(badIndex, Block(format::kPropChunkColumn, u"a", {Entry(0x01, 5, {1})}));
    cases.push_back({"name index past the pool", badIndex});
    std::vector<uint8_t> shortEntry = {'M', 'R', '2', 0};
    auto block = Block(format::kPropChunkColumn, u"a", {Entry(0x01, 0, {1})});
    block[6 + 4 + 2 + 2] = 3;  // the entry says it is 3 bytes long
    Append(shortEntry, block);
    cases.push_back({"entry shorter than its header", shortEntry});
    for (const Case& c : cases) {
        std::vector<PropertyBlock> blocks;
        EXPECT_EQ(ParseProperties(c.blob, false, 1252, &blocks).number(), kErrUnrecognizedFormat)
            << c.what;
    }
}

TEST(PropertiesTest, OpenTableAppliesRequired) {
    ImageBuilder b;
    const uint32_t tdef = b.AddTable(
        {{u"a", ColumnType::kLong}, {u"b", ColumnType::kLong}, {u"c", ColumnType::kLong}}, {}, 0);
    b.AddCatalogTable(u"T", tdef, 0, SampleBlob());
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    Status st = db->OpenTable(u"T", &t);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_FALSE(t->schema().columns[0].required);
    EXPECT_TRUE(t->schema().columns[1].required);
    EXPECT_FALSE(t->schema().columns[2].required);
    std::vector<PropertyBlock> blocks;
    ASSERT_TRUE(db->ReadProperties(u"T", &blocks).ok());
    ASSERT_FALSE(blocks.empty());
    EXPECT_NE(blocks[0].Find(u"Description"), nullptr);
}

// A blob that gives each named column a ResultType (a byte property).
std::vector<uint8_t> ResultTypes(const std::vector<std::pair<std::u16string, uint8_t>>& columns) {
    std::vector<uint8_t> blob = {'M', 'R', '2', 0};
    const auto name = ImageBuilder::Utf16(u"ResultType");
    std::vector<uint8_t> names = Le(name.size(), 2);
    Append(names, name);
    Append(blob, Chunk(format::kPropChunkNames, names));
    for (const auto& [column, type] : columns)
        Append(blob, Block(format::kPropChunkColumn, column, {Entry(0x02, 0, {type})}));
    return blob;
}

// Access stores some calculated results under another type than the definition names; the
// bytes are those of the ResultType. Values and DAO types follow it.
TEST(PropertiesTest, CalculatedColumnsTakeTheTypeOfTheirResult) {
    ImageBuilder b(format::Version::kAce14);
    const uint8_t calc = format::kColumnCalculated;
    const std::vector<testing::ColumnSpec> cols = {
        {u"monthly", ColumnType::kDouble, 8 + 23, false, 0, calc},
        {u"rich", ColumnType::kInteger, 2 + 23, false, 0, calc},
        {u"ratio", ColumnType::kNumeric, 16 + 23, false, 0, calc},
        {u"names", ColumnType::kText, 0, false, 0, calc},
        {u"odd", ColumnType::kLong, 4 + 23, false, 0, calc},  // ResultType Binary: no result type
        {u"plain", ColumnType::kLong},                       // not calculated: ResultType ignored
    };
    const uint32_t tdef = b.AddTable(cols, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    const float ratio = 2583.2092f;
    uint32_t ratioBits = 0;
    std::memcpy(&ratioBits, &ratio, 4);
    const auto text = ImageBuilder::Calculated(b.Text(u"Wayne, Bruce"));
    b.AddRow(data, b.EncodeRow(cols, {ImageBuilder::Calculated(Le(833333333, 8)),
                                      ImageBuilder::Calculated({0xFF}),
                                      ImageBuilder::Calculated(Le(ratioBits, 4)),
                                      ImageBuilder::LongValueRef(
                                          format::kLongValueInline,
                                          static_cast<uint32_t>(text.size()), 0, text),
                                      ImageBuilder::Calculated(Le(7, 4)), Le(9, 4)}));
    b.AddCatalogTable(u"T", tdef, 0,
                      ResultTypes({{u"monthly", 0x05}, {u"rich", 0x01}, {u"ratio", 0x06},
                                   {u"names", 0x0C}, {u"odd", 0x09}, {u"plain", 0x05}}));
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    Status st = db->OpenTable(u"T", &t);
    ASSERT_TRUE(st.ok()) << st.message();
    struct Expect {
        uint8_t jetType;
        int16_t daoType;
        int32_t daoSize;
        Value value;
    };
    const Expect expect[] = {
        {0x05, dbCurrency, 8, Currency{833333333}},
        {0x01, dbBoolean, 1, true},
        {0x06, dbSingle, 4, ratio},
        {0x0C, dbMemo, 0, std::u16string(u"Wayne, Bruce")},
        {0x04, dbLong, 4, int32_t{7}},
        {0x04, dbLong, 4, int32_t{9}},
    };
    auto c = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(c->Next(&on).ok() && on);
    for (size_t i = 0; i < cols.size(); ++i) {
        const ColumnInfo& info = t->schema().columns[i];
        SCOPED_TRACE(testing::Utf8(info.name));
        EXPECT_EQ(info.definitionType, static_cast<uint8_t>(cols[i].type));
        EXPECT_EQ(info.jetType, expect[i].jetType);
        EXPECT_EQ(info.daoType, expect[i].daoType);
        EXPECT_EQ(info.daoSize, expect[i].daoSize);
        Value v;
        st = c->Read(i, &v);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(v, expect[i].value);
    }
}

}  // namespace
}  // namespace qvx::jet

namespace qvx::jet {
namespace {

TEST(PropertiesTest, ValuesDecodeByTheirTypeAndShortOnesAreDamage) {
    auto property = [](ColumnType type, std::vector<uint8_t> value) {
        Property p;
        p.type = static_cast<uint8_t>(type);
        p.value = std::move(value);
        return p;
    };
    struct Case {
        Property property;
        Value expected;  // monostate: damage
    } cases[] = {
        {property(ColumnType::kBoolean, {0xFF}), Value{true}},
        {property(ColumnType::kBoolean, {}), Value{false}},
        {property(ColumnType::kByte, {3}), Value{uint8_t{3}}},
        // An Integer in four bytes, as Access keeps ColumnWidth.
        {property(ColumnType::kInteger, {0xFF, 0xFF, 0xFF, 0xFF}), Value{int16_t{-1}}},
        {property(ColumnType::kLong, {0x6D, 0, 0, 0}), Value{int32_t{109}}},
        {property(ColumnType::kLong, {0x6D, 0}), Value{}},
        {property(ColumnType::kDouble, {1, 2, 3}), Value{}},
        {property(ColumnType::kText, {'N', 0, 'o', 0, 'w', 0, '(', 0, ')', 0}), Value{u"Now()"}},
        {property(ColumnType::kMemo, {'a', 0}), Value{u"a"}},
        {property(ColumnType::kText, {'a'}), Value{}},  // half a character
        {property(ColumnType::kBinary, {1, 2}), Value{Binary{{1, 2}}}},
        {property(ColumnType::kUnknown0D, {1}), Value{}},
    };
    for (const Case& c : cases) {
        Value out;
        const Status status = DecodePropertyValue(c.property, false, 0, &out);
        if (IsNull(c.expected)) {
            EXPECT_EQ(status.number(), 3343) << int{c.property.type};
        } else {
            ASSERT_TRUE(status.ok()) << int{c.property.type};
            EXPECT_EQ(out, c.expected) << int{c.property.type};
        }
    }
}

}  // namespace
}  // namespace qvx::jet
