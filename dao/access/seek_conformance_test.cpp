// The current index of a table-type recordset and Seek: one suite of results over the memory
// backend, which orders the rows itself, and over an Access file whose indexes are stored
// trees, walked and searched in the file. Both hold the same table.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jet/image_builder.h"
#include "jet/index_key.h"
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

using jet::format::ColumnType;

// Selects how SeekTest::SetUp provides the table: registered as a MemoryDatabase, or written to a
// temporary file from AccessImage.
enum class Backend { kMemory, kStoredIndexes };

// One row of the table in the file. KeysDatabase spells out the same rows by hand, so a change to
// kRows has to be made there too or the backends no longer hold equal data.
struct Row {
    std::optional<int32_t> k;
    const char16_t* tag;
    const char16_t* name;  // null: Null
    int16_t b;
};

// Physical order differs from every index's order; Tag tells duplicates apart.
const Row kRows[] = {
    {10, u"a", u"smith", 2}, {5, u"b", u"Jones", 1},           {15, u"c", u"adams", 3},
    {10, u"d", u"Smyth", 1}, {std::nullopt, u"e", nullptr, 9},
};

// The column is a position in the table: 0 is K, 1 is Tag, 2 is Name and 3 is B. AccessImage uses
// it both for the index definition and to pick the key values out of a row.
struct IndexField {
    uint16_t column;
    bool descending;
};
struct IndexDef {
    const char16_t* name;
    std::vector<IndexField> fields;
};
// These must match the Index calls in KeysDatabase. In Pair the keys run (Null, 9), (5, 1), (10,
// 1), (10, 2), (15, 3), which are the tags e, b, d, a, c; Mixed turns B around within equal K, so
// a comes before d.
const IndexDef kIndexes[] = {
    {u"Up", {{0, false}}},
    {u"Down", {{0, true}}},
    {u"ByName", {{2, false}}},
    {u"Pair", {{0, false}, {3, false}}},
    {u"Mixed", {{0, false}, {3, true}}},
};

// The table as a Jet 4 file: its rows on one page, each index a tree of leaves of two entries
// under a root node, keys encoded as Access encodes them.
std::vector<uint8_t> AccessImage() {
    using jet::testing::ColumnSpec;
    using jet::testing::ImageBuilder;
    using jet::testing::IndexEntrySpec;
    using jet::testing::IndexSpec;
    ImageBuilder b;
    const std::vector<ColumnSpec> cols = {{u"K", ColumnType::kLong},
                                          {u"Tag", ColumnType::kText, 20, false},
                                          {u"Name", ColumnType::kText, 40, false},
                                          {u"B", ColumnType::kInteger}};
    std::vector<IndexSpec> specs;
    for (const IndexDef& ix : kIndexes) {
        // The root page is reserved now because the table definition needs its number; the tree
        // itself can be written only once the rows have been encoded.
        IndexSpec spec{ix.name, {}, 0, 0, b.AddPage()};
        // The builder's flag means ascending, the opposite of the flag in IndexField.
        for (const IndexField& f : ix.fields) spec.columns.emplace_back(f.column, !f.descending);
        specs.push_back(spec);
    }
    const uint32_t tdef = b.AddTable(cols, specs, static_cast<uint32_t>(std::size(kRows)));
    const uint32_t data = b.AddDataPage(tdef);
    // The data page is made with the table's page number, so the table has to exist first, and its
    // ownership of the page is recorded afterwards.
    b.OwnPage(tdef, data);
    std::vector<std::vector<Value>> values;
    for (const Row& r : kRows) {
        // The logical values are kept beside the encoded row, in column order, so that
        // IndexField::column can index them when the keys are built. A default Value stands for
        // Null.
        std::vector<Value> v = {r.k ? Value(*r.k) : Value(), std::u16string(r.tag),
                                r.name ? Value(std::u16string(r.name)) : Value(), r.b};
        // Numbers go in as little-endian bytes of their column's width, four for K and two for B;
        // a missing optional is a Null column.
        b.AddRow(
            data,
            b.EncodeRow(cols, {r.k ? std::optional(ImageBuilder::Le(static_cast<uint32_t>(*r.k), 4))
                                   : std::nullopt,
                               b.Text(r.tag), r.name ? std::optional(b.Text(r.name)) : std::nullopt,
                               ImageBuilder::Le(static_cast<uint16_t>(r.b), 2)}));
        values.push_back(std::move(v));
    }
    for (size_t i = 0; i < std::size(kIndexes); ++i) {
        std::vector<jet::KeyColumn> keyColumns;
        for (const IndexField& f : kIndexes[i].fields) {
            // The column types are repeated from cols by position, and any position other than 0
            // or 3 counts as text. An index on a new numeric column needs its own case here. The
            // flag is again ascending.
            keyColumns.push_back({f.column == 0   ? ColumnType::kLong
                                  : f.column == 3 ? ColumnType::kInteger
                                                  : ColumnType::kText,
                                  !f.descending, jet::TextOrder::kJet4General});
        }
        std::vector<IndexEntrySpec> entries;
        // Entries are handed over in physical row order, not key order. An entry points to its
        // record by data page and row number, and the row number is cast to eight bits, so this
        // scheme holds for up to 256 rows on the page.
        for (size_t row = 0; row < values.size(); ++row) {
            std::vector<Value> key;
            for (const IndexField& f : kIndexes[i].fields) key.push_back(values[row][f.column]);
            jet::EncodedKey encoded;
            EXPECT_TRUE(jet::EncodeKey(keyColumns, key, &encoded).ok());
            entries.push_back({encoded.bytes, data, static_cast<uint8_t>(row), 0});
        }
        // With at most two entries in a leaf, the five entries need three leaves or more, so walks
        // and seeks have to cross from leaf to leaf even in this tiny table.
        b.WriteIndexTree(specs[i].rootPage, tdef, entries, 2);
    }
    b.AddCatalogTable(u"Keys", tdef);
    return b.Finish();
}

// The rows must stay in the order of kRows: the tests expect equal keys, such as a and d with K
// 10, to come out in physical order.
MemoryDatabase KeysDatabase(const std::string& name) {
    return MemoryDatabase(name).Table(MemoryTable("Keys")
                                          .Field("K", dbLong)
                                          .Field("Tag", dbText, 10)
                                          .Field("Name", dbText, 20)
                                          .Field("B", dbInteger)
                                          .Index("Up", {{"K"}})
                                          .Index("Down", {{"K", true}})
                                          .Index("ByName", {{"Name"}})
                                          .Index("Pair", {{"K"}, {"B"}})
                                          .Index("Mixed", {{"K"}, {"B", true}})
                                          .Row({10, "a", "smith", 2})
                                          .Row({5, "b", "Jones", 1})
                                          .Row({15, "c", "adams", 3})
                                          .Row({10, "d", "Smyth", 1})
                                          .Row({nullptr, "e", nullptr, 9}));
}

// The process id keeps parallel test runs apart and the suffix keeps the two fixtures apart. The
// fixture that asks for the file removes it in TearDown.
std::filesystem::path WriteKeysFile(const std::string& suffix) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qvx-seek-" + std::to_string(getpid()) + "-" + suffix + ".mdb");
    const std::vector<uint8_t> image = AccessImage();
    // The stream is a temporary, closed at the end of this statement, so the bytes are written out
    // before the engine opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return path;
}

// Runs the TEST_P cases below once per backend. SetUp leaves an open table-type recordset without
// a current index, so a test has to call SetIndex before it can seek.
class SeekTest : public EngineTest, public ::testing::WithParamInterface<Backend> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string name = "C:\\seek.mdb";
        if (GetParam() == Backend::kMemory) {
            Register(KeysDatabase(name));
        } else {
            // The path is set for this backend alone; an empty path_ tells TearDown that there is
            // no file to remove.
            path_ = WriteKeysFile("conformance");
            name = path_.string();
        }
        database_ = Open(name);
        ASSERT_TRUE(database_);
        recordset_ = OpenTable(TableDefNamed(database_.Get(), "Keys").Get());
        ASSERT_TRUE(recordset_);
    }
    void TearDown() override {
        // The recordset goes before its database, and both go before the file is removed and the
        // base fixture is torn down.
        recordset_.Reset();
        database_.Reset();
        if (!path_.empty()) {
            std::filesystem::remove(path_);
        }
        EngineTest::TearDown();
    }

    HRESULT SetIndex(const std::string& name) {
        Text text(name);
        return recordset_->put_Index(text.get());
    }
    HRESULT Seek(const std::string& comparison, std::vector<VARIANT> keys) {
        Text text(comparison);
        // Seek has thirteen key parameters. Those the test does not give are filled in as omitted
        // arguments, so an empty list reaches the engine as a Seek without keys.
        keys.resize(13, Var::Omitted());
        return recordset_->Seek(text.get(), keys[0], keys[1], keys[2], keys[3], keys[4], keys[5],
                                keys[6], keys[7], keys[8], keys[9], keys[10], keys[11], keys[12]);
    }
    // The Tag of the current record, "EOF" at the end, "?" without a record otherwise.
    std::string Tag() {
        VARIANT_BOOL eof = 0;
        EXPECT_EQ(recordset_->get_EOF(&eof), S_OK);
        if (eof) {
            return "EOF";
        }
        Var value;
        // Field 1 is Tag in both backends, whatever index is current.
        ComPtr<Field> field = FieldOf(recordset_.Get(), 1);
        if (field->get_Value(&value) != S_OK || value->vt != VT_BSTR) {
            return "?";
        }
        // The BSTR carries ANSI bytes, so its length is taken in bytes; SysStringLen would count
        // two-byte units and give half of it.
        return std::string(reinterpret_cast<const char*>(value->bstrVal),
                           SysStringByteLen(value->bstrVal));
    }
    // Joins the tags from the current record to the end and leaves the recordset at EOF. It does
    // not go back to the start, so after a Seek it shows just what follows the record found.
    std::string Walk() {
        std::string tags;
        while (true) {
            const std::string tag = Tag();
            if (tag == "EOF") {
                return tags;
            }
            tags += tag;
            EXPECT_EQ(recordset_->MoveNext(), S_OK);
        }
    }
    bool NoMatch() {
        VARIANT_BOOL noMatch = 0;
        EXPECT_EQ(recordset_->get_NoMatch(&noMatch), S_OK);
        return noMatch != VARIANT_FALSE;
    }

    std::filesystem::path path_;
    ComPtr<::Database> database_;
    ComPtr<Recordset> recordset_;
};

INSTANTIATE_TEST_SUITE_P(Backends, SeekTest,
                         ::testing::Values(Backend::kMemory, Backend::kStoredIndexes),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::kMemory ? "Memory" : "StoredIndexes";
                         });

TEST_P(SeekTest, TheIndexOrdersTheWalkAndItsFirstRecordBecomesCurrent) {
    EXPECT_EQ(Walk(), "abcde");  // physical order without an index
    struct Case {
        const char* index;
        const char* order;
    } cases[] = {
        {"Up", "ebadc"},      // nulls first; equal keys keep their physical order
        {"down", "cadbe"},    // names without regard to case
        {"ByName", "ecbad"},  // text without regard to case
        {"Pair", "ebdac"},   {"Mixed", "ebadc"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetIndex(c.index), S_OK) << c.index;
        // The walk before this one ended at EOF. Setting the index makes its first record current
        // again, which is why no MoveFirst is needed.
        EXPECT_EQ(Walk(), c.order) << c.index;
    }
    BSTR name = nullptr;
    ASSERT_EQ(recordset_->get_Index(&name), S_OK);
    EXPECT_EQ(Take(name), "Mixed");
}

TEST_P(SeekTest, UnknownIndexesAndBadSeeksAreRefused) {
    EXPECT_EQ(SetIndex("Nope"), kDaoError(3800));
    EXPECT_EQ(SetIndex(""), kDaoError(3800));
    // The refused SetIndex calls above left no index current, so this Seek fails before its
    // operator or key matters.
    EXPECT_EQ(Seek("=", {Var::I4(10)}), kDaoError(3019));
    ASSERT_EQ(SetIndex("Up"), S_OK);
    EXPECT_EQ(Seek("==", {Var::I4(10)}), kDaoError(3001));
    EXPECT_EQ(Seek("=", {}), kDaoError(3001));
    EXPECT_EQ(Seek("=", {Var::I4(10), Var::I4(1)}), kDaoError(3001));  // Up has one field
    Text word("ten");
    // The text cannot be converted to the Long that K holds, which is a different error from a
    // wrong operator or a wrong number of keys.
    EXPECT_EQ(Seek("=", {Var::Str(word)}), kDaoError(3464));
    // The Errors collection holds the last failure alone; the errors of the calls before it are
    // not piled up in it.
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3464});

    // Seek needs a table-type recordset, so a snapshot of the same table refuses it.
    ComPtr<Recordset> snapshot =
        OpenTable(TableDefNamed(database_.Get(), "Keys").Get(), dbOpenSnapshot);
    Text equal("=");
    VARIANT o = Var::Omitted();
    EXPECT_EQ(snapshot->Seek(equal.get(), Var::I4(1), o, o, o, o, o, o, o, o, o, o, o, o),
              kDaoError(3251));
}

TEST_P(SeekTest, AscendingIndexFindsByValue) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    // Up runs e (Null), b (5), a (10), d (10), c (15). For "<=" 12 the nearest value is 10, held
    // by a and d, and the first of the two is found, as with ">=" and "=". For "<" 5 just the Null
    // record lies lower, and it does not count as a match. Blanks around the operator are
    // accepted.
    struct Case {
        const char* comparison;
        double key;
        const char* found;  // Tag, or "" for no match
    } cases[] = {
        {"=", 10, "a"}, {">=", 10, "a"}, {">=", 11, "c"},  {">", 10, "c"},
        {">", 15, ""},  {"<=", 10, "a"}, {"<=", 12, "a"},  {"<", 10, "b"},
        {"<", 5, ""},   {"=", 11, ""},   {" >= ", 4, "b"},
    };
    for (const Case& c : cases) {
        // A Double key finds Long values: keys compare by value.
        ASSERT_EQ(Seek(c.comparison, {Var::R8(c.key)}), S_OK) << c.comparison << c.key;
        const bool found = *c.found != '\0';
        EXPECT_EQ(NoMatch(), !found) << c.comparison << c.key;
        // After a Seek without a match the recordset reports EOF, so a reader that does not look
        // at NoMatch gets no stale record.
        EXPECT_EQ(Tag(), found ? c.found : "EOF") << c.comparison << c.key;
    }
    // After a seek, reading goes on in the index's order.
    ASSERT_EQ(Seek(">=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Walk(), "adc");
}

TEST_P(SeekTest, DescendingIndexSeeksWithLessThanFromItsStart) {
    ASSERT_EQ(SetIndex("Down"), S_OK);
    // Down runs c (15), a (10), d (10), b (5), e (Null). The operators still compare values, not
    // positions: "<=" 12 passes over c and stops at a, so the read goes on as a, d, b, e. Equal
    // keys again yield the first of them in index order.
    struct Case {
        const char* comparison;
        long key;
        const char* walk;  // what a read from the record found delivers; "" for no match
    } cases[] = {
        {"<=", 10, "adbe"},
        {"<=", 12, "adbe"},
        {"<", 10, "be"},
        {">=", 10, "adbe"},
        {"=", 10, "adbe"},
        {">", 15, ""},
        // A null key value is below every value, but no comparison with a value holds for it.
        {"<=", 4, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Seek(c.comparison, {Var::I4(c.key)}), S_OK);
        EXPECT_EQ(NoMatch(), *c.walk == '\0') << c.comparison << c.key;
        // On a match this reads from the record found to the end, the Null record included;
        // without one the recordset is at EOF and the walk is empty.
        EXPECT_EQ(Walk(), c.walk) << c.comparison << c.key;
    }
}

TEST_P(SeekTest, PartialKeysAndTextKeys) {
    ASSERT_EQ(SetIndex("Pair"), S_OK);
    ASSERT_EQ(Seek(">=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Tag(), "d");  // (10, 1) comes before (10, 2)
    ASSERT_EQ(Seek("=", {Var::I4(10), Var::I2(2)}), S_OK);
    EXPECT_EQ(Tag(), "a");
    // A key that gives K alone matches the whole group with K 10. Here too "<=" lands on the first
    // record of the group, not on its last.
    ASSERT_EQ(Seek("<=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Tag(), "d");

    ASSERT_EQ(SetIndex("Mixed"), S_OK);
    ASSERT_EQ(Seek("=", {Var::I4(10), Var::I2(1)}), S_OK);
    EXPECT_EQ(Tag(), "d");
    // B is stored descending in Mixed but compared by value: (10, 2) is greater than (10, 1), so a
    // satisfies ">" although it comes before d in the walk.
    ASSERT_EQ(Seek(">", {Var::I4(10), Var::I2(1)}), S_OK);
    EXPECT_EQ(Tag(), "a");

    ASSERT_EQ(SetIndex("ByName"), S_OK);
    Text smith("SMITH");
    ASSERT_EQ(Seek("=", {Var::Str(smith)}), S_OK);
    EXPECT_EQ(Tag(), "a");
    // A key that is a prefix sorts below the longer texts, so ">=" with Sm takes in both smith and
    // Smyth.
    Text sm("Sm");
    ASSERT_EQ(Seek(">=", {Var::Str(sm)}), S_OK);
    EXPECT_EQ(Walk(), "ad");
}

TEST_P(SeekTest, AfterNoMatchTheDriversMoveLastThenMoveNextEndsTheRead) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    ASSERT_EQ(Seek(">=", {Var::I4(100)}), S_OK);
    ASSERT_TRUE(NoMatch());
    // The starting value is neither of the expected results, so a call that succeeds without
    // writing its output is caught.
    VARIANT_BOOL bof = -1;
    ASSERT_EQ(recordset_->get_BOF(&bof), S_OK);
    EXPECT_EQ(bof, VARIANT_FALSE);
    // The failed Seek must leave the recordset usable: MoveLast finds a real record, and one step
    // on from it is EOF.
    ASSERT_EQ(recordset_->MoveLast(), S_OK);
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    EXPECT_EQ(Tag(), "EOF");
    // A later seek that finds its record clears NoMatch.
    ASSERT_EQ(Seek("=", {Var::I4(5)}), S_OK);
    EXPECT_FALSE(NoMatch());
    EXPECT_EQ(Tag(), "b");
}

TEST_P(SeekTest, BookmarksSurviveAChangeOfIndex) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    ASSERT_EQ(Seek("=", {Var::I4(15)}), S_OK);
    // The caller receives the array and owns it, and put_Bookmark below does not take it over, so
    // it is destroyed at the end of the test.
    SAFEARRAY* bookmark = nullptr;
    ASSERT_EQ(recordset_->get_Bookmark(&bookmark), S_OK);
    ASSERT_EQ(SetIndex("Down"), S_OK);
    EXPECT_EQ(Tag(), "c");  // the first record in the new order
    // c is the first record of Down, so the bookmark would prove nothing from there. Moving to e
    // first makes put_Bookmark do the work.
    ASSERT_EQ(recordset_->MoveLast(), S_OK);
    ASSERT_EQ(recordset_->put_Bookmark(&bookmark), S_OK);
    EXPECT_EQ(Tag(), "c");
    // In Up the record after c is EOF, while in Down it is a. The step shows that the bookmark
    // brings back the record and not the order it was taken in.
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    EXPECT_EQ(Tag(), "a");  // next in the descending order
    SafeArrayDestroy(bookmark);
}

// Over a grid of keys (nulls, values between and beyond the stored ones, partial keys) the two
// backends find the same records for every index and comparison, and walk on from them alike.
class SeekAgreementTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Register(KeysDatabase("C:\\seek.mdb"));
        path_ = WriteKeysFile("agreement");
        // The order matters: element 0 of both vectors is the memory backend and element 1 is the
        // file, and the test addresses them by these positions.
        for (const std::string& name : {std::string("C:\\seek.mdb"), path_.string()}) {
            databases_.push_back(Open(name));
            ASSERT_TRUE(databases_.back());
            recordsets_.push_back(OpenTable(TableDefNamed(databases_.back().Get(), "Keys").Get()));
            ASSERT_TRUE(recordsets_.back());
        }
    }
    void TearDown() override {
        // Recordsets are released before the databases they came from, and the file is removed
        // once nothing holds it open.
        recordsets_.clear();
        databases_.clear();
        std::filesystem::remove(path_);
        EngineTest::TearDown();
    }

    // Unlike the helper in SeekTest this one also tells BOF, since the agreement test steps
    // backwards. EOF is named when both flags are set.
    std::string Tag(Recordset* r) {
        VARIANT_BOOL bof = 0, eof = 0;
        EXPECT_EQ(r->get_BOF(&bof), S_OK);
        EXPECT_EQ(r->get_EOF(&eof), S_OK);
        if (eof || bof) {
            return eof ? "EOF" : "BOF";
        }
        Var value;
        ComPtr<Field> field = FieldOf(r, 1);
        if (field->get_Value(&value) != S_OK || value->vt != VT_BSTR) {
            return "?";
        }
        return std::string(reinterpret_cast<const char*>(value->bstrVal),
                           SysStringByteLen(value->bstrVal));
    }
    // The seek's record, the next two after it, and the one before it.
    std::string Outcome(Recordset* r, const std::string& comparison, std::vector<VARIANT> keys) {
        // The copy is padded once and then used for both seeks below, since SeekWith reads
        // thirteen elements without checking.
        keys.resize(13, Var::Omitted());
        const HRESULT hr = SeekWith(r, comparison, keys);
        // The code goes into the text, so two backends that refuse a key agree only if they refuse
        // it with the same error.
        if (hr != S_OK) {
            return "error " + std::to_string(hr);
        }
        VARIANT_BOOL noMatch = 0;
        EXPECT_EQ(r->get_NoMatch(&noMatch), S_OK);
        if (noMatch) {
            return "none";
        }
        // On Up, "=" 10 gives "a d c / b": the record found, the two after it, then the one before
        // it. A find on the last record gives "c EOF / d", because the loop does not move past
        // EOF.
        std::string out = Tag(r);
        for (int i = 0; i < 2 && Tag(r) != "EOF"; ++i) {
            EXPECT_EQ(r->MoveNext(), S_OK);
            out += " " + Tag(r);
        }
        // Back onto the record found, for the step back from it.
        EXPECT_EQ(SeekWith(r, comparison, keys), S_OK);
        EXPECT_EQ(r->MovePrevious(), S_OK);
        return out + " / " + Tag(r);
    }
    static HRESULT SeekWith(Recordset* r, const std::string& comparison,
                            std::vector<VARIANT>& keys) {
        Text text(comparison);
        return r->Seek(text.get(), keys[0], keys[1], keys[2], keys[3], keys[4], keys[5], keys[6],
                       keys[7], keys[8], keys[9], keys[10], keys[11], keys[12]);
    }

    std::filesystem::path path_;
    std::vector<ComPtr<::Database>> databases_;
    std::vector<ComPtr<Recordset>> recordsets_;
};

TEST_F(SeekAgreementTest, BothBackendsFindTheSameRecords) {
    // A Null key is a value to search for, unlike the omitted argument that pads the list.
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    Text a("a"), adams("ADAMS"), jones("jones"), m("m"), smith("Smith"), smz("smz"), zz("zz");
    // Besides the stored 5, 10 and 15, the grid has values between them (7.5, 12), just outside
    // them (4, 16), and far beyond the range of a Long (1e12 either way), which a Double key can
    // still ask for.
    const std::vector<std::vector<VARIANT>> numberKeys = {
        {null},        {Var::I4(4)},  {Var::I4(5)},  {Var::R8(7.5)},   {Var::I4(10)},
        {Var::R8(12)}, {Var::I4(15)}, {Var::I4(16)}, {Var::R8(-1e12)}, {Var::R8(1e12)},
    };
    // The pairs hit stored keys, fall between two of them (B 1.5 between 1 and 2), put Null in
    // either place, and lie beyond the last key (15, 4). The single values at the end leave B out.
    const std::vector<std::vector<VARIANT>> pairKeys = {
        {Var::I4(10), Var::I2(1)},
        {Var::I4(10), Var::I2(2)},
        {Var::I4(10), Var::R8(1.5)},
        {Var::I4(10), null},
        {null, Var::I2(9)},
        {Var::I4(5), Var::I2(0)},
        {Var::I4(15), Var::I2(4)},
        {null, null},
        {Var::I4(10)},
        {Var::I4(7)},
    };
    const std::vector<std::vector<VARIANT>> nameKeys = {
        {null},        {Var::Str(a)},     {Var::Str(adams)}, {Var::Str(jones)},
        {Var::Str(m)}, {Var::Str(smith)}, {Var::Str(smz)},   {Var::Str(zz)},
    };
    const struct {
        const char* index;
        const std::vector<std::vector<VARIANT>>* keys;
    } cases[] = {
        {"Up", &numberKeys}, {"Down", &numberKeys}, {"ByName", &nameKeys},
        {"Pair", &pairKeys}, {"Mixed", &pairKeys},
    };
    size_t compared = 0;
    for (const auto& c : cases) {
        Text index(c.index);
        for (const ComPtr<Recordset>& r : recordsets_) {
            ASSERT_EQ(r->put_Index(index.get()), S_OK) << c.index;
        }
        for (const char* comparison : {"=", ">=", ">", "<=", "<"}) {
            for (const std::vector<VARIANT>& key : *c.keys) {
                const std::string memory = Outcome(recordsets_[0].Get(), comparison, key);
                const std::string stored = Outcome(recordsets_[1].Get(), comparison, key);
                // The number printed is the running count over the whole test, not a position in
                // the key grid of this index.
                EXPECT_EQ(stored, memory) << c.index << " " << comparison << " key " << compared;
                ++compared;
            }
        }
        // And the walks both ways.
        for (const ComPtr<Recordset>& r : recordsets_) {
            ASSERT_EQ(r->MoveLast(), S_OK);
        }
        // Six looks cover the five records and the BOF before them. The guard keeps a recordset
        // that has reached BOF from being moved further back.
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Tag(recordsets_[1].Get()), Tag(recordsets_[0].Get()))
                << c.index << " back " << i;
            for (const ComPtr<Recordset>& r : recordsets_) {
                if (Tag(r.Get()) != "BOF") {
                    EXPECT_EQ(r->MovePrevious(), S_OK);
                }
            }
        }
    }
    // Guards against loops that silently compare nothing: 5 comparisons times (2 x 10 + 8 + 2 x
    // 10) keys make 240 outcomes.
    EXPECT_EQ(compared, 5u * (2 * numberKeys.size() + nameKeys.size() + 2 * pairKeys.size()));
}

}  // namespace
}  // namespace qvx::enginetest
