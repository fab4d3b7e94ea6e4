// Property blobs: the name pool, the blocks per target, the Required property
// applied to a table's columns, and blobs that lie about their lengths.
#include "jet/properties.h"

#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/image_builder.h"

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
        EXPECT_EQ(ParseProperties(c.blob, false, 1252, &blocks).code(), kJetUnrecognizedFormat)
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

}  // namespace
}  // namespace qvx::jet
