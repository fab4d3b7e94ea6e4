// Damaged files: every length, offset, page number and count the reader takes
// from a file is checked, so a damaged file gives an engine error (3343), never
// a crash, an endless loop or unbounded memory.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "jet/database.h"
#include "jet/image_builder.h"
#include "jet/test_files.h"
#include "jet/fuzz/read_input.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using format::Version;
using testing::ColumnSpec;
using testing::ImageBuilder;
using fuzz::IsInputOutcome;

// The fuzz target's walk over an image: its first error, or OK.
Status ReadEverything(const std::vector<uint8_t>& image) {
    const fuzz::WalkReport report = fuzz::ReadInput(image.data(), image.size());
    EXPECT_EQ(report.mismatch, "");
    return report.first;
}

// The image every targeted case damages: table T (definition on page 3, its
// data on page 4) with fixed, text and memo columns and three rows.
struct GoodImage {
    GoodImage() {
        const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                              {u"s", ColumnType::kText, 40, false},
                                              {u"m", ColumnType::kMemo, 0, false}};
        tdef = b.AddTable(cols, {{u"PrimaryKey", {{0, true}}, 0x01, 1}}, 3);
        data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        const auto memo = b.Text(u"memo text");
        for (uint32_t i = 0; i < 3; ++i)
            b.AddRow(data, b.EncodeRow(cols, {ImageBuilder::Le(i, 4), b.Text(u"row"),
                                              ImageBuilder::LongValueRef(
                                                  format::kLongValueInline,
                                                  static_cast<uint32_t>(memo.size()), 0, memo)}));
        b.AddCatalogTable(u"T", tdef);
        image = b.Finish();
    }
    void Put(uint32_t page, size_t offset, uint64_t value, size_t n) {
        for (size_t i = 0; i < n; ++i)
            image.at(page * b.pageSize() + offset + i) = static_cast<uint8_t>(value >> (8 * i));
    }
    // Position of row `row` of `page`.
    size_t RowStart(uint32_t page, uint16_t row) const {
        const size_t at = page * b.pageSize() + format::RowOffsetPosition(b.layout(), row);
        return (image[at] | (image[at + 1] << 8)) & format::kRowOffsetMask;
    }
    ImageBuilder b;
    uint32_t tdef = 0, data = 0;
    std::vector<uint8_t> image;
};

TEST(DamagedTest, TheUndamagedImageReads) {
    GoodImage g;
    EXPECT_TRUE(ReadEverything(g.image).ok());
}

TEST(DamagedTest, EachDamagedFieldIsAnEngineError) {
    const format::Layout& l = format::kJet4Layout;
    struct Case {
        const char* what;
        std::function<void(GoodImage&)> damage;
    } cases[] = {
        {"column count past the definition",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefColsOffset, 0xFFFF, 2); }},
        {"index count past the definition",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefRealIndexesOffset, 0x7FFFFFFF, 4); }},
        {"logical index naming no physical index",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefIndexesOffset, 2, 4); }},
        {"definition chained to itself",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefNextPageOffset, g.tdef, 4); }},
        {"definition chained past the file",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefNextPageOffset, 0xFFFFFF, 4); }},
        {"definition chained to a data page",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefNextPageOffset, g.data, 4); }},
        {"usage map row that does not exist",
         [&](GoodImage& g) { g.Put(g.tdef, l.tdefUsageMapOffset, (1u << 8) | 200, 4); }},
        {"usage map on page 0", [&](GoodImage& g) { g.Put(g.tdef, l.tdefUsageMapOffset, 5, 4); }},
        {"usage map of an unknown kind",
         [&](GoodImage& g) { g.image[1 * 4096 + g.RowStart(1, 2)] = 7; }},
        {"usage map marking pages past the file",
         [&](GoodImage& g) { g.image[1 * 4096 + g.RowStart(1, 2) + 5 + 100] = 0xFF; }},
        {"reference usage map to a data page",
         [&](GoodImage& g) {
             const size_t at = 1 * 4096 + g.RowStart(1, 2);
             g.image[at] = format::kUsageMapReference;
             g.Put(1, g.RowStart(1, 2) + 1, g.data, 4);
         }},
        {"data page row count past the page",
         [&](GoodImage& g) { g.Put(g.data, l.dataRowCountOffset, 0x7FFF, 2); }},
        {"row inside the offset table",
         [&](GoodImage& g) { g.Put(g.data, format::RowOffsetPosition(l, 1), 4, 2); }},
        {"row column count past the row",
         [&](GoodImage& g) { g.Put(g.data, g.RowStart(g.data, 0), 0xFFFF, 2); }},
        {"fixed column placed past its row",
         [&](GoodImage& g) {
             // Column id's descriptor follows the header and the one real index.
             g.Put(g.tdef,
                   l.tdefHeaderSize + l.tdefRealIndexEntrySize + l.colFixedOffsetOffset, 0x0F00,
                   2);
         }},
        {"variable offset past the row",
         [&](GoodImage& g) {
             // Row 0 ends at the page end: its offset table is just before the null mask.
             g.Put(g.data, 4096 - 1 - 2 - 2, 0x0FFF, 2);
         }},
        {"variable column count past the row",
         [&](GoodImage& g) { g.Put(g.data, 4096 - 1 - 2, 0x0FFF, 2); }},
        {"inline memo longer than its row",
         [&](GoodImage& g) {
             // The memo reference follows the row's fixed area and text.
             const size_t row = g.RowStart(g.data, 0);
             g.Put(g.data, row + 2 + 4 + 6, format::kLongValueInline | 5000, 4);
         }},
        {"catalog definition that is no definition",
         [&](GoodImage& g) { g.image[2 * 4096] = 0x01; }},
        {"file cut before its catalog", [&](GoodImage& g) { g.image.resize(2 * 4096); }},
        {"file cut inside a table's pages",
         [&](GoodImage& g) { g.image.resize(static_cast<size_t>(g.data) * 4096); }},
    };
    for (const Case& c : cases) {
        GoodImage g;
        c.damage(g);
        Status st = ReadEverything(g.image);
        EXPECT_EQ(st.number(), kErrUnrecognizedFormat) << c.what << ": " << st.message();
    }
}

// Bytes changed at random places of every shared file and of a built image:
// whatever the reader makes of them, it answers with a status.
TEST(DamagedTest, RandomDamageGivesAStatusNeverACrash) {
    std::vector<std::vector<uint8_t>> originals = {GoodImage().image};
    const auto dir = testing::AccessDataDir();
    for (const std::string& name : testing::AccessFiles()) {
        std::ifstream in(dir / name, std::ios::binary);
        originals.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
    }
    std::mt19937 rng(12345);
    for (const auto& original : originals) {
        // Most of what the reader interprets is in the first pages.
        const size_t hot = std::min<size_t>(original.size(), 16 * 4096);
        for (int round = 0; round < 24; ++round) {
            auto image = original;
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % hot;
                const uint32_t kind = rng() % 3;
                const uint8_t value = kind == 0   ? 0xFF
                                      : kind == 1 ? 0x00
                                                  : static_cast<uint8_t>(rng());
                image[at] = value;
            }
            if (round % 8 == 7)
                image.resize(rng() % image.size());
            Status st = ReadEverything(image);
            EXPECT_TRUE(IsInputOutcome(st)) << st.number() << " " << st.message();
        }
    }
}

}  // namespace
}  // namespace qvx::jet
