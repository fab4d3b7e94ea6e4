// Jet 3 (Access 97) files the writer makes: read back by our reader and by mdbtools value for
// value, their index trees walked and sought through every level, and what Jet 3 cannot store
// refused.
#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <iterator>
#include <map>

#include "jet/format/header.h"
#include "jet/index_cursor.h"
#include "jet/index_page.h"
#include "mdb_writer.h"
#include "writer_test_support.h"

namespace qvx::mdbwriter {
namespace {

using namespace testing;
using T = ColumnType;
namespace fmt = jet::format;

DatabaseOptions Jet3() {
    DatabaseOptions o;
    o.version = fmt::Version::kJet3;
    return o;
}

// Widens byte by byte, which is right for ASCII only; the callers here pass decimal digits.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A file that cannot be opened gives an empty vector, not an error, so callers must check what
// they got.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Jet3Writer, HeaderNamesJet3AndItsCodePage) {
    TempDir dir;
    const std::string path = dir.File("header.mdb");
    DatabaseOptions options = Jet3();
    // The two characters test conversion to code page 1252: U+00E9 keeps its value as byte E9, but
    // U+20AC becomes 80, which cutting off the high byte would not give.
    options.password = u"caf\u00e9 \u20ac";
    ASSERT_TRUE(WriteTable(path, {u"T", {{u"Id", T::kLong}}, {}}, {{int32_t{1}}}, options).ok());
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_EQ(file.size() % fmt::kJet3PageSize, 0u);
    fmt::HeaderFacts facts;
    ASSERT_EQ(fmt::ReadHeader(file, &facts), fmt::HeaderStatus::kOk);
    EXPECT_EQ(facts.version, fmt::Version::kJet3);
    EXPECT_EQ(facts.pageSize, fmt::kJet3PageSize);
    EXPECT_EQ(facts.codePage, 1252);
    EXPECT_EQ(facts.sortOrder, fmt::kSortOrderGeneral);
    EXPECT_EQ(facts.password, (std::vector<uint8_t>{'c', 'a', 'f', 0xE9, ' ', 0x80}));
    Rows back;
    // The wrong password has to fail first; otherwise the successful read below would not show
    // that the password is checked at all.
    EXPECT_FALSE(ReadRows(path, u"T", &back, u"wrong").ok());
    ASSERT_TRUE(ReadRows(path, u"T", &back, u"caf\u00e9 \u20ac").ok());
    EXPECT_EQ(back, (Rows{{int32_t{1}}}));
}

// The order of the columns matters: the rows of the next test are written by position, and its
// schema checks use positions 3, 8 and 13. Column l is required, so it needs a value even in the
// row that is null everywhere else.
TableDefinition Jet3Types() {
    return {u"Types",
            {{u"b", T::kBoolean},
             {u"y", T::kByte},
             {u"i", T::kInteger},
             {u"l", T::kLong, 0, true},
             {u"c", T::kCurrency},
             {u"s", T::kSingle},
             {u"d", T::kDouble},
             {u"t", T::kDateTime},
             {u"x", T::kText, 255},
             {u"m", T::kMemo},
             {u"o", T::kOle},
             {u"g", T::kGuid},
             {u"n", T::kBinary, 255},
             {u"\u00c9t\u00e9", T::kText, 10}},
            {}};
}

TEST(Jet3Writer, EveryTypeAtItsLimitsAndNullRoundTrips) {
    TempDir dir;
    const std::string path = dir.File("types.mdb");
    qvx::Guid guid;
    // Gives 16 different bytes, 0x10 to 0x79, so that two bytes swapped on the way to the file or
    // back would show.
    for (size_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<uint8_t>(0x10 + i * 7);
    // Every character of code page 1252 above ASCII, and memos inline, on a shared long value
    // page and chained over several pages (a Jet 3 page holds 2036 bytes).
    std::u16string high;
    // Some of these have a code page byte unlike their Unicode value, such as U+20AC stored as 80;
    // others, such as U+00E9, have the same one. Both kinds must survive the conversion.
    for (char16_t c : {u'\u20ac', u'\u201a', u'\u0192', u'\u2026', u'\u0160', u'\u0152', u'\u017d',
                       u'\u2018', u'\u2122', u'\u0161', u'\u0178', u'\u00a0', u'\u00e9', u'\u00ff'})
        high.push_back(c);
    // The first two rows hold the extremes of the numeric types. The memo of 2036 characters takes
    // as many bytes as a page holds, while the 9000 characters of the third row, one byte each in
    // code page 1252, need at least five pages. The third row also has empty text and empty binary
    // where the fourth has nulls. Its date lies 12345 seconds into the day, at 03:25:45, a time
    // with no exact binary fraction.
    const Rows rows = {
        {true, uint8_t{255}, int16_t{-32768}, int32_t{INT32_MIN}, qvx::Currency{INT64_MIN}, 0.1f,
         0.1, qvx::Date{36526.25}, std::u16string(255, u'\u00e9'), high, qvx::Binary{{1, 2, 3}},
         guid, qvx::Binary{std::vector<uint8_t>(255, 0x7F)}, std::u16string(u"0123456789")},
        {false, uint8_t{0}, int16_t{32767}, int32_t{INT32_MAX}, qvx::Currency{INT64_MAX}, FLT_MAX,
         DBL_MAX, qvx::Date{73050.75}, high, std::u16string(2036, u'm'),
         qvx::Binary{std::vector<uint8_t>(5000, 0xEE)}, qvx::Guid{}, qvx::Binary{{0xFF}}, Value{}},
        {false, uint8_t{7}, int16_t{0}, int32_t{0}, qvx::Currency{0}, -FLT_MIN, -DBL_MIN,
         qvx::Date{45000.0 + 12345.0 / 86400}, std::u16string(u""), std::u16string(9000, u'\u2122'),
         qvx::Binary{std::vector<uint8_t>(65, 0x41)}, guid, qvx::Binary{}, std::u16string(u"x")},
        {Value{}, Value{}, Value{}, int32_t{5}, Value{}, Value{}, Value{}, Value{}, Value{},
         Value{}, Value{}, Value{}, Value{}, Value{}},
    };
    ASSERT_TRUE(WriteTable(path, Jet3Types(), rows, Jet3()).ok());
    ExpectRoundTrip(dir, path, Jet3Types(), rows);

    // The file is opened once more because comparing rows says nothing about the sizes, names and
    // required flags in the stored definition.
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::shared_ptr<jet::Table> t;
    ASSERT_TRUE(db->OpenTable(u"Types", &t).ok());
    const auto& cols = t->schema().columns;
    // Must stop the test on a mismatch, since the checks below index up to column 13.
    ASSERT_EQ(cols.size(), Jet3Types().columns.size());
    EXPECT_EQ(cols[8].daoSize, 255);  // a Jet 3 text column's size is its characters
    EXPECT_EQ(cols[13].name, u"\u00c9t\u00e9");
    EXPECT_TRUE(cols[3].required);
}

// Rows past 256 bytes keep one-byte offsets with a jump table; these put the data's end and
// the columns' starts on each side of the multiples of 256, with fillers at the end.
TEST(Jet3Writer, RowsOfEveryLengthKeepTheirVariableColumns) {
    TempDir dir;
    const std::string path = dir.File("jumps.mdb");
    TableDefinition def{u"Jumps", {{u"Id", T::kLong}}, {}};
    for (int k = 0; k < 8; ++k)
        def.columns.push_back(
            {u"v" + std::u16string(1, static_cast<char16_t>(u'0' + k)), T::kBinary, 255});
    Rows rows;
    // n is the number of value bytes in the whole row, out of the 2040 that eight columns can
    // take. The step of 7 shares no factor with 256, so the 258 rows reach each remainder modulo
    // 256 at least once.
    for (int32_t n = 0; n <= 1800; n += 7) {
        std::vector<Value> row{n};
        size_t left = static_cast<size_t>(n);
        for (int k = 0; k < 8; ++k) {
            // Fills the columns from the left: n = 700 gives 255, 255 and 190 bytes and leaves
            // nothing for the other five. The bytes of column k all have the value k + 1, so data
            // cut at a wrong offset shows which column it came from.
            const size_t take = std::min<size_t>(left, 255);
            left -= take;
            // Once the bytes run out, v2 and v5 become null and the other columns empty, so that a
            // row mixes the two kinds of zero-length column.
            if (k % 3 == 2 && take == 0)
                row.push_back(Value{});
            else
                row.push_back(qvx::Binary{std::vector<uint8_t>(take, static_cast<uint8_t>(k + 1))});
        }
        rows.push_back(row);
    }
    ASSERT_TRUE(WriteTable(path, def, rows, Jet3()).ok());
    Rows back;
    ASSERT_TRUE(ReadRows(path, def.name, &back).ok());
    ASSERT_EQ(back.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(back[r], rows[r]) << "row " << r;
    // Without mdbtools the test ends here, having checked the rows through our own reader only.
    if (!MdbTools::Available())
        return;
    const auto csv = Export(dir, path, "Jumps");
    ASSERT_EQ(csv.size(), rows.size());
    // Columns start at 1 because Id is a Long, while the expected text is spelled as for a binary
    // column.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 1; c < def.columns.size(); ++c)
            EXPECT_EQ(csv[r][c].text, ExportOf(T::kBinary, rows[r][c]).text)
                << "row " << r << " column " << c;
}

// With 255 variable columns the data's end is offset 255, which a jump table filler (0xFF)
// names too: a row whose offset table passes two multiples of 256 beyond its data is refused,
// one that passes one is kept; 250 variable columns take any number of fillers.
TEST(Jet3Writer, RowsWithTheLargestOffsetTables) {
    struct Case {
        size_t columns;
        size_t firstValue;  // bytes in the first column; the others are empty
        bool stored;
    };
    // A row has firstValue + 2 value bytes. With 251 of them the offset table starts just below
    // 256, and its one-byte entries for 255 columns carry the row over 512 too. With 102 or 202
    // bytes the table crosses 256 only.
    const Case cases[] = {{255, 249, false}, {255, 100, true}, {250, 245, true}, {255, 200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.firstValue));
        TempDir dir;
        const std::string path = dir.File("wide.mdb");
        TableDefinition def{u"Wide", {}, {}};
        for (size_t k = 0; k < c.columns; ++k)
            def.columns.push_back({u"c" + U16(std::to_string(k)), T::kBinary, 255});
        std::vector<Value> row(c.columns, qvx::Binary{});
        row[0] = qvx::Binary{std::vector<uint8_t>(c.firstValue, 0x5A)};
        // Bytes in the last column make the read depend on the offsets at both ends of the table,
        // with nothing but empty columns between them.
        row[c.columns - 1] = qvx::Binary{{1, 2}};
        const Status st = WriteTable(path, def, {row}, Jet3());
        ASSERT_EQ(st.ok(), c.stored) << st.message();
        if (!c.stored)
            continue;
        Rows back;
        ASSERT_TRUE(ReadRows(path, def.name, &back).ok());
        EXPECT_EQ(back, (Rows{row}));
    }
}

// The index pages of the table whose definition is at `tdefPage`, as our reader takes them
// apart, with the level in the tree and the prefix length each page says it has.
struct TreePage {
    jet::IndexPage page;
    uint8_t level = 0;
    uint8_t prefix = 0;
};
// Finds the pages by scanning the file instead of following the tree, so the result does not
// depend on the child links that the caller goes on to check. The map is keyed by page number for
// looking up those children.
std::map<uint32_t, TreePage> IndexPages(const std::vector<uint8_t>& file, uint32_t tdefPage) {
    std::map<uint32_t, TreePage> out;
    const fmt::Layout& l = fmt::kJet3Layout;
    const auto count = static_cast<uint32_t>(file.size() / l.pageSize);
    // Starts at 1 because page 0 holds the file header.
    for (uint32_t n = 1; n < count; ++n) {
        const auto at = file.begin() + static_cast<std::ptrdiff_t>(n * l.pageSize);
        auto page = std::make_shared<const jet::Page>(at, at + l.pageSize);
        const uint8_t type = (*page)[0];
        if ((type != static_cast<uint8_t>(fmt::PageType::kIndexLeaf) &&
             type != static_cast<uint8_t>(fmt::PageType::kIndexNode)) ||
            fmt::U32(page->data() + fmt::kIndexPageTableDefOffset) != tdefPage)
            continue;
        TreePage& t = out[n];
        // The level is the byte right after the prefix length.
        t.level = (*page)[l.indexPrefixLengthOffset + 1];
        t.prefix = (*page)[l.indexPrefixLengthOffset];
        const Status st = t.page.Parse(l, page, n, tdefPage, count);
        // EXPECT is used because ASSERT needs a function returning void. A page that fails to
        // parse therefore stays in the map, and the failure is reported with its number.
        EXPECT_TRUE(st.ok()) << "page " << n << ": " << st.message();
    }
    return out;
}

TEST(Jet3Writer, IndexTreesOfSeveralLevelsWalkBothWaysAndFindEveryKey) {
    TempDir dir;
    const std::string path = dir.File("trees.mdb");
    // Long names share most of their bytes, beyond what a Jet 3 page's one-byte prefix length
    // holds; short ones share little.
    const TableDefinition def{u"T",
                              {{u"Id", T::kLong, 0, true},
                               {u"Name", T::kText, 255},
                               {u"Amount", T::kCurrency},
                               {u"Seen", T::kDateTime},
                               {u"Flag", T::kBoolean}},
                              {{u"PrimaryKey", {{u"Id"}}, true},
                               {u"ByName", {{u"Name"}}, false, false, true},
                               {u"NameSeenDesc", {{u"Name", true}, {u"Seen", true}}},
                               {u"ByAmount", {{u"Amount"}}},
                               {u"FlagId", {{u"Flag"}, {u"Id", true}}}}};
    const int32_t count = 6000;
    Rows rows;
    for (int32_t i = 0; i < count; ++i) {
        // 4099 and 6000 share no factor, so each id from 0 to 5999 comes up exactly once, in the
        // order 0, 4099, 2198 and so on. The largest product is about 24.6 million and fits
        // int32_t.
        const int32_t id = (i * 4099) % count;  // physical order differs from every index's
        Value name;
        // Ids divisible by 13 keep a null name; the entry count at the end of the test relies on
        // this.
        if (id % 13 != 0) {
            // Two long names of 254 characters, each a run of pages that share more than a
            // page's prefix length holds; short names of many kinds share little.
            std::u16string s;
            if (id % 2) {
                // An odd id leaves 1 or 3 modulo 4, so the last letter is B or D. The names repeat
                // over many rows, which gives the long runs of equal keys that the seek check
                // needs.
                s = std::u16string(253, u'k') + static_cast<char16_t>(u'A' + id % 4);
            } else {
                // The first letter changes with each even id and the second after 52 ids: id 54
                // becomes O'Brien-Bb.
                s = u"O'Brien-";
                s += static_cast<char16_t>(u'A' + id / 2 % 26);
                s += static_cast<char16_t>(u'a' + id / 52 % 26);
            }
            name = s;
        }
        // The raw amounts run from -50000 to 74875, so ByAmount has to sort negative keys before
        // positive ones, and each amount occurs six times. The flag is true for a third of the
        // rows, so FlagId orders mostly by its descending id.
        rows.push_back({id, name, Currency{(id % 1000) * 125 - 50000},
                        Date{40000.0 + (id % 500) / 7.0}, id % 3 == 0});
    }
    ASSERT_TRUE(WriteTable(path, def, rows, Jet3()).ok());
    ExpectRoundTrip(dir, path, def, rows);

    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::shared_ptr<jet::Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    const auto pages = IndexPages(FileBytes(path), t->definitionPage());
    uint8_t tallest = 0, longestPrefix = 0;
    for (const auto& [number, p] : pages) {
        SCOPED_TRACE("page " + std::to_string(number));
        tallest = std::max(tallest, p.level);
        longestPrefix = std::max(longestPrefix, p.prefix);
        // The page type and the level byte are stored separately and must agree.
        EXPECT_EQ(p.page.leaf(), p.level == 0);
        if (p.page.leaf())
            continue;
        // Each node is one level above its children.
        for (size_t e = 0; e < p.page.size(); ++e) {
            const auto child = pages.find(p.page.child(e));
            // A child missing from the map is a page that is not an index page of this table; the
            // test must stop before the iterator is used.
            ASSERT_NE(child, pages.end());
            // Together with leaves being at level 0, this puts the leaves below a node all at the
            // same depth.
            EXPECT_EQ(child->second.level + 1, p.level);
        }
    }
    EXPECT_GE(tallest, 2) << "the name indexes have three levels or more";
    // The prefix length is a single byte, so 255 is its ceiling. Reaching it proves that the long
    // names really exercise the limit.
    EXPECT_EQ(longestPrefix, 255) << "entries that share more than a prefix length holds";
    for (size_t i = 0; i < t->schema().indexes.size(); ++i) {
        const jet::IndexInfo& ix = t->schema().indexes[i];
        SCOPED_TRACE(Utf8(ix.name));
        ASSERT_TRUE(t->HasIndexTree(i));
        ASSERT_TRUE(pages.count(ix.rootPage));
        // Two cursors are needed: a seek moves its cursor, which would lose the place of the walk.
        std::unique_ptr<jet::IndexCursor> walk, seek;
        ASSERT_TRUE(t->OpenIndex(i, &walk).ok());
        ASSERT_TRUE(t->OpenIndex(i, &seek).ok());
        std::vector<std::pair<std::vector<uint8_t>, jet::Bookmark>> forward;
        bool on = false;
        for (;;) {
            ASSERT_TRUE(walk->Next(&on).ok());
            if (!on)
                break;
            if (!forward.empty()) {
                // Compares the encoded bytes, which must ascend even for descending columns such
                // as those of NameSeenDesc. Equal neighbours are allowed because keys repeat.
                ASSERT_LE(forward.back().first, walk->key());
            }
            const bool first = forward.empty() || forward.back().first != walk->key();
            forward.emplace_back(walk->key(), walk->bookmark());
            // Later entries of a run are skipped, since a seek for their key lands on the first
            // entry and the bookmarks would differ.
            if (!first)
                continue;
            // Every key is sought: the seek lands on its run's first entry.
            std::vector<Value> key;
            // The seek takes column values, not encoded bytes, so they are read back at the walk's
            // position in the index's column order.
            for (const jet::IndexColumnInfo& c : ix.columns) {
                key.emplace_back();
                ASSERT_TRUE(walk->Read(c.column, &key.back()).ok());
            }
            bool found = false, equal = false;
            ASSERT_TRUE(seek->SeekKey(key, false, &found).ok());
            ASSERT_TRUE(found);
            ASSERT_EQ(seek->bookmark(), walk->bookmark());
            ASSERT_TRUE(seek->Matches(key, &equal).ok());
            EXPECT_TRUE(equal);
            EXPECT_EQ(seek->rowsCompared(), 0u) << "every Jet 3 key here is encoded whole";
        }
        // Rounds up, because id 0 is null as well: 6012 / 13 gives 462 nulls. An index that
        // ignores nulls then has 5538 entries, the others 6000.
        const size_t nulls = static_cast<size_t>((count + 12) / 13);
        EXPECT_EQ(forward.size(), ix.ignoreNulls ? count - nulls : static_cast<size_t>(count));
        // The cursor now stands behind the last entry, so the first Previous must return that
        // entry.
        walk->ToEnd();
        // The decrement inside the condition lets an unsigned k reach 0 and stop there without
        // wrapping.
        for (size_t k = forward.size(); k-- > 0;) {
            ASSERT_TRUE(walk->Previous(&on).ok());
            ASSERT_TRUE(on);
            ASSERT_EQ(walk->bookmark(), forward[k].second) << "entry " << k;
        }
        // One step beyond the first entry must succeed and report that the cursor is on no entry.
        ASSERT_TRUE(walk->Previous(&on).ok());
        EXPECT_FALSE(on);
    }
}

// A key Jet 3's General order gives no exact code for (an accented letter), or one longer
// than an index page holds (eight long texts), leaves its index without a tree rather than
// with a wrong one; the other index keeps its tree, and the rows are all still there.
TEST(Jet3Writer, KeysTheWriterCannotStoreLeaveTheirIndexWithoutATree) {
    TempDir dir;
    const std::string path = dir.File("notree.mdb");
    // Wide starts without columns and gets all eight texts in the loop. The checks below use index
    // positions: ById is 0, Wide is 1 and ByFirst, added after the loop, is 2.
    TableDefinition def{u"T", {{u"Id", T::kLong}}, {{u"ById", {{u"Id"}}}, {u"Wide", {}}}};
    for (int k = 0; k < 8; ++k) {
        const std::u16string name = u"t" + U16(std::to_string(k));
        def.columns.push_back({name, T::kText, 255});
        def.indexes[1].columns.push_back({name});
    }
    def.indexes.push_back({u"ByFirst", {{u"t0"}}});
    // `first` goes into t0, the one text that Wide and ByFirst share; `length` sizes the other
    // seven, which only Wide contains.
    auto row = [](int32_t id, const std::u16string& first, size_t length) {
        std::vector<Value> r{id, first};
        for (int k = 1; k < 8; ++k) r.push_back(std::u16string(length, u'w'));
        return r;
    };
    struct Case {
        const char* what;
        Rows rows;
        bool wideTree, firstTree;
    };
    // The accented letter is in t0 and so costs both text indexes their tree. The long texts are
    // in t1 to t7, 1785 characters in all, and cost only Wide its tree. ById must keep its tree in
    // each case.
    const Case cases[] = {
        {"short keys", {row(1, u"Zoe", 3), row(2, u"Zod", 3)}, true, true},
        {"an accented letter", {row(1, u"Zoe", 3), row(2, u"Zo\u00eb", 3)}, false, false},
        {"a key past a page", {row(1, u"Zoe", 3), row(2, u"Zod", 255)}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteTable(path, def, c.rows, Jet3()).ok());
        // The database and table live inside the loop, so they are released before the next case
        // writes to the same path.
        std::unique_ptr<jet::Database> db;
        ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
        std::shared_ptr<jet::Table> t;
        ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
        EXPECT_TRUE(t->HasIndexTree(0));
        EXPECT_EQ(t->HasIndexTree(1), c.wideTree);
        EXPECT_EQ(t->HasIndexTree(2), c.firstTree);
        ExpectRoundTrip(dir, path, def, c.rows);
    }
}

TEST(Jet3Writer, RefusesWhatJet3CannotStore) {
    struct Case {
        const char* what;
        DatabaseOptions options;
        TableDefinition def;
        Rows rows;
    };
    // The password itself fits code page 1252, which leaves the encryption as the only reason to
    // refuse.
    DatabaseOptions encrypted = Jet3();
    encrypted.password = u"pw";
    encrypted.encryption = fmt::OfficeEncryptionParams{};
    DatabaseOptions japanese = Jet3();
    japanese.password = u"\u65e5";
    const TableDefinition text{u"T", {{u"x", T::kText, 10}, {u"m", T::kMemo}}, {}};
    // Each case has a single fault, so a refusal cannot come from something else. Where the rows
    // are empty, it must come from the options or the definition. The memo case begins with
    // storable characters, so checking only the start of a text would miss it.
    const Case cases[] = {
        {"an encrypted file", encrypted, text, {}},
        {"a password outside code page 1252", japanese, text, {}},
        {"a table name outside it", Jet3(), {u"\u0416", {{u"x", T::kLong}}, {}}, {}},
        {"a column name outside it", Jet3(), {u"T", {{u"\u0416", T::kLong}}, {}}, {}},
        {"an index name outside it",
         Jet3(),
         {u"T", {{u"x", T::kLong}}, {{u"\u0416", {{u"x"}}}}},
         {}},
        {"text outside it", Jet3(), text, {{std::u16string(u"\u65e5"), Value{}}}},
        {"a memo outside it", Jet3(), text, {{Value{}, std::u16string(u"ok \U0001F600")}}},
        {"a character 1252 leaves undefined", Jet3(), text, {{std::u16string(u"\u0081"), Value{}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        EXPECT_FALSE(WriteTable(dir.File("x.mdb"), c.def, c.rows, c.options).ok());
    }
    // A refused row leaves the rows around it as they were.
    TempDir dir;
    const std::string path = dir.File("after.mdb");
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Create(path, Jet3(), &w).ok());
    TableHandle h = 0;
    ASSERT_TRUE(w->AddTable(text, &h).ok());
    ASSERT_TRUE(w->AddRow(h, {std::u16string(u"a"), std::u16string(u"b")}).ok());
    // The first column can be stored and the second cannot, so the row fails after a usable value;
    // nothing of it may reach the file.
    const Status refused = w->AddRow(h, {std::u16string(u"c"), std::u16string(u"\u0416")});
    EXPECT_FALSE(refused.ok());
    // The message has to name the code page, so that the caller learns why the row was refused.
    EXPECT_NE(refused.message().find("1252"), std::string::npos) << refused.message();
    // The writer must stay usable after a refusal: this row and Finish succeed, and the file then
    // holds a and d in that order.
    ASSERT_TRUE(w->AddRow(h, {std::u16string(u"d"), Value{}}).ok());
    ASSERT_TRUE(w->Finish().ok());
    Rows back;
    ASSERT_TRUE(ReadRows(path, u"T", &back).ok());
    EXPECT_EQ(back, (Rows{{std::u16string(u"a"), std::u16string(u"b")},
                          {std::u16string(u"d"), Value{}}}));
}

}  // namespace
}  // namespace qvx::mdbwriter
