// Index trees: walks in stored order forward and back, seeks that descend from the root, and
// damaged trees, over hand-made pages in every format family; and over every index of every
// shared file, walks that return every row once in the tree's order and a seek for every
// row's key that finds the first of its equals.
#include "jet/index_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "jet/database.h"
#include "jet/image_builder.h"
#include "jet/test_files.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using format::Version;
using testing::ColumnSpec;
using testing::ImageBuilder;
using testing::IndexEntrySpec;
using testing::IndexPageSpec;
using testing::IndexSpec;

// A Long key as the format describes it: the value flag, then the value big-endian with its
// sign bit turned.
std::vector<uint8_t> LongKey(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    return {0x7F, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)};
}

// Table T (id Long) with ids 1..12 on one data page, indexed by a tree of a root node over two
// leaves, and a third leaf that hangs off the root's tail and the leaf chain, as Access adds
// leaves at the end of a tree. The middle leaf shares a prefix.
struct TreeImage {
    explicit TreeImage(Version v) : b(v) {
        const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong}};
        root = b.AddPage();
        leaves = {b.AddPage(), b.AddPage(), b.AddPage()};
        tdef = b.AddTable(cols, {IndexSpec{u"ById", {{0, true}}, 0, 0, root}}, 12);
        data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        for (int32_t id = 1; id <= 12; ++id)
            b.AddRow(data, b.EncodeRow(cols, {ImageBuilder::Le(static_cast<uint32_t>(id), 4)}));
        for (size_t leaf = 0; leaf < 3; ++leaf) {
            IndexPageSpec& p = pages[leaf];
            p.previous = leaf > 0 ? leaves[leaf - 1] : 0;
            p.next = leaf < 2 ? leaves[leaf + 1] : 0;
            for (int32_t id = 1 + 4 * static_cast<int32_t>(leaf);
                 id <= 4 + 4 * static_cast<int32_t>(leaf); ++id)
                p.entries.push_back(Entry(id));
        }
        pages[1].prefixLength = 4;
        rootSpec.leaf = false;
        rootSpec.level = 1;
        rootSpec.entries = {Entry(4, leaves[0]), Entry(8, leaves[1])};
        rootSpec.tail = leaves[2];
    }
    IndexEntrySpec Entry(int32_t id, uint32_t child = 0) const {
        return IndexEntrySpec{LongKey(id), data, static_cast<uint8_t>(id - 1), child};
    }
    std::vector<uint8_t> Finish() {
        b.WriteIndexPage(root, tdef, rootSpec);
        for (size_t i = 0; i < 3; ++i) b.WriteIndexPage(leaves[i], tdef, pages[i]);
        b.AddCatalogTable(u"T", tdef);
        return b.Finish();
    }

    ImageBuilder b;
    uint32_t root = 0, tdef = 0, data = 0;
    std::vector<uint32_t> leaves;
    IndexPageSpec rootSpec;
    IndexPageSpec pages[3];
};

struct Opened {
    std::unique_ptr<Database> db;
    std::shared_ptr<Table> table;
    std::unique_ptr<IndexCursor> index;
};

Opened OpenIndex(std::vector<uint8_t> image, Status* st) {
    Opened o;
    *st = Database::OpenImage(std::move(image), {}, &o.db);
    if (st->ok())
        *st = o.db->OpenTable(u"T", &o.table);
    if (st->ok())
        *st = o.table->OpenIndex(0, &o.index);
    return o;
}

int32_t Id(IndexCursor& c) {
    Value v;
    EXPECT_TRUE(c.Read(0, &v).ok());
    const int32_t* id = std::get_if<int32_t>(&v);
    return id ? *id : -1;
}

// Every id a walk gives, at most `limit` steps (a walk that goes on is a loop), and the first
// error.
Status Walk(IndexCursor& c, bool forward, std::vector<int32_t>* ids, size_t limit = 1000) {
    for (size_t i = 0; i < limit; ++i) {
        bool on = false;
        Status st = forward ? c.Next(&on) : c.Previous(&on);
        if (!st.ok())
            return st;
        if (!on)
            return Status::Ok();
        Value v;
        QVX_RETURN_IF_ERROR(c.Read(0, &v));
        ids->push_back(std::get_if<int32_t>(&v) ? std::get<int32_t>(v) : -1);
    }
    return Status::Error(kErrInvalidOperation, "the walk does not end");
}

class IndexTreeTest : public ::testing::TestWithParam<Version> {};

TEST_P(IndexTreeTest, WalksForwardAndBackInKeyOrderAcrossLeavesAndTheTail) {
    TreeImage t(GetParam());
    Status st;
    Opened o = OpenIndex(t.Finish(), &st);
    ASSERT_TRUE(st.ok()) << st.message();
    std::vector<int32_t> forward, back;
    ASSERT_TRUE(Walk(*o.index, true, &forward).ok());
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    o.index->ToEnd();
    ASSERT_TRUE(Walk(*o.index, false, &back).ok());
    EXPECT_EQ(back, (std::vector<int32_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // Off both ends the cursor stays there.
    bool on = true;
    EXPECT_TRUE(o.index->Previous(&on).ok());
    EXPECT_FALSE(on);
    EXPECT_TRUE(o.index->Next(&on).ok());
    EXPECT_TRUE(on);
    EXPECT_EQ(Id(*o.index), 1);
}

TEST_P(IndexTreeTest, SeeksDescendToTheFirstEntryAtOrAfterTheKey) {
    TreeImage t(GetParam());
    Status st;
    Opened o = OpenIndex(t.Finish(), &st);
    ASSERT_TRUE(st.ok()) << st.message();
    struct Case {
        std::vector<uint8_t> key;
        int32_t want;  // -1: past the last entry
    };
    std::vector<uint8_t> afterEight = LongKey(8);
    afterEight.push_back(0xFF);
    const Case cases[] = {
        {LongKey(1), 1},   {LongKey(6), 6}, {afterEight, 9}, {LongKey(12), 12},
        {LongKey(13), -1}, {{0x00}, 1},     {{0x7F}, 1},     {{}, 1},
    };
    for (const Case& c : cases) {
        bool on = false;
        ASSERT_TRUE(o.index->Seek(c.key, &on).ok());
        EXPECT_EQ(on ? Id(*o.index) : -1, c.want) << c.want;
    }
    // A walk goes on from where a seek put it, over the leaf boundaries.
    bool on = false;
    ASSERT_TRUE(o.index->Seek(LongKey(7), &on).ok());
    std::vector<int32_t> ids;
    ASSERT_TRUE(Walk(*o.index, true, &ids).ok());
    EXPECT_EQ(ids, (std::vector<int32_t>{8, 9, 10, 11, 12}));
    ASSERT_TRUE(o.index->Seek(LongKey(6), &on).ok());
    ids.clear();
    ASSERT_TRUE(Walk(*o.index, false, &ids).ok());
    EXPECT_EQ(ids, (std::vector<int32_t>{5, 4, 3, 2, 1}));
}

TEST_P(IndexTreeTest, KeySeeksTakeValuesInTheColumnsType) {
    TreeImage t(GetParam());
    Status st;
    Opened o = OpenIndex(t.Finish(), &st);
    ASSERT_TRUE(st.ok()) << st.message();
    struct Case {
        Value key;
        bool after;
        int32_t want;  // -1: none
        bool equal;
    };
    const Case cases[] = {
        {int32_t{5}, false, 5, true}, {int32_t{5}, true, 6, false},   {2.5, false, 3, false},
        {2.5, true, 3, false},        {int16_t{8}, false, 8, true},   {1e12, false, -1, false},
        {-1e12, false, 1, false},     {int32_t{12}, true, -1, false}, {Value{}, false, 1, false},
    };
    for (const Case& c : cases) {
        bool on = false;
        ASSERT_TRUE(o.index->SeekKey({c.key}, c.after, &on).ok());
        EXPECT_EQ(on ? Id(*o.index) : -1, c.want) << c.key.index() << " " << c.after;
        bool equal = true;
        ASSERT_TRUE(o.index->Matches({c.key}, &equal).ok());
        EXPECT_EQ(equal, c.equal) << c.key.index();
    }
    bool on = false;
    EXPECT_EQ(o.index->SeekKey({std::u16string(u"5")}, false, &on).number(), kErrTypeMismatchInKey);
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexTreeTest,
                         ::testing::Values(Version::kJet3, Version::kJet4, Version::kAce12));

// Damage to the tree, one field at a time: every walk and seek ends with 3343, never a loop.
TEST(IndexDamageTest, DamagedTreesAreDamageNeverALoop) {
    struct Case {
        const char* what;
        std::function<void(TreeImage&)> damage;
    };
    const Case cases[] = {
        {"a node's child is the node itself",
         [](TreeImage& t) { t.rootSpec.entries[0].child = t.root; }},
        {"the leaf chain goes back to its start",
         [](TreeImage& t) { t.pages[2].next = t.leaves[0]; }},
        {"the leaf chain loops over an empty leaf",
         [](TreeImage& t) {
             const uint32_t empty = t.b.AddPage();
             t.pages[2].next = empty;
             t.b.WriteIndexPage(empty, t.tdef, IndexPageSpec{true, 0, empty, 0, 0, {}});
         }},
        {"entries out of order on a leaf",
         [](TreeImage& t) { std::swap(t.pages[0].entries[1], t.pages[0].entries[2]); }},
        {"an entry names a page outside the table",
         [](TreeImage& t) { t.pages[1].entries[1].page = t.tdef; }},
        {"a child page past the end of the file",
         [](TreeImage& t) { t.rootSpec.entries[1].child = 0x00FFFFFF; }},
        {"a shared prefix longer than the first entry",
         [](TreeImage& t) { t.pages[1].prefixLength = 300; }},
        {"a leaf of another table",
         [](TreeImage& t) {
             const uint32_t other = t.b.AddPage();
             t.pages[1].next = other;
             IndexPageSpec p = t.pages[2];
             p.previous = t.leaves[1];
             t.b.WriteIndexPage(other, format::kCatalogTableDefPage, p);
         }},
        {"a node with neither entries nor tail",
         [](TreeImage& t) {
             t.rootSpec.entries.clear();
             t.rootSpec.tail = 0;
         }},
        {"a leaf that links to a node", [](TreeImage& t) { t.pages[1].next = t.root; }},
    };
    for (Version v : {Version::kJet3, Version::kJet4}) {
        for (const Case& c : cases) {
            TreeImage t(v);
            c.damage(t);
            Status st;
            Opened o = OpenIndex(t.Finish(), &st);
            ASSERT_TRUE(st.ok()) << c.what << ": " << st.message();
            std::vector<int32_t> ids;
            Status forward = Walk(*o.index, true, &ids);
            o.index->ToEnd();
            Status back = Walk(*o.index, false, &ids);
            bool on = false;
            Status seek = o.index->Seek(LongKey(11), &on);
            EXPECT_TRUE(forward.number() == kErrUnrecognizedFormat ||
                        back.number() == kErrUnrecognizedFormat ||
                        seek.number() == kErrUnrecognizedFormat)
                << c.what << ": " << forward.number() << " " << back.number() << " "
                << seek.number();
            for (const Status& s : {forward, back, seek})
                EXPECT_TRUE(s.ok() || s.number() == kErrUnrecognizedFormat)
                    << c.what << ": " << s.message();
        }
    }
}

TEST(IndexDamageTest, MaskBitsPastThePageAreDamage) {
    TreeImage t(Version::kJet4);
    std::vector<uint8_t> image = t.Finish();
    // The last bits of the entry mask stand for bytes past the end of the page.
    const format::Layout& l = format::kJet4Layout;
    image[t.leaves[0] * l.pageSize + l.indexEntryMaskOffset + l.indexEntryMaskSize - 1] |= 0x80;
    Status st;
    Opened o = OpenIndex(std::move(image), &st);
    ASSERT_TRUE(st.ok());
    std::vector<int32_t> ids;
    EXPECT_EQ(Walk(*o.index, true, &ids).number(), kErrUnrecognizedFormat);
}

TEST(IndexDamageTest, RootsOutsideTheFileOrOnADataPageAreDamage) {
    for (bool pastTheEnd : {true, false}) {
        ImageBuilder b;
        const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong}};
        const uint32_t data = b.AddPage();
        const uint32_t root = pastTheEnd ? 0x00FFFFFF : data;
        const uint32_t tdef = b.AddTable(cols, {IndexSpec{u"ById", {{0, true}}, 0, 0, root}}, 1);
        b.page(data) = std::vector<uint8_t>(b.pageSize(), 0);
        b.page(data)[0] = static_cast<uint8_t>(format::PageType::kData);
        b.AddCatalogTable(u"T", tdef);
        Status st;
        Opened o = OpenIndex(b.Finish(), &st);
        if (pastTheEnd) {
            EXPECT_EQ(st.number(), kErrUnrecognizedFormat);
            continue;
        }
        ASSERT_TRUE(st.ok()) << st.message();
        std::vector<int32_t> ids;
        EXPECT_EQ(Walk(*o.index, true, &ids).number(), kErrUnrecognizedFormat);
    }
}

// An entry is never delivered without its row: the move that lands on it is damage, naming
// the table and the page, and leaves the cursor off any entry.
TEST(IndexDamageTest, AnEntryForADeletedRowIsDamageFromTheMoveThatLandsOnIt) {
    TreeImage t(Version::kJet4);
    t.b.AddRow(t.data, {1, 0, 0, 0, 0, 0, 0}, format::kRowDeletedFlag);
    t.pages[2].entries.push_back(IndexEntrySpec{LongKey(13), t.data, 12, 0});
    Status st;
    Opened o = OpenIndex(t.Finish(), &st);
    ASSERT_TRUE(st.ok());
    bool on = true;
    st = o.index->Seek(LongKey(13), &on);
    EXPECT_EQ(st.number(), kErrUnrecognizedFormat);
    EXPECT_NE(st.message().find(", page " + std::to_string(t.data) + ":"), std::string::npos)
        << st.message();
    EXPECT_FALSE(on);
    EXPECT_FALSE(o.index->onEntry());
}

TEST(IndexTableTest, IndexesWithoutATreeAndOutOfRangeAreRefused) {
    ImageBuilder b;
    const uint32_t tdef =
        b.AddTable({{u"id", ColumnType::kLong}}, {IndexSpec{u"ById", {{0, true}}}}, 0);
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> table;
    ASSERT_TRUE(db->OpenTable(u"T", &table).ok());
    EXPECT_FALSE(table->HasIndexTree(0));
    std::unique_ptr<IndexCursor> index;
    EXPECT_EQ(table->OpenIndex(0, &index).number(), kErrNotSupported);
    EXPECT_EQ(table->OpenIndex(1, &index).number(), kErrItemNotFound);
}

// ---- the shared files -----------------------------------------------------------------------

struct SharedIndex {
    std::string file;
    std::shared_ptr<Table> table;
    size_t index;
};

// Every index with a tree of every local table of every shared file.
std::vector<SharedIndex> SharedIndexes(std::vector<std::unique_ptr<Database>>* keep) {
    std::vector<SharedIndex> out;
    for (const std::string& f : testing::AccessFiles()) {
        OpenOptions options;
        options.password = u"password";
        std::unique_ptr<Database> db;
        if (!Database::Open((testing::AccessDataDir() / f).string(), options, &db).ok())
            continue;
        for (const TableEntry& t : db->catalog().tables) {
            if (t.kind == TableKind::kLinked || t.kind == TableKind::kLinkedOdbc)
                continue;
            std::shared_ptr<Table> table;
            EXPECT_TRUE(db->OpenTable(t.name, &table).ok()) << f << " " << testing::Utf8(t.name);
            if (!table)
                continue;
            for (size_t i = 0; i < table->schema().indexes.size(); ++i)
                if (table->HasIndexTree(i))
                    out.push_back(SharedIndex{f, table, i});
        }
        keep->push_back(std::move(db));
    }
    return out;
}

std::string Where(const SharedIndex& s) {
    return s.file + " " + testing::Utf8(s.table->name()) + " " +
           testing::Utf8(s.table->schema().indexes[s.index].name);
}

TEST(SharedIndexTest, EveryIndexWalksEveryRowOnceInTheTreesOrder) {
    if (testing::AccessDataDir().empty())
        GTEST_SKIP() << "no shared Access files (../shared/data/access)";
    std::vector<std::unique_ptr<Database>> keep;
    const std::vector<SharedIndex> all = SharedIndexes(&keep);
    ASSERT_GT(all.size(), 100u);
    size_t entries = 0;
    for (const SharedIndex& s : all) {
        const IndexInfo& ix = s.table->schema().indexes[s.index];
        // The physical walk: every row, less those an ignore-nulls index leaves out.
        std::multiset<std::pair<uint32_t, uint16_t>> physical;
        auto rows = s.table->OpenCursor();
        bool on = false;
        while (rows->Next(&on).ok() && on) {
            bool allNull = true;
            for (const IndexColumnInfo& c : ix.columns) {
                Value v;
                ASSERT_TRUE(rows->Read(c.column, &v).ok());
                allNull = allNull && std::holds_alternative<std::monostate>(v);
            }
            if (!(ix.ignoreNulls && allNull))
                physical.insert({rows->bookmark().page, rows->bookmark().row});
        }
        std::unique_ptr<IndexCursor> index;
        ASSERT_TRUE(s.table->OpenIndex(s.index, &index).ok()) << Where(s);
        std::multiset<std::pair<uint32_t, uint16_t>> walked;
        std::vector<std::pair<std::vector<uint8_t>, Bookmark>> order;
        for (;;) {
            Status st = index->Next(&on);
            ASSERT_TRUE(st.ok()) << Where(s) << ": " << st.message();
            if (!on)
                break;
            walked.insert({index->bookmark().page, index->bookmark().row});
            order.emplace_back(index->key(), index->bookmark());
        }
        EXPECT_EQ(walked, physical) << Where(s);
        // Stored order: keys ascending bytewise, equal keys by row.
        for (size_t i = 1; i < order.size(); ++i) {
            const auto& [ka, ra] = order[i - 1];
            const auto& [kb, rb] = order[i];
            const int c = CompareKeys(SplitBytes{{}, ka}, format::Bytes(kb));
            EXPECT_TRUE(c < 0 || (c == 0 && CompareRows(ra, rb) < 0)) << Where(s) << " entry " << i;
        }
        // Back from the end: the same entries, the other way round.
        index->ToEnd();
        size_t back = order.size();
        for (;;) {
            ASSERT_TRUE(index->Previous(&on).ok()) << Where(s);
            if (!on)
                break;
            ASSERT_GT(back, 0u) << Where(s);
            --back;
            EXPECT_EQ(index->bookmark(), order[back].second) << Where(s);
        }
        EXPECT_EQ(back, 0u) << Where(s);
        entries += order.size();
    }
    EXPECT_GT(entries, 5000u);
}

TEST(SharedIndexTest, ASeekForEveryRowsKeyFindsTheFirstOfItsEquals) {
    if (testing::AccessDataDir().empty())
        GTEST_SKIP() << "no shared Access files (../shared/data/access)";
    std::vector<std::unique_ptr<Database>> keep;
    size_t seeks = 0;
    for (const SharedIndex& s : SharedIndexes(&keep)) {
        const IndexInfo& ix = s.table->schema().indexes[s.index];
        std::unique_ptr<IndexCursor> walk, seek;
        ASSERT_TRUE(s.table->OpenIndex(s.index, &walk).ok());
        ASSERT_TRUE(s.table->OpenIndex(s.index, &seek).ok());
        // Each run of equal keys: its first row, and the entry after it.
        std::vector<std::pair<std::vector<Value>, Bookmark>> firsts;
        std::vector<std::optional<Bookmark>> nextAfter;
        std::vector<uint8_t> previous;
        bool on = false;
        while (walk->Next(&on).ok() && on) {
            const bool newRun = firsts.empty() || walk->key() != previous;
            if (newRun && !firsts.empty())
                nextAfter.back() = walk->bookmark();
            if (newRun) {
                std::vector<Value> key;
                for (const IndexColumnInfo& c : ix.columns) {
                    key.emplace_back();
                    ASSERT_TRUE(walk->Read(c.column, &key.back()).ok());
                }
                firsts.emplace_back(std::move(key), walk->bookmark());
                nextAfter.emplace_back();
            }
            previous = walk->key();
        }
        for (size_t i = 0; i < firsts.size(); ++i) {
            const auto& [key, row] = firsts[i];
            Status st = seek->SeekKey(key, false, &on);
            ASSERT_TRUE(st.ok()) << Where(s) << ": " << st.message();
            ASSERT_TRUE(on) << Where(s);
            EXPECT_EQ(seek->bookmark(), row) << Where(s) << " run " << i;
            bool equal = false;
            ASSERT_TRUE(seek->Matches(key, &equal).ok());
            EXPECT_TRUE(equal) << Where(s) << " run " << i;
            ASSERT_TRUE(seek->SeekKey(key, true, &on).ok()) << Where(s);
            EXPECT_EQ(on ? std::optional<Bookmark>(seek->bookmark()) : std::nullopt, nextAfter[i])
                << Where(s) << " run " << i << " (after)";
            ++seeks;
        }
    }
    EXPECT_GT(seeks, 3000u);
}

}  // namespace
}  // namespace qvx::jet
