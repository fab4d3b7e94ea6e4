// SELECT statements of union queries taken apart: the definition they give reads back as the
// SQL view writes it, and what cannot be taken apart is 3075.
#include "query/select_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/unicode.h"

namespace qvx::dao::query {
namespace {

std::string Reassembled(const std::u16string& text) {
    QueryDefinition definition;
    Status status = ParseSelectText(u"Q", text, &definition);
    std::u16string sql;
    if (status.ok()) status = AccessSqlText(u"Q", definition, &sql);
    return status.ok() ? Utf8FromUtf16(sql) : "error " + std::to_string(status.number());
}

TEST(SelectTextTest, StatementsTakenApartReadBackAsTheSqlViewWritesThem) {
    struct Case {
        const char16_t* text;
        const char* sql;
    };
    const std::vector<Case> cases = {
        {u"select a, b as [The B] from T where a > 1 order by b desc, a",
         "SELECT a, b AS [The B]\r\nFROM T\r\nWHERE a > 1\r\nORDER BY b DESC, a;"},
        {u"SELECT DISTINCT TOP 5 PERCENT * FROM [My T] AS m", "SELECT DISTINCT TOP 5 PERCENT *\r\nFROM [My T] AS m;"},
        {u"SELECT x FROM (A INNER JOIN B ON A.k = B.k) LEFT OUTER JOIN C ON (B.j = C.j) WHERE x In (1, 2)",
         "SELECT x\r\nFROM (A INNER JOIN B ON A.k = B.k) LEFT JOIN C ON (B.j = C.j)\r\nWHERE x In (1, 2);"},
        {u"SELECT k, Count(*) AS n FROM T, U GROUP BY k HAVING Count(*) > 1;",
         "SELECT k, Count(*) AS n\r\nFROM T, U\r\nGROUP BY k\r\nHAVING Count(*) > 1;"},
        {u"SELECT \"from\" AS w, 'where' FROM T", "SELECT \"from\" AS w, 'where'\r\nFROM T;"},
        {u"SELECT 1", "SELECT 1;"},
        {u"UPDATE T SET a = 1", "error 3075"},
        // A SELECT in parentheses is a subquery, its expression's; in FROM it is refused.
        {u"SELECT a FROM T WHERE a In (SELECT b FROM U)", "SELECT a\r\nFROM T\r\nWHERE a In (SELECT b FROM U);"},
        {u"SELECT a FROM (SELECT b FROM U) AS q", "SELECT a\r\nFROM [SELECT b FROM U]. AS q;"},
        {u"SELECT a FROM [SELECT b FROM U]. q INNER JOIN V ON q.b = V.b",
         "SELECT a\r\nFROM [SELECT b FROM U]. AS q INNER JOIN V ON q.b = V.b;"},
        {u"SELECT a FROM (SELECT b FROM U)", "error 3075"},
        {u"SELECT a FROM T SELECT b", "error 3075"},
        {u"SELECT a WHERE a = 1 FROM T", "error 3075"},
        {u"SELECT a FROM T INNER JOIN U", "error 3075"},
        {u"SELECT a FROM (T", "error 3075"},
        {u"SELECT FROM T", "error 3075"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Reassembled(c.text), c.sql) << Utf8FromUtf16(c.text);
    }
}

TEST(SelectTextTest, UnionsSplitAtTheirTopLevel) {
    std::vector<std::u16string> parts;
    std::vector<bool> all;
    ASSERT_TRUE(SplitUnion(u"Q", u"SELECT a FROM T UNION ALL SELECT 'union' FROM U\r\nUNION SELECT [union] FROM V", &parts, &all).ok());
    EXPECT_EQ(parts, (std::vector<std::u16string>{u"SELECT a FROM T", u"SELECT 'union' FROM U", u"SELECT [union] FROM V"}));
    EXPECT_EQ(all, (std::vector<bool>{true, false}));
    EXPECT_EQ(SplitUnion(u"Q", u"SELECT a FROM T UNION", &parts, &all).number(), 3075);
}

}  // namespace
}  // namespace qvx::dao::query
