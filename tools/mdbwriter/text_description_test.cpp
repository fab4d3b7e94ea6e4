// The text description: what each line means, and errors named by line.
#include "text_description.h"

#include <gtest/gtest.h>

#include "writer_test_support.h"

namespace qvx::mdbwriter {
namespace {

using namespace testing;
using jet::format::ColumnType;

constexpr const char* kDescription = R"(# a comment
password pa55
created 2020-02-29 12:00:00
table Items
  column Id Long required
  column Name Text(20)
  column Price Currency
  column Seen DateTime
  column Ok Boolean
  column Ratio Single
  column Key GUID
  column Blob OLE
  column Note Memo
  index PrimaryKey primary Id
  index ByNameSeen unique Name -Seen
  row 1, "Ann \"A\", Esq.", 12.5, 2024-01-31 06:00:00, true, 0.1, {00112233-4455-6677-8899-AABBCCDDEEFF}, 0x0102*3, "ab"*3
  row 2, null, -0.0001, -1.25, false, -3e38, null, null, "é"
end
query Named
  from Items
  column Items.Name AS Who
  column Items.Price
  where Items.Price > 1
  order Items.Name desc
  distinct
end
)";

TEST(TextDescription, EveryKindOfLine) {
    Description d;
    const Status st = ParseDescription(kDescription, &d);
    ASSERT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(d.options.password, u"pa55");
    EXPECT_DOUBLE_EQ(d.options.creationDate, 43890.5);
    ASSERT_EQ(d.tables.size(), 1u);
    const DescribedTable& t = d.tables[0];
    ASSERT_EQ(t.definition.columns.size(), 9u);
    EXPECT_EQ(t.definition.columns[1].type, ColumnType::kText);
    EXPECT_EQ(t.definition.columns[1].size, 20);
    EXPECT_TRUE(t.definition.columns[0].required);
    ASSERT_EQ(t.definition.indexes.size(), 2u);
    EXPECT_TRUE(t.definition.indexes[0].primary);
    EXPECT_TRUE(t.definition.indexes[1].unique);
    EXPECT_TRUE(t.definition.indexes[1].columns[1].descending);
    ASSERT_EQ(t.rows.size(), 2u);
    const auto& r = t.rows[0];
    EXPECT_TRUE(r[1] == Value{std::u16string(u"Ann \"A\", Esq.")});
    EXPECT_TRUE(r[2] == Value{qvx::Currency{125000}});
    EXPECT_TRUE(r[3] == Value{qvx::Date{45322.25}});
    EXPECT_TRUE(r[5] == Value{0.1f});
    const qvx::Guid g = std::get<qvx::Guid>(r[6]);
    EXPECT_EQ(g.bytes[0], 0x33);  // Data1 little-endian
    EXPECT_EQ(g.bytes[8], 0x88);
    EXPECT_TRUE((r[7] == Value{qvx::Binary{{1, 2, 1, 2, 1, 2}}}));
    EXPECT_TRUE(r[8] == Value{std::u16string(u"ababab")});
    EXPECT_TRUE(t.rows[1][2] == Value{qvx::Currency{-1}});
    EXPECT_TRUE(t.rows[1][3] == Value{qvx::Date{-1.25}});
    ASSERT_EQ(d.queries.size(), 1u);
    EXPECT_EQ(d.queries[0].columns[0].alias, u"Who");
    EXPECT_TRUE(d.queries[0].orderBy[0].descending);
    EXPECT_TRUE(d.queries[0].distinct);
}

TEST(TextDescription, QueryLinesGiveEachPartOfTheDefinition) {
    Description d;
    const Status st = ParseDescription(R"(query Grid
  from Items
  from Other
  join right Items Other Items.Id = Other.Id
  parameter Least Value Double
  value Count(Id) AS N
  rowheading Name AS Who
  pivot Year(Seen)
  where Price > [Least Value]
  having Count(Id) > 1
  top 5 percent
  in ..\other.mdb
end
query Both
  union SELECT a FROM T
  union all SELECT b FROM U
end
query Grouped
  from Items
  column Name
  group Name
  top 3
end
)", &d);
    ASSERT_TRUE(st.ok()) << st.message();
    ASSERT_EQ(d.queries.size(), 3u);
    const QueryDefinition& grid = d.queries[0];
    EXPECT_EQ(grid.type, 6);
    ASSERT_EQ(grid.joins.size(), 1u);
    EXPECT_EQ(grid.joins[0].kind, 3);
    EXPECT_EQ(grid.joins[0].left, u"Items");
    EXPECT_EQ(grid.joins[0].right, u"Other");
    EXPECT_EQ(grid.joins[0].condition, u"Items.Id = Other.Id");
    ASSERT_EQ(grid.parameters.size(), 1u);
    EXPECT_EQ(grid.parameters[0].name, u"Least Value");
    EXPECT_EQ(grid.parameters[0].type, 7);
    ASSERT_EQ(grid.columns.size(), 3u);
    EXPECT_EQ(grid.columns[0].flag, 0);
    EXPECT_EQ(grid.columns[0].alias, u"N");
    EXPECT_EQ(grid.columns[1].flag, 2);
    EXPECT_EQ(grid.columns[1].alias, u"Who");
    EXPECT_EQ(grid.columns[2].flag, 1);
    ASSERT_EQ(grid.groupBy.size(), 2u);  // the headings are grouped
    EXPECT_EQ(grid.groupBy[0].expression, u"Name");
    EXPECT_EQ(grid.groupBy[0].flag, 2);
    EXPECT_EQ(grid.groupBy[1].expression, u"Year(Seen)");
    EXPECT_EQ(grid.groupBy[1].flag, 1);
    EXPECT_EQ(grid.having, u"Count(Id) > 1");
    EXPECT_EQ(grid.top, 5);
    EXPECT_TRUE(grid.topPercent);
    EXPECT_EQ(grid.remoteDatabase, u"..\\other.mdb");
    const QueryDefinition& both = d.queries[1];
    EXPECT_EQ(both.type, 9);
    EXPECT_EQ(both.unionFirst, u"SELECT a FROM T");
    EXPECT_EQ(both.unionSecond, u"SELECT b FROM U");
    EXPECT_TRUE(both.unionAll);
    const QueryDefinition& grouped = d.queries[2];
    EXPECT_EQ(grouped.type, 1);
    ASSERT_EQ(grouped.groupBy.size(), 1u);
    EXPECT_EQ(grouped.groupBy[0].flag, 0);
    EXPECT_EQ(grouped.top, 3);
    EXPECT_FALSE(grouped.topPercent);
}

TEST(TextDescription, WrittenFileReadsBack) {
    TempDir dir;
    Description d;
    ASSERT_TRUE(ParseDescription(kDescription, &d).ok());
    const std::string path = dir.File("d.mdb");
    ASSERT_TRUE(WriteDescription(d, path).ok());
    Rows rows;
    ASSERT_TRUE(ReadRows(path, u"Items", &rows, u"pa55").ok());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1][8] == Value{std::u16string(u"\u00e9")});
    if (MdbTools::Available()) {
        EXPECT_EQ(MdbTools::Run(dir, "mdb-queries " + Quote(path) + " Named"),
                  "SELECT DISTINCT Items.Name,Items.Price FROM [Items] WHERE Items.Price > 1 "
                  "ORDER BY Items.Name DESCENDING\n");
    }
}

TEST(TextDescription, Jet3FileReadsBack) {
    TempDir dir;
    Description d;
    ASSERT_TRUE(ParseDescription(std::string("version jet3\n") + kDescription, &d).ok());
    EXPECT_EQ(d.options.version, jet::format::Version::kJet3);
    const std::string path = dir.File("d.mdb");
    ASSERT_TRUE(WriteDescription(d, path).ok());
    Rows rows;
    ASSERT_TRUE(ReadRows(path, u"Items", &rows, u"pa55").ok());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0][1] == Value{std::u16string(u"Ann \"A\", Esq.")});
    EXPECT_TRUE(rows[1][8] == Value{std::u16string(u"\u00e9")});
    if (MdbTools::Available()) {
        EXPECT_EQ(MdbTools::Run(dir, "mdb-ver " + Quote(path)), "JET3\n");
        EXPECT_EQ(MdbTools::Run(dir, "mdb-queries " + Quote(path) + " Named"),
                  "SELECT DISTINCT Items.Name,Items.Price FROM [Items] WHERE Items.Price > 1 "
                  "ORDER BY Items.Name DESCENDING\n");
    }
}

// The command as the build and a developer run it.
TEST(Command, BuildSampleAndUsage) {
    const char* out = std::getenv("QVX_OUT_DIR");
    if (!out)
        GTEST_SKIP() << "QVX_OUT_DIR is not set (run the test through ctest)";
    const std::string exe = Quote(std::string(out) + "/mdbwriter");
    TempDir dir;
    {
        std::ofstream desc(dir.File("d.txt"));
        desc << kDescription;
    }
    int rc = 0;
    MdbTools::Run(dir, exe + " build " + Quote(dir.File("d.txt")) + " " + Quote(dir.File("d.mdb")),
                  &rc);
    EXPECT_EQ(rc, 0);
    Rows rows;
    EXPECT_TRUE(ReadRows(dir.File("d.mdb"), u"Items", &rows, u"pa55").ok());
    EXPECT_EQ(rows.size(), 2u);

    MdbTools::Run(dir, exe + " sample " + Quote(dir.File("s.mdb")), &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ReadRows(dir.File("s.mdb"), u"Customers", &rows).ok());

    {
        std::ofstream bad(dir.File("bad.txt"));
        bad << "table T\ncolumn A Long\n";
    }
    MdbTools::Run(
        dir, exe + " build " + Quote(dir.File("bad.txt")) + " " + Quote(dir.File("b.mdb")), &rc);
    EXPECT_NE(rc, 0);
    MdbTools::Run(dir, exe + " frobnicate", &rc);
    EXPECT_NE(rc, 0);
}

TEST(TextDescription, VersionAndEncryption) {
    Description d;
    ASSERT_TRUE(ParseDescription("version ace16\npassword pw\n"
                                 "encrypt agile hash=SHA256 key=128 spin=77 chaining=cfb "
                                 "integrity=no\n",
                                 &d)
                    .ok());
    EXPECT_EQ(d.options.version, jet::format::Version::kAce16);
    ASSERT_TRUE(d.options.encryption);
    const auto& e = *d.options.encryption;
    EXPECT_EQ(e.scheme, jet::format::OfficeScheme::kAgile);
    EXPECT_EQ(e.hash, jet::format::HashAlgorithm::kSha256);
    EXPECT_EQ(e.keyBits, 128u);
    EXPECT_EQ(e.spinCount, 77u);
    EXPECT_EQ(e.chaining, jet::format::Chaining::kCfb8);
    EXPECT_FALSE(e.dataIntegrity);
    ASSERT_TRUE(ParseDescription("version ace12\npassword pw\nencrypt rc4 key=40\n", &d).ok());
    EXPECT_EQ(d.options.encryption->scheme, jet::format::OfficeScheme::kRc4CryptoApi);
    EXPECT_EQ(d.options.encryption->keyBits, 40u);
}

TEST(TextDescription, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"table T\ncolumn A Numeric\nend\n", "line 2: unknown column type Numeric"},
        {"table T\ncolumn A Long\nrow 1, 2\nend\n", "line 3: a row has 1 values"},
        {"table T\ncolumn A Integer\nrow 40000\nend\n",
         "line 3: an Integer is -32768 to 32767 for column A"},
        {"table T\ncolumn A Text(5)\nrow \"x\nend\n", "line 3: a text has no closing quote"},
        {"table T\ncolumn A Currency\nrow 1.23456\nend\n",
         "line 3: a Currency has at most four decimals for column A"},
        {"table T\ncolumn A DateTime\nrow 2024-13-01\nend\n",
         "line 3: a date is YYYY-MM-DD [HH:MM:SS] or a day number for column A"},
        {"table T\ncolumn A Long\n", "line 2: the last table or query has no end line"},
        {"frobnicate\n", "line 1: unknown line: frobnicate"},
        {"end\n", "line 1: end without a table or query"},
        {"table T\ncolumn A Binary(4)\nrow 0x123\nend\n",
         "line 3: binary values are written 0x and hex digits for column A"},
        {"version ace99\n", "line 1: version is jet3, jet4 or ace12 to ace17"},
        {"query Q\njoin outer A B A.x = B.x\nend\n",
         "line 2: join gives inner, left or right, two tables and a condition"},
        {"query Q\njoin inner A B\nend\n", "line 2: join gives inner, left or right, two tables and a condition"},
        {"query Q\nparameter Who Numeric\nend\n",
         "line 2: parameter gives a name and a type (Text, Long, Double, DateTime, ...)"},
        {"query Q\nparameter Text\nend\n",
         "line 2: parameter gives a name and a type (Text, Long, Double, DateTime, ...)"},
        {"query Q\ntop 0\nend\n", "line 2: top gives a whole number and optionally percent"},
        {"query Q\ntop 2.5\nend\n", "line 2: top gives a whole number and optionally percent"},
        {"query Q\ntop 5 rows\nend\n", "line 2: top gives a whole number and optionally percent"},
        {"query Q\nunion all SELECT a FROM T\nend\n", "line 2: a union has two union lines, the second may say all"},
        {"query Q\nunion SELECT a FROM T\nunion SELECT b FROM U\nunion SELECT c FROM V\nend\n",
         "line 4: a union has two union lines, the second may say all"},
        {"query Q\npivot\nend\n", "line 2: pivot gives an expression"},
        {"encrypt des\n", "line 1: encrypt gives rc4, standard or agile and key=, hash=, spin=, "
                           "chaining=, integrity=no"},
        {"encrypt agile hash=WHIRLPOOL\n", "line 1: encrypt gives rc4, standard or agile and "
                                           "key=, hash=, spin=, chaining=, integrity=no"},
        {"table T\ndefault 0\nend\n", "line 2: default follows the column it is for"},
        {"table T\ncolumn A Long\nvalidation\nend\n", "line 3: validation gives a text"},
        {"table T\ncolumn A Long nullable\nend\n", "line 2: unknown column option nullable"},
        {"relationship R T(A) U\n",
         "line 1: a relationship is NAME Table(Col,...) Foreign(Col,...) [options]"},
        {"relationship R T(A,) U(B)\n",
         "line 1: a relationship is NAME Table(Col,...) Foreign(Col,...) [options]"},
        {"relationship R T(A) U(B) cascade\n", "line 1: unknown relationship option cascade"},
    };
    for (const Case& c : cases) {
        Description d;
        const Status st = ParseDescription(c.text, &d);
        EXPECT_FALSE(st.ok()) << c.text;
        EXPECT_EQ(st.message(), c.message);
    }
}

TEST(TextDescription, StoredPropertiesAndRelationships) {
    Description d;
    ASSERT_TRUE(ParseDescription("table T\n"
                                 "  description The table\n"
                                 "  column A Long required\n"
                                 "  default =0\n"
                                 "  validation >=0\n"
                                 "  validation-text Not below zero\n"
                                 "  column B Text(9) allowzerolength\n"
                                 "  column-description Bee\n"
                                 "end\n"
                                 "relationship R T(A,B) U(X,Y) unique cascade-updates\n",
                                 &d)
                    .ok());
    const TableDefinition& t = d.tables.at(0).definition;
    EXPECT_EQ(t.description, u"The table");
    EXPECT_EQ(t.columns[0].defaultValue, u"=0");
    EXPECT_EQ(t.columns[0].validationRule, u">=0");
    EXPECT_EQ(t.columns[0].validationText, u"Not below zero");
    EXPECT_TRUE(t.columns[0].description.empty());
    EXPECT_TRUE(t.columns[1].allowZeroLength);
    EXPECT_EQ(t.columns[1].description, u"Bee");
    ASSERT_EQ(d.relationships.size(), 1u);
    const RelationshipDefinition& r = d.relationships[0];
    EXPECT_EQ(r.table, u"T");
    EXPECT_EQ(r.foreignTable, u"U");
    EXPECT_EQ(r.columns, (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(r.foreignColumns, (std::vector<std::u16string>{u"X", u"Y"}));
    EXPECT_EQ(r.attributes, 0x101);
}

}  // namespace
}  // namespace qvx::mdbwriter
