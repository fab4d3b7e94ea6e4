// Round trips: files the writer makes, read back by our reader and by the
// mdbtools commands, value by value.
#include "mdb_writer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "jet/format/header.h"
#include "sample_database.h"
#include "writer_test_support.h"

namespace qvx::mdbwriter {
namespace {

using namespace testing;
using jet::format::ColumnType;
using T = ColumnType;

std::u16string U(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

qvx::Guid MakeGuid() {
    qvx::Guid g;
    for (size_t i = 0; i < 16; ++i) g.bytes[i] = static_cast<uint8_t>(0x10 + i * 7);
    return g;
}

TableDefinition AllTypes() {
    return {u"AllTypes",
            {{u"b", T::kBoolean},
             {u"y", T::kByte},
             {u"i", T::kInteger},
             {u"l", T::kLong},
             {u"c", T::kCurrency},
             {u"s", T::kSingle},
             {u"d", T::kDouble},
             {u"t", T::kDateTime},
             {u"x", T::kText, 255},
             {u"m", T::kMemo},
             {u"o", T::kOle},
             {u"g", T::kGuid},
             {u"n", T::kBinary, 255}},
            {}};
}

TEST(WriterRoundTrip, EveryTypeAtItsLimitsAndNull) {
    TempDir dir;
    const std::string path = dir.File("types.mdb");
    const std::u16string longText(255, u'\u00e9');  // 255 characters, compressed form
    std::u16string wide = u"\u20ac\u65e5\u672c";    // needs two bytes a character
    const Rows rows = {
        {true, uint8_t{255}, int16_t{-32768}, int32_t{INT32_MIN}, qvx::Currency{INT64_MIN}, 0.1f,
         0.1, qvx::Date{36526.25}, longText, u"memo", qvx::Binary{{1, 2, 3}}, MakeGuid(),
         qvx::Binary{{0x41, 0x42}}},
        {false, uint8_t{0}, int16_t{32767}, int32_t{INT32_MAX}, qvx::Currency{INT64_MAX}, FLT_MAX,
         DBL_MAX, qvx::Date{73050.75}, wide, std::u16string(u"\ufeffmarker"),
         qvx::Binary{std::vector<uint8_t>(64, 0xEE)}, qvx::Guid{}, qvx::Binary{{0xFF}}},
        {false, uint8_t{7}, int16_t{0}, int32_t{0}, qvx::Currency{0}, -FLT_MIN, -DBL_MIN,
         qvx::Date{45000.0 + 12345.0 / 86400}, std::u16string(u""), std::u16string(u""),
         qvx::Binary{}, MakeGuid(), qvx::Binary{std::vector<uint8_t>(255, 0x7F)}},
        {Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{},
         Value{}, Value{}, Value{}},
    };
    ASSERT_TRUE(WriteTable(path, AllTypes(), rows).ok());
    ExpectRoundTrip(dir, path, AllTypes(), rows);
}

TEST(WriterRoundTrip, ValuesMdbtoolsPrintsWrongStillReadBackExactly) {
    // Dates before 1900, text outside the BMP and binary with zero bytes:
    // mdbtools prints them wrong, so only our reader is compared.
    TempDir dir;
    const std::string path = dir.File("odd.mdb");
    const TableDefinition def{
        u"Odd", {{u"t", T::kDateTime}, {u"x", T::kText, 10}, {u"n", T::kBinary, 8}}, {}};
    const Rows rows = {{qvx::Date{-1.25}, std::u16string(u"\U0001F600"), qvx::Binary{{0, 1, 0}}},
                       {qvx::Date{2958465.99998843}, std::u16string(u"x"), qvx::Binary{{1, 0}}},
                       {qvx::Date{-657434.0}, std::u16string(u"a\U0001F600b"), qvx::Binary{{0}}}};
    ASSERT_TRUE(WriteTable(path, def, rows).ok());
    ExpectRoundTrip(dir, path, def, rows, false);
}

TEST(WriterRoundTrip, EmptyTable) {
    TempDir dir;
    const std::string path = dir.File("empty.mdb");
    ASSERT_TRUE(WriteTable(path, AllTypes(), {}).ok());
    ExpectRoundTrip(dir, path, AllTypes(), {});
    if (!MdbTools::Available())
        return;
    EXPECT_EQ(MdbTools::Run(dir, "mdb-count " + Quote(path) + " AllTypes"), "0\n");
    EXPECT_EQ(MdbTools::Run(dir, "mdb-export " + Quote(path) + " AllTypes"),
              "b,y,i,l,c,s,d,t,x,m,o,g,n\n");
}

TEST(WriterRoundTrip, ManyDataPagesWithReferenceUsageMap) {
    // About 1500 pages: more than an inline usage map covers.
    TempDir dir;
    const std::string path = dir.File("many.mdb");
    const TableDefinition def{
        u"Many", {{u"Id", T::kLong}, {u"Name", T::kText, 255}, {u"Flag", T::kBoolean}}, {}};
    Rows rows;
    for (int32_t i = 0; i < 30000; ++i) {
        std::u16string name = U("row " + std::to_string(i) + " ");
        name.append(static_cast<size_t>(150 + i % 50), static_cast<char16_t>(u'a' + i % 26));
        rows.push_back({i, i % 11 == 0 ? Value{} : Value{name}, i % 3 == 0});
    }
    ASSERT_TRUE(WriteTable(path, def, rows).ok());
    EXPECT_GT(std::filesystem::file_size(path), 1000u * 4096);
    ExpectRoundTrip(dir, path, def, rows);
    if (MdbTools::Available()) {
        EXPECT_EQ(MdbTools::Run(dir, "mdb-count " + Quote(path) + " Many"), "30000\n");
    }
}

TEST(WriterRoundTrip, LongValuesInlineOnePageAndChains) {
    TempDir dir;
    const std::string path = dir.File("long.mdb");
    const TableDefinition def{u"Long", {{u"Id", T::kLong}, {u"M", T::kMemo}, {u"O", T::kOle}}, {}};
    // Lengths around each boundary: inline up to 64 bytes, one long value
    // page up to a page's room (4080 bytes), then chains.
    const size_t lengths[] = {1, 64, 65, 2000, 4080, 4081, 8153, 100000, 1 << 20};
    Rows rows;
    int32_t id = 0;
    for (size_t n : lengths) {
        std::vector<uint8_t> ole(n);
        for (size_t k = 0; k < n; ++k) ole[k] = static_cast<uint8_t>(1 + (k * 31 + n) % 255);
        // Memo text: narrow (compressed up to 1024 characters) and wide.
        std::u16string narrow(n, u'q'), wide(n / 2 + 1, u'\u0416');
        for (size_t k = 0; k < narrow.size(); k += 97)
            narrow[k] = static_cast<char16_t>(u'A' + k % 26);
        rows.push_back({id++, narrow, qvx::Binary{ole}});
        rows.push_back({id++, wide, Value{}});
    }
    ASSERT_TRUE(WriteTable(path, def, rows).ok());
    ExpectRoundTrip(dir, path, def, rows);
}

TEST(WriterRoundTrip, SchemaThroughMdbtools) {
    QVX_REQUIRE_MDBTOOLS();
    TempDir dir;
    const std::string path = dir.File("schema.mdb");
    TableDefinition def{u"People",
                        {{u"Id", T::kLong, 0, true},
                         {u"Name", T::kText, 80, true},
                         {u"Born", T::kDateTime},
                         {u"Photo", T::kOle},
                         {u"Key", T::kGuid},
                         {u"Raw", T::kBinary, 16}},
                        {{u"PrimaryKey", {{u"Id"}}, true},
                         {u"ByName", {{u"Name"}, {u"Born", true}}, false, true},
                         {u"ByBorn", {{u"Born", true}}, false, false, true}}};
    ASSERT_TRUE(WriteTable(path, def, {}).ok());
    EXPECT_EQ(MdbTools::Run(dir, "mdb-ver " + Quote(path)), "JET4\n");
    EXPECT_EQ(MdbTools::Run(dir, "mdb-tables -1 " + Quote(path)), "People\n");
    EXPECT_EQ(MdbTools::Run(dir, "mdb-tables -1 -S " + Quote(path)),
              "MSysObjects\nMSysACEs\nMSysQueries\nMSysRelationships\nPeople\n");
    const std::string schema = MdbTools::Run(dir, "mdb-schema " + Quote(path));
    for (const char* line : {"[Id]\t\t\tLong Integer NOT NULL", "[Name]\t\t\tText (80) NOT NULL",
                             "[Born]\t\t\tDateTime,", "[Photo]\t\t\tOLE",
                             "[Key]\t\t\tReplication ID", "[Raw]\t\t\tBinary\n"})
        EXPECT_NE(schema.find(line), std::string::npos) << line << "\n" << schema;
    const std::string pg =
        MdbTools::Run(dir, "mdb-schema --indexes --no-relations " + Quote(path) + " postgres");
    for (const char* line :
         {"ALTER TABLE \"people\" ADD CONSTRAINT \"people_pkey\" PRIMARY KEY (\"id\");",
          "CREATE UNIQUE INDEX \"people_byname_idx\" ON \"people\" (\"name\", \"born\" DESC);",
          "CREATE INDEX \"people_byborn_idx\" ON \"people\" (\"born\" DESC);"})
        EXPECT_NE(pg.find(line), std::string::npos) << line << "\n" << pg;
    EXPECT_NE(MdbTools::Run(dir, "mdb-prop " + Quote(path) + " People")
                  .find("name: Name\n\tRequired: yes"),
              std::string::npos);
}

TEST(WriterRoundTrip, IndexDefinitionsThroughOurReader) {
    TempDir dir;
    const std::string path = dir.File("idx.mdb");
    TableDefinition def{u"T",
                        {{u"A", T::kLong, 0, true}, {u"B", T::kText, 10}, {u"C", T::kDouble}},
                        {{u"PrimaryKey", {{u"A"}}, true},
                         {u"BC", {{u"B"}, {u"C", true}}, false, true, true},
                         {u"C", {{u"C"}}}}};
    ASSERT_TRUE(WriteTable(path, def, {{int32_t{1}, std::u16string(u"x"), 2.0}}).ok());
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::shared_ptr<jet::Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    const auto& ix = t->schema().indexes;
    ASSERT_EQ(ix.size(), 3u);
    EXPECT_EQ(ix[0].name, u"PrimaryKey");
    EXPECT_TRUE(ix[0].primary && ix[0].unique && ix[0].required);
    ASSERT_EQ(ix[1].columns.size(), 2u);
    EXPECT_EQ(ix[1].columns[0].column, 1u);
    EXPECT_TRUE(ix[1].columns[0].ascending);
    EXPECT_EQ(ix[1].columns[1].column, 2u);
    EXPECT_FALSE(ix[1].columns[1].ascending);
    EXPECT_TRUE(ix[1].unique && ix[1].ignoreNulls && !ix[1].primary);
    EXPECT_FALSE(ix[2].unique || ix[2].primary);
    EXPECT_TRUE(t->schema().columns[0].required);
    EXPECT_FALSE(t->schema().columns[1].required);
}

// Every index the writer defines is a tree our reader walks in key order, one entry per row
// (but the all-null ones an ignore-nulls index leaves out), and in which every row's key
// finds that row's run of equals: numeric, date, text (accents and an apostrophe among it)
// and Boolean keys, descending and multi-column ones, over enough rows for node levels.
TEST(WriterRoundTrip, IndexTreesOurReaderWalksAndSearches) {
    TempDir dir;
    const std::string path = dir.File("trees.mdb");
    TableDefinition def{u"T",
                        {{u"Id", T::kLong, 0, true},
                         {u"Name", T::kText, 30},
                         {u"Amount", T::kCurrency},
                         {u"Seen", T::kDateTime},
                         {u"Flag", T::kBoolean}},
                        {{u"PrimaryKey", {{u"Id"}}, true},
                         {u"ByName", {{u"Name"}}, false, false, true},
                         {u"NameSeenDesc", {{u"Name", true}, {u"Seen", true}}},
                         {u"ByAmount", {{u"Amount"}}},
                         {u"FlagId", {{u"Flag"}, {u"Id", true}}},
                         {u"Empty", {{u"Seen"}}}}};
    const char16_t* names[] = {u"O'Brien", u"\u00c9lise", u"adams", u"Zo\u00eb", u"smith 7"};
    Rows rows;
    const int32_t count = 70000;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = (i * 7919) % count;  // physical order differs from every index's
        rows.push_back({id,
                        id % 11 == 0 ? Value{} : Value(std::u16string(names[id % 5]) +
                                                       std::u16string(1, u'a' + id % 26)),
                        Currency{(id % 1000) * 125 - 50000}, Date{40000.0 + (id % 500) / 7.0},
                        id % 3 == 0});
    }
    ASSERT_TRUE(WriteTable(path, def, rows).ok());
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::shared_ptr<jet::Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    for (size_t i = 0; i < t->schema().indexes.size(); ++i) {
        const jet::IndexInfo& ix = t->schema().indexes[i];
        SCOPED_TRACE(Utf8(ix.name));
        ASSERT_TRUE(t->HasIndexTree(i));
        std::unique_ptr<jet::IndexCursor> walk, seek;
        ASSERT_TRUE(t->OpenIndex(i, &walk).ok());
        ASSERT_TRUE(t->OpenIndex(i, &seek).ok());
        size_t entries = 0, runs = 0;
        std::vector<uint8_t> previous;
        bool on = false;
        for (;;) {
            ASSERT_TRUE(walk->Next(&on).ok());
            if (!on)
                break;
            ++entries;
            EXPECT_LE(previous, walk->key());
            if (entries > 1 && previous == walk->key())
                continue;
            previous = walk->key();
            // A seek for a sample of the runs' keys finds the run's first entry.
            if (runs++ % 97 != 0)
                continue;
            std::vector<Value> key;
            for (const jet::IndexColumnInfo& c : ix.columns) {
                key.emplace_back();
                ASSERT_TRUE(walk->Read(c.column, &key.back()).ok());
            }
            bool found = false, equal = false;
            ASSERT_TRUE(seek->SeekKey(key, false, &found).ok());
            ASSERT_TRUE(found);
            EXPECT_EQ(seek->bookmark(), walk->bookmark());
            ASSERT_TRUE(seek->Matches(key, &equal).ok());
            EXPECT_TRUE(equal);
        }
        const size_t nulls = static_cast<size_t>((count + 10) / 11);
        EXPECT_EQ(entries, ix.ignoreNulls ? count - nulls : static_cast<size_t>(count));
    }
}

TEST(WriterRoundTrip, SavedQueries) {
    TempDir dir;
    const std::string path = dir.File("q.mdb");
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Create(path, {}, &w).ok());
    TableHandle h = 0;
    ASSERT_TRUE(w->AddTable({u"T", {{u"A", T::kLong}, {u"B", T::kText, 20}}, {}}, &h).ok());
    QueryDefinition all;
    all.name = u"All";
    all.tables = {u"T"};
    ASSERT_TRUE(w->AddQuery(all).ok());
    QueryDefinition some;
    some.name = u"Some";
    some.tables = {u"T"};
    some.columns = {{u"T.A", u"Key"}, {u"T.B", u""}};
    some.where = u"T.A > 3";
    some.orderBy = {{u"T.B", false}, {u"T.A", true}};
    some.distinct = true;
    ASSERT_TRUE(w->AddQuery(some).ok());
    QueryDefinition clash = all;
    clash.name = u"t";
    EXPECT_FALSE(w->AddQuery(clash).ok());  // a table's name
    ASSERT_TRUE(w->Finish().ok());

    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    ASSERT_EQ(db->catalog().queries.size(), 2u);
    EXPECT_EQ(db->catalog().queries[1].name, u"Some");
    Rows rows;
    ASSERT_TRUE(ReadRows(path, u"MSysQueries", &rows).ok());
    // Attribute, Expression, Flag, Name1 of each row of "Some", in order.
    std::vector<std::string> someRows;
    auto text = [](const Value& v) {
        return std::holds_alternative<std::u16string>(v) ? Utf8(std::get<std::u16string>(v))
                                                         : std::string("-");
    };
    for (const auto& r : rows)
        if (std::get<int32_t>(r[6]) == db->catalog().queries[1].objectId)
            someRows.push_back(std::to_string(std::get<uint8_t>(r[0])) + " " + text(r[1]) + " " +
                           std::to_string(std::get<int16_t>(r[2])) + " " + text(r[4]));
    EXPECT_EQ(someRows,
              (std::vector<std::string>{"0 - 0 -", "1 - 1 -", "3 - 2 -", "5 - 0 T", "6 T.A 0 Key", "6 T.B 0 -",
                                        "8 T.A > 3 0 -", "11 T.B 0 -", "11 T.A 0 D", "255 - 0 -"}));

    if (!MdbTools::Available())
        return;
    EXPECT_EQ(MdbTools::Run(dir, "mdb-queries -1 " + Quote(path)), "All\nSome\n");
    // mdbtools prints SELECT * (a flag, as Access stores it) as nothing, and
    // leaves out column aliases and every ORDER BY item after the first; the
    // rows themselves are checked through our reader above.
    EXPECT_EQ(MdbTools::Run(dir, "mdb-queries " + Quote(path) + " All"), "SELECT  FROM [T] \n");
    EXPECT_EQ(MdbTools::Run(dir, "mdb-queries " + Quote(path) + " Some"),
              "SELECT DISTINCT T.A,T.B FROM [T] WHERE T.A > 3 ORDER BY T.B\n");
}

TEST(WriterRoundTrip, DatabasePassword) {
    TempDir dir;
    const std::string path = dir.File("pwd.mdb");
    DatabaseOptions options;
    options.password = u"S3cret\u00e9";
    options.creationDate = 44123.75;
    const TableDefinition def{u"T", {{u"A", T::kLong}}, {}};
    ASSERT_TRUE(WriteTable(path, def, {{int32_t{5}}}, options).ok());
    Rows rows;
    EXPECT_EQ(ReadRows(path, u"T", &rows).number(), qvx::kErrPasswordInvalid);
    EXPECT_EQ(ReadRows(path, u"T", &rows, u"s3cret\u00e9").number(), qvx::kErrPasswordInvalid);
    ASSERT_TRUE(ReadRows(path, u"T", &rows, options.password).ok());
    ASSERT_EQ(rows.size(), 1u);
    // The stored form: masked with the creation date and the header mask.
    std::unique_ptr<jet::Database> db;
    jet::OpenOptions o;
    o.password = options.password;
    ASSERT_TRUE(jet::Database::Open(path, o, &db).ok());
    EXPECT_EQ(db->header().creationDate, 44123.75);
    if (MdbTools::Available()) {
        EXPECT_EQ(MdbTools::Run(dir, "mdb-ver " + Quote(path)), "JET4\n");
        EXPECT_EQ(MdbTools::Run(dir, "mdb-export " + Quote(path) + " T"), "A\n5\n");
    }
    DatabaseOptions tooLong;
    tooLong.password = std::u16string(21, u'x');
    std::unique_ptr<Writer> w;
    EXPECT_FALSE(Writer::Create(dir.File("x.mdb"), tooLong, &w).ok());
}

// Encrypted ACE files of every scheme with parameters other than Access's defaults: text, memo
// and OLE values over many pages read back exactly with the password, and never without it.
TEST(WriterRoundTrip, EncryptedAceFilesOfEveryScheme) {
    using jet::format::Chaining;
    using jet::format::HashAlgorithm;
    using jet::format::OfficeScheme;
    struct Case {
        const char* name;
        jet::format::Version version;
        jet::format::OfficeEncryptionParams params;
    } cases[] = {
        {"rc4-56", jet::format::Version::kAce12, {OfficeScheme::kRc4CryptoApi, 56}},
        {"standard-192", jet::format::Version::kAce14, {OfficeScheme::kStandard, 192}},
        {"agile-sha384", jet::format::Version::kAce16,
         {OfficeScheme::kAgile, 128, HashAlgorithm::kSha384, 2500}},
        {"agile-md5-cfb", jet::format::Version::kAce17,
         {OfficeScheme::kAgile, 256, HashAlgorithm::kMd5, 1, Chaining::kCfb8, false}},
    };
    const TableDefinition def{u"Items",
                              {{u"Id", T::kLong}, {u"Name", T::kText, 80}, {u"Note", T::kMemo},
                               {u"Blob", T::kOle}},
                              {{u"PrimaryKey", {{u"Id"}}, true}}};
    Rows rows;
    for (int32_t i = 0; i < 1500; ++i) {
        std::vector<uint8_t> blob(static_cast<size_t>(i % 7 == 0 ? 5000 : i % 300));
        for (size_t k = 0; k < blob.size(); ++k) blob[k] = static_cast<uint8_t>(k * 13 + i);
        rows.push_back({i, u"name \u0416 " + U(std::to_string(i)),
                        std::u16string(static_cast<size_t>(i % 11 == 0 ? 3000 : i % 90), u'm'),
                        qvx::Binary{blob}});
    }
    const std::u16string password = u"p\u00e4ss " + std::u16string(40, u'w');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("enc.accdb");
        DatabaseOptions options;
        options.version = c.version;
        options.password = password;
        options.encryption = c.params;
        ASSERT_TRUE(WriteTable(path, def, rows, options).ok());
        Rows back;
        ASSERT_TRUE(ReadRows(path, u"Items", &back, password).ok());
        EXPECT_EQ(back, rows);
        EXPECT_EQ(ReadRows(path, u"Items", &back).number(), qvx::kErrPasswordInvalid);
        EXPECT_EQ(ReadRows(path, u"Items", &back, password.substr(1)).number(),
                  qvx::kErrPasswordInvalid);

        jet::OpenOptions o;
        o.password = password;
        std::unique_ptr<jet::Database> db;
        ASSERT_TRUE(jet::Database::Open(path, o, &db).ok());
        EXPECT_EQ(db->header().version, c.version);
        EXPECT_EQ(db->header().officeEncryption, c.params.scheme);
        EXPECT_GT(db->header().pageCount, 100u);
        // The index tree was encrypted with the rest: a seek finds a row.
        std::shared_ptr<jet::Table> t;
        ASSERT_TRUE(db->OpenTable(u"Items", &t).ok());
        std::unique_ptr<jet::IndexCursor> index;
        ASSERT_TRUE(t->OpenIndex(0, &index).ok());
        bool found = false;
        ASSERT_TRUE(index->SeekKey({Value(int32_t{1234})}, false, &found).ok());
        ASSERT_TRUE(found);
        Value name;
        ASSERT_TRUE(index->Read(1, &name).ok());
        EXPECT_EQ(name, Value(std::u16string(u"name \u0416 1234")));
        // Nothing of the text is in the file as it is stored.
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("Items"), std::string::npos);
        EXPECT_EQ(bytes.find(std::string("m\0m\0m\0m\0", 8)), std::string::npos);
    }
}

TEST(WriterErrors, EncryptionNeedsAnAceFileAndAPassword) {
    TempDir dir;
    std::unique_ptr<Writer> w;
    DatabaseOptions jet4;
    jet4.password = u"x";
    jet4.encryption = jet::format::OfficeEncryptionParams{};
    EXPECT_FALSE(Writer::Create(dir.File("a.mdb"), jet4, &w).ok());
    DatabaseOptions noPassword;
    noPassword.version = jet::format::Version::kAce14;
    noPassword.encryption = jet::format::OfficeEncryptionParams{};
    EXPECT_FALSE(Writer::Create(dir.File("b.accdb"), noPassword, &w).ok());
    DatabaseOptions badKey = noPassword;
    badKey.password = u"x";
    badKey.encryption->keyBits = 100;
    EXPECT_FALSE(Writer::Create(dir.File("c.accdb"), badKey, &w).ok());
}

TEST(WriterErrors, RefusedRowsLeaveNothingBehind) {
    TempDir dir;
    const std::string path = dir.File("err.mdb");
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Create(path, {}, &w).ok());
    TableHandle h = 0;
    const TableDefinition def{u"T",
                              {{u"A", T::kLong, 0, true},
                               {u"B", T::kText, 5},
                               {u"C", T::kText, 255},
                               {u"D", T::kText, 255},
                               {u"E", T::kText, 255},
                               {u"F", T::kText, 255},
                               {u"G", T::kText, 255},
                               {u"H", T::kText, 255},
                               {u"I", T::kText, 255},
                               {u"J", T::kText, 255},
                               {u"M", T::kMemo}},
                              {}};
    ASSERT_TRUE(w->AddTable(def, &h).ok());
    std::vector<Value> ok(def.columns.size());
    ok[0] = int32_t{1};
    struct Case {
        const char* what;
        size_t column;
        Value value;
    };
    const std::u16string wide(255, u'\u0416');  // 510 bytes each: eight of them overflow a page
    const Case cases[] = {
        {"required column without a value", 0, Value{}},
        {"text longer than its column", 1, std::u16string(u"123456")},
        {"value of another type", 1, int32_t{3}},
        {"memo given bytes", 10, qvx::Binary{{1}}},
    };
    for (const Case& c : cases) {
        std::vector<Value> row = ok;
        row[c.column] = c.value;
        EXPECT_FALSE(w->AddRow(h, row).ok()) << c.what;
    }
    std::vector<Value> tooLong = ok;
    for (size_t k = 2; k <= 9; ++k) tooLong[k] = wide;
    tooLong[10] = std::u16string(100000, u'z');  // its chain must not be written
    EXPECT_FALSE(w->AddRow(h, tooLong).ok());
    EXPECT_FALSE(w->AddRow(h, {int32_t{1}}).ok());  // too few values
    EXPECT_FALSE(w->AddRow(h + 1, ok).ok());
    EXPECT_FALSE(w->AddRow(0, ok).ok() && h != 0);
    ASSERT_TRUE(w->AddRow(h, ok).ok());
    EXPECT_EQ(w->rowCount(h), 1u);
    ASSERT_TRUE(w->Finish().ok());
    EXPECT_FALSE(w->AddRow(h, ok).ok());
    EXPECT_FALSE(w->Finish().ok());
    Rows rows;
    ASSERT_TRUE(ReadRows(path, u"T", &rows).ok());
    EXPECT_EQ(rows.size(), 1u);
    // No long value chain of the refused row: the file is a few pages.
    EXPECT_LT(std::filesystem::file_size(path), 30u * 4096);
}

TEST(WriterRoundTrip, ShortLongValuesLeaveAFullRow) {
    // 120 memos of 45 bytes in the row (12 of reference, 33 of compressed
    // text) would make it longer than a page.
    TempDir dir;
    const std::string path = dir.File("full.mdb");
    TableDefinition def{u"Full", {}, {}};
    std::vector<Value> row;
    for (int k = 0; k < 120; ++k) {
        def.columns.push_back({U("m" + std::to_string(k)), T::kMemo});
        row.push_back(std::u16string(31, static_cast<char16_t>(u'a' + k % 26)));
    }
    ASSERT_TRUE(WriteTable(path, def, {row, row}).ok());
    ExpectRoundTrip(dir, path, def, {row, row});
}

TEST(WriterRoundTrip, DefinitionOverSeveralPages) {
    // 255 columns with long names: the definition takes three pages.
    TempDir dir;
    const std::string path = dir.File("wide.mdb");
    TableDefinition def{u"Wide", {}, {}};
    std::vector<Value> row;
    for (int k = 0; k < 255; ++k) {
        def.columns.push_back({U("a_rather_long_column_name_" + std::to_string(k)),
                               k % 3 == 0 ? T::kText : T::kLong, 8});
        row.push_back(k % 3 == 0 ? Value{U(std::to_string(k))} : Value{int32_t{k * 1000}});
    }
    def.indexes.push_back({u"ByLast", {{def.columns.back().name, true}}});
    ASSERT_TRUE(WriteTable(path, def, {row}).ok());
    ExpectRoundTrip(dir, path, def, {row});
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::shared_ptr<jet::Table> t;
    ASSERT_TRUE(db->OpenTable(u"Wide", &t).ok());
    ASSERT_EQ(t->schema().indexes.size(), 1u);
    EXPECT_EQ(t->schema().indexes[0].columns[0].column, 254u);
}

TEST(WriterErrors, BadDefinitions) {
    TempDir dir;
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Create(dir.File("d.mdb"), {}, &w).ok());
    TableHandle h = 0;
    ASSERT_TRUE(w->AddTable({u"T", {{u"A", T::kLong}}, {}}, &h).ok());
    const TableDefinition bad[] = {
        {u"", {{u"A", T::kLong}}, {}},
        {u"t", {{u"A", T::kLong}}, {}},
        {u"MSysOther", {{u"A", T::kLong}}, {}},
        {u"U", {}, {}},
        {u"U", {{u"A", T::kLong}, {u"a", T::kLong}}, {}},
        {u"U", {{u"A", T::kText, 0}}, {}},
        {u"U", {{u"A", T::kText, 256}}, {}},
        {u"U", {{u"A", T::kNumeric}}, {}},
        {u"U", {{u"A", T::kLong}}, {{u"I", {{u"B"}}}}},
        {u"U", {{u"A", T::kLong}}, {{u"I", {}}}},
        {u"U", {{u"A", T::kLong}}, {{u"P", {{u"A"}}, true}, {u"Q", {{u"A"}}, true}}},
    };
    for (const TableDefinition& d : bad) EXPECT_FALSE(w->AddTable(d, &h).ok()) << Utf8(d.name);
    EXPECT_TRUE(w->Finish().ok());
    EXPECT_FALSE(Writer::Create(dir.File("no/such/folder/x.mdb"), {}, &w).ok());
}

TEST(WriterRoundTrip, SeveralTablesWrittenInTurns) {
    // Rows of two tables interleaved: each keeps its own pages.
    TempDir dir;
    const std::string path = dir.File("two.mdb");
    std::unique_ptr<Writer> w;
    ASSERT_TRUE(Writer::Create(path, {}, &w).ok());
    TableHandle a = 0, b = 0;
    ASSERT_TRUE(w->AddTable({u"A", {{u"X", T::kLong}, {u"M", T::kMemo}}, {}}, &a).ok());
    ASSERT_TRUE(w->AddTable({u"B", {{u"Y", T::kDouble}}, {}}, &b).ok());
    for (int32_t i = 0; i < 3000; ++i) {
        ASSERT_TRUE(w->AddRow(a, {i, std::u16string(static_cast<size_t>(i % 300), u'm')}).ok());
        ASSERT_TRUE(w->AddRow(b, {i * 0.5}).ok());
    }
    ASSERT_TRUE(w->Finish().ok());
    Rows ra, rb;
    ASSERT_TRUE(ReadRows(path, u"A", &ra).ok());
    ASSERT_TRUE(ReadRows(path, u"B", &rb).ok());
    ASSERT_EQ(ra.size(), 3000u);
    ASSERT_EQ(rb.size(), 3000u);
    for (int32_t i = 0; i < 3000; ++i) {
        EXPECT_EQ(std::get<int32_t>(ra[static_cast<size_t>(i)][0]), i);
        EXPECT_EQ(std::get<std::u16string>(ra[static_cast<size_t>(i)][1]).size(),
                  static_cast<size_t>(i % 300));
        EXPECT_EQ(std::get<double>(rb[static_cast<size_t>(i)][0]), i * 0.5);
    }
    if (MdbTools::Available()) {
        EXPECT_EQ(MdbTools::Run(dir, "mdb-count " + Quote(path) + " A"), "3000\n");
        EXPECT_EQ(MdbTools::Run(dir, "mdb-count " + Quote(path) + " B"), "3000\n");
    }
}

TEST(SampleDatabase, HoldsWhatTheReadmeShows) {
    TempDir dir;
    const std::string path = dir.File("sample.mdb");
    ASSERT_TRUE(WriteSampleDatabase(path).ok());
    std::unique_ptr<jet::Database> db;
    ASSERT_TRUE(jet::Database::Open(path, {}, &db).ok());
    std::vector<std::u16string> user;
    for (const auto& t : db->catalog().tables)
        if (t.kind == jet::TableKind::kUser)
            user.push_back(t.name);
    EXPECT_EQ(user,
              (std::vector<std::u16string>{u"Customers", u"Products", u"Orders", u"OrderLines"}));
    ASSERT_EQ(db->catalog().queries.size(), 2u);
    Rows products;
    ASSERT_TRUE(ReadRows(path, u"Products", &products).ok());
    ASSERT_EQ(products.size(), 5u);
    EXPECT_TRUE(products[0][5] == Value{SampleBitmap()});
    EXPECT_EQ(SampleBitmap().bytes.size(), 14u + 40u + 8u * 8u * 3u);
    EXPECT_TRUE(products[0][2] == Value{qvx::Currency{180000}});
}

TEST(BenchmarkDatabase, RowsAreTheirFunctionOfTheRowNumber) {
    TempDir dir;
    const std::string path = dir.File("bench.mdb");
    ASSERT_TRUE(WriteBenchmarkDatabase(path, 2500).ok());
    Rows rows;
    ASSERT_TRUE(ReadRows(path, u"Bench", &rows).ok());
    ASSERT_EQ(rows.size(), 2500u);
    for (uint64_t i = 0; i < rows.size(); ++i) {
        const auto want = BenchmarkRow(i);
        for (size_t c = 0; c < want.size(); ++c)
            EXPECT_TRUE(rows[i][c] == want[c]) << "row " << i << " column " << c;
    }
}

}  // namespace
}  // namespace qvx::mdbwriter
