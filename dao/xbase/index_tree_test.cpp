// The index files' trees through the backend's index cursor: every tree format with each key
// kind it holds, walked both ways and sought, against the order of the rows' own values; the
// indexes that are left to the object model (filtered, UNIQUE, expressions the reader does not
// build); and damaged trees, which fail with 3343 instead of looping or giving a wrong row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "backend/backend.h"
#include "xbase/format/format.h"
#include "xbase/index_tree.h"
#include "xbase/testing/table_writer.h"
#include "xbase/xbase_backend.h"

namespace qvx::xbase::testing {
namespace {

namespace fs = std::filesystem;
using dao::IndexCursor;
using Keys = std::vector<std::pair<std::string, uint32_t>>;

constexpr int kRecords = 240;
constexpr double kFirstDay = 32874;  // 1990-01-01
constexpr int32_t kJulianOfFirstDay = 32874 + format::kJulianDayOfOaEpoch;

// Record r (from 1): its name, quantity, day (0 = 1990-01-01, within January and February),
// Visual FoxPro integer, and whether it is deleted.
struct Row {
    std::string name;
    int qty = 0;
    int day = 0;
    int32_t integer = 0;
    bool deleted = false;
};

Row RowOf(int r) {
    Row row;
    row.name = "K" + std::to_string((r * 37) % 50);
    row.qty = (r * 13) % 41 - 20;
    row.day = (r * 7) % 59;
    row.integer = (r % 2 == 0 ? -1 : 1) * ((r * 7919) % 100000);
    row.deleted = r % 17 == 0;
    return row;
}

std::string DayText(int day) {
    const int month = day < 31 ? 1 : 2;
    const int dayOfMonth = day < 31 ? day + 1 : day - 30;
    char text[32];
    std::snprintf(text, sizeof text, "1990%02d%02d", month, dayOfMonth);
    return text;
}

std::string FoxIntegerKey(int32_t value) {
    const uint32_t bits = static_cast<uint32_t>(value) ^ 0x80000000u;
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

// What an index orders by, as the test sees it: a row's value (text or number) and the key the
// file stores for it.
struct KeyKindCase {
    const char* label;
    std::string expression;
    std::function<Value(const Row&)> value;
    std::function<std::string(const Row&)> foxKey;    // FoxPro's stored key
    std::function<std::string(const Row&)> dbaseKey;  // dBASE's, where dBASE has the kind
    bool numeric = false;
};

const std::vector<KeyKindCase>& KeyKinds() {
    static const std::vector<KeyKindCase> kinds = {
        {"character", "NAME",
         [](const Row& r) -> Value { return std::u16string(r.name.begin(), r.name.end()); },
         [](const Row& r) { return r.name; }, [](const Row& r) { return r.name; }, false},
        {"upper", "UPPER(NAME)",
         [](const Row& r) -> Value { return std::u16string(r.name.begin(), r.name.end()); },
         [](const Row& r) { return r.name; }, nullptr, false},
        {"numeric", "QTY", [](const Row& r) -> Value { return static_cast<double>(r.qty); },
         [](const Row& r) { return FoxNumberKey(r.qty); },
         [](const Row& r) { return DbaseNumberKey(r.qty); }, true},
        {"date", "BORN", [](const Row& r) -> Value { return kFirstDay + r.day; },
         [](const Row& r) { return FoxNumberKey(kJulianOfFirstDay + r.day); },
         [](const Row& r) { return DbaseNumberKey(kJulianOfFirstDay + r.day); }, true},
        {"dtos", "DTOS(BORN)", [](const Row& r) -> Value { return kFirstDay + r.day; },
         [](const Row& r) { return DayText(r.day); }, nullptr, false},
        {"integer", "INT", [](const Row& r) -> Value { return static_cast<double>(r.integer); },
         [](const Row& r) { return FoxIntegerKey(r.integer); }, nullptr, true},
    };
    return kinds;
}

// Orders values as the test expects the index to: text by its bytes, numbers by value.
int CompareValues(const Value& a, const Value& b) {
    if (const auto* ta = std::get_if<std::u16string>(&a)) {
        const auto& tb = std::get<std::u16string>(b);
        return ta->compare(tb) < 0 ? -1 : (*ta == tb ? 0 : 1);
    }
    const double na =
        std::holds_alternative<Date>(a) ? std::get<Date>(a).oaDate : std::get<double>(a);
    const double nb =
        std::holds_alternative<Date>(b) ? std::get<Date>(b).oaDate : std::get<double>(b);
    return na < nb ? -1 : (na == nb ? 0 : 1);
}

enum class Tree { kCdx, kCompactIdx, kPlainIdx, kNdx, kMdx };

struct TreeCase {
    const char* label;
    Tree tree;
    bool descending = false;
};

class IndexTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qvx-xbase-tree-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // The table T: Visual FoxPro for the FoxPro trees, dBASE III for dBASE's.
    void WriteTable(bool fox, int records = kRecords) {
        std::vector<FieldSpec> fields = {{"NAME", 'C', 8}, {"QTY", 'N', 6}, {"BORN", 'D', 8}};
        if (fox) {
            fields.push_back({"INT", 'I', 4});
        }
        TableWriter t(fox ? 0x30 : 0x03, fields);
        for (int r = 1; r <= records; ++r) {
            const Row row = RowOf(r);
            std::vector<std::string> cells = {
                Pad(row.name, 8), RightAligned(std::to_string(row.qty), 6), DayText(row.day)};
            if (fox) {
                cells.push_back(Le32Cell(static_cast<uint32_t>(row.integer)));
            }
            t.AddRecord(cells, row.deleted);
        }
        t.Write(dir_.string(), "T");
    }

    // Opens table T with the FoxPro or dBASE backend.
    std::shared_ptr<dao::Table> OpenT(bool fox) {
        dao::xbase::XbaseBackend backend(fox);
        dao::OpenRequest request;
        request.name = std::u16string(dir_.u16string());
        std::shared_ptr<dao::Database> database;
        EXPECT_TRUE(backend.Open(request, &database).ok());
        if (!database) {
            return nullptr;
        }
        std::shared_ptr<dao::Table> table;
        const Status st = database->OpenTable(0, &table);
        EXPECT_TRUE(st.ok()) << st.message();
        return table;
    }

    size_t IndexNamed(const dao::Table& table, const std::u16string& name) {
        const auto& indexes = table.Schema().indexes;
        for (size_t i = 0; i < indexes.size(); ++i) {
            if (indexes[i].name == name) {
                return i;
            }
        }
        ADD_FAILURE() << "no index of that name";
        return SIZE_MAX;
    }

    std::unique_ptr<IndexCursor> Cursor(const dao::Table& table, const std::u16string& name) {
        std::unique_ptr<IndexCursor> cursor;
        const size_t index = IndexNamed(table, name);
        if (index == SIZE_MAX) {
            return cursor;
        }
        const Status st = table.OpenIndexCursor(index, &cursor);
        EXPECT_TRUE(st.ok()) << st.message();
        return cursor;
    }

    fs::path dir_;
};

uint32_t RecordOf(const IndexCursor& cursor) {
    const std::vector<uint8_t> b = cursor.Bookmark();
    return (static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
            static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24) +
           1;
}

// Records (from 1) in the order the walk gives them.
std::vector<uint32_t> Walk(IndexCursor& cursor, bool backwards) {
    std::vector<uint32_t> out;
    backwards ? cursor.ToEnd() : cursor.Reset();
    for (size_t guard = 0; guard < 10 * kRecords; ++guard) {
        bool onRow = false;
        const Status st = backwards ? cursor.Previous(&onRow) : cursor.Next(&onRow);
        EXPECT_TRUE(st.ok()) << st.message();
        if (!st.ok() || !onRow) {
            break;
        }
        out.push_back(RecordOf(cursor));
    }
    return out;
}

TEST_F(IndexTreeTest, EveryTreeWalksAndSeeksInTheOrderOfItsKeys) {
    const std::vector<TreeCase> trees = {
        {"cdx", Tree::kCdx},
        {"cdx descending", Tree::kCdx, true},
        {"compact idx", Tree::kCompactIdx},
        {"plain idx", Tree::kPlainIdx},
        {"ndx", Tree::kNdx},
        {"mdx", Tree::kMdx},
    };
    for (const TreeCase& tc : trees) {
        const bool fox =
            tc.tree == Tree::kCdx || tc.tree == Tree::kCompactIdx || tc.tree == Tree::kPlainIdx;
        for (const KeyKindCase& kind : KeyKinds()) {
            if (!fox && !kind.dbaseKey) {
                continue;
            }
            SCOPED_TRACE(std::string(tc.label) + ", " + kind.label);
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            WriteTable(fox);
            TagSpec tag = Tag("BYKEY", kind.expression);
            tag.descending = tc.descending;
            tag.perNode = 3;  // trees of five levels
            tag.numeric = !fox && kind.numeric;
            // An .mdx keeps numbers (not dates) in packed decimal.
            tag.packed = tc.tree == Tree::kMdx && kind.expression == "QTY";
            for (int r = 1; r <= kRecords; ++r) {
                tag.keys.emplace_back(tag.packed ? DbasePackedKey(RowOf(r).qty)
                                      : fox      ? kind.foxKey(RowOf(r))
                                                 : kind.dbaseKey(RowOf(r)),
                                      r);
            }
            std::u16string name = u"BYKEY";
            switch (tc.tree) {
                case Tree::kCdx:
                    WriteCdx((dir_ / "T.cdx").string(), {tag});
                    break;
                case Tree::kCompactIdx:
                case Tree::kPlainIdx:
                    tag.compact = tc.tree == Tree::kCompactIdx;
                    WriteIdx((dir_ / "T.idx").string(), tag);
                    name = u"T";
                    break;
                case Tree::kNdx:
                    WriteNdx((dir_ / "T.ndx").string(), tag);
                    name = u"T";
                    break;
                case Tree::kMdx:
                    WriteMdx((dir_ / "T.mdx").string(), {tag});
                    break;
            }
            std::shared_ptr<dao::Table> table = OpenT(fox);
            ASSERT_TRUE(table);
            std::unique_ptr<IndexCursor> cursor = Cursor(*table, name);
            ASSERT_TRUE(cursor) << "no tree cursor";

            // The expected order: by value, equal values in record order, deleted rows left out.
            std::vector<int> expected;
            for (int r = 1; r <= kRecords; ++r) {
                if (!RowOf(r).deleted) {
                    expected.push_back(r);
                }
            }
            std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                return CompareValues(kind.value(RowOf(a)), kind.value(RowOf(b))) < 0;
            });
            if (tc.descending) {
                std::reverse(expected.begin(), expected.end());
            }
            std::vector<uint32_t> want(expected.begin(), expected.end());
            EXPECT_EQ(Walk(*cursor, false), want);
            std::vector<uint32_t> back = Walk(*cursor, true);
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(back, want);

            // Seek: present values, values between and beyond the keys, after or not.
            std::vector<Value> probes = {kind.value(RowOf(5)), kind.value(RowOf(100)),
                                         kind.value(RowOf(expected.front())),
                                         kind.value(RowOf(expected.back()))};
            if (kind.numeric || kind.expression == "DTOS(BORN)") {
                probes.push_back(std::get<double>(kind.value(RowOf(7))) + 0.5);
                probes.push_back(-1e12);
                probes.push_back(1e12);
            } else {
                probes.push_back(std::u16string(u"K1"));  // between K0 and K10
                probes.push_back(std::u16string(u"A"));
                probes.push_back(std::u16string(u"Z"));
            }
            for (const Value& probe : probes) {
                for (bool after : {false, true}) {
                    // In the walk's order, the first whose value comes at (after) the probe.
                    int wanted = 0;
                    for (int r : expected) {
                        int c = CompareValues(kind.value(RowOf(r)), probe);
                        c = tc.descending ? -c : c;
                        if (after ? c > 0 : c >= 0) {
                            wanted = r;
                            break;
                        }
                    }
                    bool onRow = false;
                    const Status st = cursor->Seek({probe}, after, &onRow);
                    ASSERT_TRUE(st.ok()) << st.message();
                    EXPECT_EQ(onRow ? static_cast<int>(RecordOf(*cursor)) : 0, wanted)
                        << "after " << after;
                    if (onRow) {
                        bool equal = false;
                        ASSERT_TRUE(cursor->Matches({probe}, &equal).ok());
                        EXPECT_EQ(equal, CompareValues(kind.value(RowOf(wanted)), probe) == 0);
                        // The walk goes on from the sought entry.
                        const auto at = std::find(expected.begin(), expected.end(), wanted);
                        bool next = false;
                        ASSERT_TRUE(cursor->Next(&next).ok());
                        EXPECT_EQ(next ? static_cast<int>(RecordOf(*cursor)) : 0,
                                  at + 1 == expected.end() ? 0 : *(at + 1));
                    }
                }
            }
        }
    }
}

// A key of several character terms, sought by all of them or by the leading one.
TEST_F(IndexTreeTest, KeysOfSeveralTermsAreSoughtByTheirLeadingFields) {
    for (const bool fox : {true, false}) {
        SCOPED_TRACE(fox ? "cdx" : "ndx");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteTable(fox);
        TagSpec tag = Tag("BOTH", fox ? "UPPER(NAME)+DTOS(BORN)" : "NAME+DTOS(BORN)");
        tag.perNode = 4;
        for (int r = 1; r <= kRecords; ++r) {
            tag.keys.emplace_back(Pad(RowOf(r).name, 8) + DayText(RowOf(r).day), r);
        }
        fox ? WriteCdx((dir_ / "T.cdx").string(), {tag}) : WriteNdx((dir_ / "T.ndx").string(), tag);
        std::shared_ptr<dao::Table> table = OpenT(fox);
        ASSERT_TRUE(table);
        const std::u16string name = fox ? u"BOTH" : u"T";
        const dao::IndexSchema& schema = table->Schema().indexes[IndexNamed(*table, name)];
        ASSERT_EQ(schema.fields.size(), 2u);
        std::unique_ptr<IndexCursor> cursor = Cursor(*table, name);
        ASSERT_TRUE(cursor);

        std::vector<int> expected;
        for (int r = 1; r <= kRecords; ++r) {
            if (!RowOf(r).deleted) {
                expected.push_back(r);
            }
        }
        auto key = [](int r) { return std::make_pair(RowOf(r).name, RowOf(r).day); };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return key(a) < key(b); });
        EXPECT_EQ(Walk(*cursor, false), std::vector<uint32_t>(expected.begin(), expected.end()));

        struct Probe {
            std::vector<Value> values;
            bool after;
            std::function<bool(int)> at;  // whether record r comes at the probe or after it
            bool equal;                   // whether the record found matches
        };
        const Row row = RowOf(30);
        const std::u16string rowName(row.name.begin(), row.name.end());
        const std::vector<Probe> probes = {
            {{rowName, kFirstDay + row.day}, false, [&](int r) { return key(r) >= key(30); }, true},
            {{rowName, kFirstDay + row.day}, true, [&](int r) { return key(r) > key(30); }, false},
            {{rowName}, false, [&](int r) { return RowOf(r).name >= row.name; }, true},
            {{rowName}, true, [&](int r) { return RowOf(r).name > row.name; }, false},
            {{std::u16string(u"K1A")}, false, [&](int r) { return RowOf(r).name >= "K1A"; }, false},
        };
        for (const Probe& probe : probes) {
            const auto wanted = std::find_if(expected.begin(), expected.end(), probe.at);
            bool onRow = false;
            ASSERT_TRUE(cursor->Seek(probe.values, probe.after, &onRow).ok());
            ASSERT_EQ(onRow, wanted != expected.end());
            if (!onRow) {
                continue;
            }
            EXPECT_EQ(static_cast<int>(RecordOf(*cursor)), *wanted);
            bool equal = false;
            ASSERT_TRUE(cursor->Matches(probe.values, &equal).ok());
            EXPECT_EQ(equal, probe.equal);
        }
    }
}

// Seek values become the table's code page bytes (1252 here), UPPER() capitals first.
TEST_F(IndexTreeTest, SeekValuesAreKeysInTheTablesCodePage) {
    TableWriter t(0x30, {{"NAME", 'C', 6}}, MemoKind::kNone, 0x03);
    t.AddRecord({Pad("\xE9lan", 6)});
    t.AddRecord({Pad("Zoe", 6)});
    t.AddRecord({Pad("abc", 6)});
    t.Write(dir_.string(), "T");
    WriteCdx((dir_ / "T.cdx").string(),
             {Tag("UP", "UPPER(NAME)", {{"\xC9LAN", 1}, {"ZOE", 2}, {"ABC", 3}}),
              Tag("AS", "NAME", {{"\xE9lan", 1}, {"Zoe", 2}, {"abc", 3}})});
    std::shared_ptr<dao::Table> table = OpenT(true);
    ASSERT_TRUE(table);
    struct Case {
        std::u16string index;
        std::u16string value;
        int record;  // found by "=", 0 none
    };
    const std::vector<Case> cases = {
        {u"UP", u"\u00e9lan", 1}, {u"UP", u"\u00c9LAN", 1}, {u"UP", u"zoe", 2},
        {u"AS", u"\u00e9lan", 1}, {u"AS", u"\u00c9lan", 0}, {u"AS", u"abc", 3},
        {u"AS", u"\u0101bc", 0},  // a character 1252 lacks is '?', which no key holds
    };
    for (const Case& c : cases) {
        std::unique_ptr<IndexCursor> cursor = Cursor(*table, c.index);
        ASSERT_TRUE(cursor);
        bool onRow = false;
        ASSERT_TRUE(cursor->Seek({c.value}, false, &onRow).ok());
        bool equal = false;
        if (onRow) {
            ASSERT_TRUE(cursor->Matches({c.value}, &equal).ok());
        }
        EXPECT_EQ(equal ? static_cast<int>(RecordOf(*cursor)) : 0, c.record);
    }
    std::unique_ptr<IndexCursor> up = Cursor(*table, u"UP");
    ASSERT_TRUE(up);
    EXPECT_EQ(Walk(*up, false), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(IndexTreeTest, IndexesThatMayHoldFewerRecordsAreNotTheTablesOrder) {
    for (const bool fox : {true, false}) {
        SCOPED_TRACE(fox ? "cdx" : "mdx");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteTable(fox, 20);
        Keys all;
        for (int r = 1; r <= 20; ++r) {
            all.emplace_back(RowOf(r).name, r);
        }
        TagSpec filtered = Tag("SOME", "NAME", {all.begin(), all.begin() + 5});
        filtered.forExpression = "QTY > 0";
        TagSpec unique = Tag("ONEEACH", "NAME", all, true);
        TagSpec expression = Tag("MIXED", "NAME+STR(QTY,6)", all);
        const std::vector<TagSpec> tags = {filtered, unique, expression, Tag("PLAIN", "NAME", all)};
        fox ? WriteCdx((dir_ / "T.cdx").string(), tags) : WriteMdx((dir_ / "T.mdx").string(), tags);
        std::shared_ptr<dao::Table> table = OpenT(fox);
        ASSERT_TRUE(table);
        std::vector<std::u16string> names;
        for (const dao::IndexSchema& index : table->Schema().indexes) {
            names.push_back(index.name);
        }
        std::sort(names.begin(), names.end());
        // The filtered tag is not an index of the table; the others order it, those the reader
        // cannot walk by the object model (no cursor).
        EXPECT_EQ(names, (std::vector<std::u16string>{u"MIXED", u"ONEEACH", u"PLAIN"}));
        EXPECT_FALSE(Cursor(*table, u"MIXED"));
        EXPECT_FALSE(Cursor(*table, u"ONEEACH"));
        EXPECT_TRUE(Cursor(*table, u"PLAIN"));
    }
}

// .mdx numeric keys: packed decimal digits with a biased exponent, decoded exactly.
TEST(PackedDecimalKey, DecodesDigitsExponentAndSign) {
    struct Case {
        const char* label;
        std::vector<uint8_t> key;  // the first bytes; the rest are 0
        bool valid;
        double value;
    };
    const std::vector<Case> cases = {
        {"20.5", {0x36, 0x0D, 0x20, 0x50}, true, 20.5},
        {"-20.5", {0x36, 0x8D, 0x20, 0x50}, true, -20.5},
        {"zero", {0x34, 0x01}, true, 0},
        {"zero with a sign", {0x34, 0x81}, true, 0},
        {"0.05, zeros after the point", {0x33, 0x05, 0x50}, true, 0.05},
        {"1000", {0x38, 0x05, 0x10}, true, 1000},
        {"twenty digits",
         {0x48, 0x51, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x90},
         true,
         12345678901234567890.0},
        {"a digit that is none", {0x35, 0x05, 0xA0}, false, 0},
        {"a second digit that is none", {0x36, 0x09, 0x1F}, false, 0},
        {"more digits than the key holds", {0x35, 0x55, 0x10}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> key = c.key;
        key.resize(format::kMdxPackedKeyLength, 0);
        double value = -1;
        ASSERT_EQ(DecodePackedDecimal(key.data(), &value), c.valid);
        if (c.valid) {
            EXPECT_EQ(value, c.value);
            EXPECT_FALSE(std::signbit(value) && value == 0) << "zero sorts apart as -0";
        }
    }
    // What the test writer packs reads back as the value it packed.
    for (const double v : {0.0, 1.0, -1.0, 7.25, -0.001, 123456.789, 99999999.5, -4e-5}) {
        const std::string key = DbasePackedKey(v);
        double value = 0;
        ASSERT_TRUE(DecodePackedDecimal(reinterpret_cast<const uint8_t*>(key.data()), &value));
        EXPECT_EQ(value, v);
    }
}

// A packed key that is no number stops the walk with 3343 rather than ordering it anywhere.
TEST_F(IndexTreeTest, AnMdxKeyThatIsNoNumberIsDamage) {
    WriteTable(false, 12);
    TagSpec tag = Tag("BYQTY", "QTY");
    tag.packed = true;
    for (int r = 1; r <= 12; ++r) {
        tag.keys.emplace_back(DbasePackedKey(RowOf(r).qty), r);
    }
    const fs::path path = dir_ / "T.mdx";
    WriteMdx(path.string(), {tag});
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    in.close();
    // The one leaf follows the tag's header block; its first key after the record number.
    const size_t firstKey = bytes.size() - 1024 + format::kMdxNodeEntriesOffset + 4;
    ASSERT_GE(bytes[firstKey + 1] >> 2 & 0x1F, 1);
    bytes[firstKey + format::kMdxPackedDigitsOffset] = 0xC0;
    WriteFile(path.string(), bytes);
    std::shared_ptr<dao::Table> table = OpenT(false);
    ASSERT_TRUE(table);
    std::unique_ptr<IndexCursor> cursor;
    const Status opened = table->OpenIndexCursor(0, &cursor);
    Status st = opened;
    if (st.ok()) {
        ASSERT_TRUE(cursor);
        bool onRow = false;
        st = cursor->Next(&onRow);
    }
    EXPECT_EQ(st.number(), kErrUnrecognizedFormat) << st.message();
}

// A damaged tree: the change made to the written file, and what a walk then meets.
struct Damage {
    const char* label;
    std::function<void(std::vector<uint8_t>&)> change;
};

void PutLe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}
void PutBe32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}

TEST_F(IndexTreeTest, DamagedTreesFailWithoutLoopingOrWrongRows) {
    // An .idx of 12 keys, 3 to a node: leaves at 1024, 1536, 2048, 2560; interior nodes at
    // 3072 and 3584; the root at 4096.
    constexpr size_t kRoot = 4096;
    constexpr size_t kInteriorKey = 12;  // the first entry of an interior node
    constexpr size_t kKeyLength = 8;
    const std::vector<Damage> damages = {
        {"a child past the file's end",
         [](auto& b) { PutBe32At(b, kRoot + kInteriorKey + kKeyLength + 4, 1 << 20); }},
        {"a child that is its own parent",
         [](auto& b) { PutBe32At(b, kRoot + kInteriorKey + kKeyLength + 4, kRoot); }},
        {"a child that is the node above",
         [](auto& b) { PutBe32At(b, 3072 + kInteriorKey + kKeyLength + 4, kRoot); }},
        {"two children the same leaf",
         [](auto& b) {
             PutBe32At(b, 3072 + kInteriorKey + 2 * (kKeyLength + 8) + kKeyLength + 4, 1024);
         }},
        {"a count beyond the node", [](auto& b) { b[kRoot + 2] = 0xFF; }},
        {"a leaf entry wider than eight bytes",
         [](auto& b) { b[1024 + format::kLeafEntrySizeOffset] = 9; }},
        {"a record beyond the table", [](auto& b) { b[1024 + format::kLeafEntriesOffset] = 0xFF; }},
        {"a root past the file's end",
         [](auto& b) { PutLe32At(b, format::kIdxRootOffset, 1u << 30); }},
        {"no key length", [](auto& b) { b[format::kIdxKeyLengthOffset] = 0; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        WriteTable(true, 12);
        TagSpec tag = Tag("T", "NAME");
        tag.keyLength = kKeyLength;
        tag.perNode = 3;
        for (int r = 1; r <= 12; ++r) {
            tag.keys.emplace_back("N" + std::to_string(100 + r), r);
        }
        const fs::path path = dir_ / "T.idx";
        WriteIdx(path.string(), tag);
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        in.close();
        ASSERT_EQ(bytes.size(), kRoot + 512);
        damage.change(bytes);
        WriteFile(path.string(), bytes);

        std::shared_ptr<dao::Table> table = OpenT(true);
        ASSERT_TRUE(table);
        std::unique_ptr<IndexCursor> cursor;
        Status st = table->OpenIndexCursor(0, &cursor);
        std::vector<uint32_t> rows;
        if (st.ok()) {
            ASSERT_TRUE(cursor);
            for (int guard = 0; guard < 100 && st.ok(); ++guard) {
                bool onRow = false;
                st = cursor->Next(&onRow);
                if (!st.ok() || !onRow) {
                    break;
                }
                rows.push_back(RecordOf(*cursor));
            }
        }
        if (st.ok()) {
            bool onRow = false;
            st = cursor->Seek({std::u16string(u"N110")}, false, &onRow);
        }
        EXPECT_EQ(st.number(), kErrUnrecognizedFormat) << st.message();
        // Whatever came before the damage came in order, each record once.
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        EXPECT_EQ(std::adjacent_find(rows.begin(), rows.end()), rows.end());
    }
}

// ---- Debian's XBase Perl modules as an independent writer and reader ------------------------

bool HaveXbasePerl() {
    return std::system("perl -MXBase -MXBase::Index -e1 >/dev/null 2>&1") == 0;
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The entries XBase::Index walks in `file` (opened with `options`, as "'tag' => 'T'"): each
// key and record number.
std::vector<std::pair<std::string, uint32_t>> Dumped(const fs::path& file,
                                                     const std::string& options,
                                                     bool hexKeys = false) {
    std::vector<std::pair<std::string, uint32_t>> out;
    const std::string printed = hexKeys ? "unpack(q(H*), $d[0])" : "$d[0]";
    const std::string command =
        "perl -MXBase::Index -e 'my $i = new XBase::Index $ARGV[0]" + options +
        " or die; $i->prepare_select or die; while (my @d = $i->fetch) { print " + printed +
        ", q( ), $d[1], \"\\n\" }' " + Quoted(file) + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() &&
               (text.back() == '\n' || text.back() == ' ' || text.back() == '\0')) {
            text.pop_back();
        }
        const size_t space = text.rfind(' ');
        if (space == std::string::npos) {
            continue;
        }
        std::string key = text.substr(0, space);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) {
            key.pop_back();
        }
        out.emplace_back(key, static_cast<uint32_t>(std::stoul(text.substr(space + 1))));
    }
    pclose(pipe);
    return out;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[static_cast<uint8_t>(c) >> 4];
        out += digits[static_cast<uint8_t>(c) & 0x0F];
    }
    return out;
}

// Our walk of index `name` as index_dump shows it: the name or the number (as its packed key,
// in hex, with `packed`), and the record.
std::vector<std::pair<std::string, uint32_t>> OurWalk(IndexCursor& cursor, bool number,
                                                      bool packed = false) {
    std::vector<std::pair<std::string, uint32_t>> out;
    cursor.Reset();
    for (;;) {
        bool onRow = false;
        if (!cursor.Next(&onRow).ok() || !onRow) {
            break;
        }
        Value value;
        EXPECT_TRUE(cursor.Read(number ? 1 : 0, &value).ok());
        std::string key;
        if (number) {
            const double n = std::get<double>(value);
            key = packed ? Hex(DbasePackedKey(n)) : std::to_string(static_cast<long>(n));
        } else {
            const auto& text = std::get<std::u16string>(value);
            key.assign(text.begin(), text.end());
        }
        out.emplace_back(key, RecordOf(cursor));
    }
    return out;
}

TEST_F(IndexTreeTest, TheIndependentReaderWalksOurTreesAsWeDo) {
    if (!HaveXbasePerl()) {
        GTEST_SKIP() << "Debian's libdbd-xbase-perl is not installed";
    }
    struct Case {
        const char* label;
        bool fox;
        const char* file;
        const char* options;
        bool number;
        bool packed = false;  // an .mdx tag's numbers, which their reader gives as stored
    };
    const std::vector<Case> cases = {
        {"ndx of text", false, "T.ndx", "", false},
        {"ndx of numbers", false, "T.ndx", ", type => q(N)", true},
        {"mdx tag of text", false, "T.mdx", ", tag => q(BYKEY)", false},
        {"mdx tag of numbers", false, "T.mdx", ", tag => q(BYKEY)", true, true},
        {"cdx tag of text", true, "T.cdx", ", tag => q(BYKEY), type => q(C)", false},
        {"cdx tag of numbers", true, "T.cdx", ", tag => q(BYKEY), type => q(N)", true},
        {"plain idx of text", true, "T.idx", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // No deleted rows here: index_dump lists every entry.
        TableWriter t(c.fox ? 0x30 : 0x03, {{"NAME", 'C', 8}, {"QTY", 'N', 6}});
        TagSpec tag = Tag("BYKEY", c.number ? "QTY" : "NAME");
        tag.perNode = 4;
        tag.numeric = c.number && !c.fox && !c.packed;
        tag.packed = c.packed;
        for (int r = 1; r <= 90; ++r) {
            const Row row = RowOf(r);
            t.AddRecord({Pad(row.name, 8), RightAligned(std::to_string(row.qty), 6)});
            tag.keys.emplace_back(!c.number  ? row.name
                                  : c.packed ? DbasePackedKey(row.qty)
                                  : c.fox    ? FoxNumberKey(row.qty)
                                             : DbaseNumberKey(row.qty),
                                  r);
        }
        t.Write(dir_.string(), "T");
        const fs::path file = dir_ / c.file;
        const std::string extension = file.extension().string();
        if (extension == ".ndx") {
            WriteNdx(file.string(), tag);
        } else if (extension == ".mdx") {
            WriteMdx(file.string(), {tag});
        } else if (extension == ".cdx") {
            WriteCdx(file.string(), {tag});
        } else {
            tag.compact = false;
            WriteIdx(file.string(), tag);
        }
        std::shared_ptr<dao::Table> table = OpenT(c.fox);
        ASSERT_TRUE(table);
        std::unique_ptr<IndexCursor> cursor =
            Cursor(*table, extension == ".ndx" || extension == ".idx" ? u"T" : u"BYKEY");
        ASSERT_TRUE(cursor);
        std::vector<std::pair<std::string, uint32_t>> theirs = Dumped(file, c.options, c.packed);
        if (c.number && !c.packed) {
            for (auto& [key, record] : theirs) {
                key = std::to_string(static_cast<long>(std::stod(key)));
            }
        }
        EXPECT_EQ(theirs.size(), 90u);
        EXPECT_EQ(OurWalk(*cursor, c.number, c.packed), theirs);
    }
}

TEST_F(IndexTreeTest, AnIdxTheIndependentWriterMadeIsWalkedInItsOrder) {
    if (!HaveXbasePerl()) {
        GTEST_SKIP() << "Debian's libdbd-xbase-perl is not installed";
    }
    for (const char* column : {"NAME", "QTY"}) {
        SCOPED_TRACE(column);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        TableWriter t(0x03, {{"NAME", 'C', 8}, {"QTY", 'N', 6}});
        for (int r = 1; r <= 60; ++r) {
            t.AddRecord({Pad(RowOf(r).name, 8), RightAligned(std::to_string(RowOf(r).qty), 6)});
        }
        t.Write(dir_.string(), "T");
        std::ofstream(dir_ / "make.pl") << "use XBase; use XBase::Index;\n"
                                           "my $t = new XBase '"
                                        << (dir_ / "T.dbf").string()
                                        << "' or die XBase->errstr;\n"
                                           "XBase::idx->create($t, '"
                                        << (dir_ / "T.idx").string() << "', '" << column << "');\n";
        ASSERT_EQ(std::system(("perl " + Quoted(dir_ / "make.pl") + " >/dev/null 2>&1").c_str()),
                  0);
        std::shared_ptr<dao::Table> table = OpenT(true);
        ASSERT_TRUE(table);
        std::unique_ptr<IndexCursor> cursor = Cursor(*table, u"T");
        ASSERT_TRUE(cursor);
        const bool number = std::string(column) == "QTY";
        std::vector<int> expected;
        for (int r = 1; r <= 60; ++r) {
            expected.push_back(r);
        }
        auto value = [&](int r) -> Value {
            const Row row = RowOf(r);
            return number ? Value(static_cast<double>(row.qty))
                          : Value(std::u16string(row.name.begin(), row.name.end()));
        };
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return CompareValues(value(a), value(b)) < 0; });
        std::vector<uint32_t> want(expected.begin(), expected.end());
        EXPECT_EQ(Walk(*cursor, false), want);
        bool onRow = false;
        ASSERT_TRUE(cursor->Seek({value(30)}, false, &onRow).ok());
        ASSERT_TRUE(onRow);
        bool equal = false;
        ASSERT_TRUE(cursor->Matches({value(30)}, &equal).ok());
        EXPECT_TRUE(equal);
    }
}

}  // namespace
}  // namespace qvx::xbase::testing
