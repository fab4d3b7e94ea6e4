// The SQL text of stored query rows, and the rows that define no query.
#include "query/stored_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/unicode.h"

namespace qvx::dao::query {
namespace {

StoredRow Row(int32_t attribute, std::u16string name1 = u"", std::u16string name2 = u"",
              std::u16string expression = u"", std::optional<int32_t> flag = std::nullopt) {
    return {attribute, std::move(name1), std::move(name2), std::move(expression), flag};
}

std::string SqlOf(const std::vector<StoredRow>& rows, int* number = nullptr) {
    QueryDefinition definition;
    Status status = ParseStoredQuery(u"Q", rows, &definition);
    std::u16string sql;
    if (status.ok()) {
        status = AccessSqlText(u"Q", definition, &sql);
    }
    if (number != nullptr) {
        *number = status.number();
    }
    return status.ok() ? Utf8FromUtf16(sql) : status.message();
}

TEST(StoredQueryTest, SelectClausesAsTheSqlViewShowsThem) {
    struct Case {
        const char* name;
        std::vector<StoredRow> rows;
        const char* sql;
    };
    const std::vector<Case> cases = {
        {"star only", {Row(1, u"", u"", u"", 1), Row(3, u"", u"", u"", 1), Row(5, u"T")},
         "SELECT *\r\nFROM T;"},
        {"top percent, alias needing brackets, descending order",
         {Row(1, u"", u"", u"", 1), Row(3, u"5", u"", u"", kTop | kTopPercent),
          Row(5, u"My Table", u"M"), Row(6, u"Total Due", u"", u"M.a+1"),
          Row(11, u"D", u"", u"M.a"), Row(11, u"", u"", u"M.b")},
         "SELECT TOP 5 PERCENT M.a+1 AS [Total Due]\r\nFROM [My Table] AS M\r\n"
         "ORDER BY M.a DESC, M.b;"},
        {"distinctrow, group by, having, parameters",
         {Row(1, u"", u"", u"", 1), Row(3, u"", u"", u"", kDistinctRow),
          Row(2, u"Start Date", u"", u"", 8), Row(2, u"n", u"", u"", 4), Row(5, u"T"),
          Row(6, u"", u"", u"T.k"), Row(6, u"Total", u"", u"Sum(T.v)"), Row(8, u"", u"", u"T.d>[Start Date]"),
          Row(9, u"", u"", u"T.k"), Row(10, u"", u"", u"Sum(T.v)>[n]")},
         "PARAMETERS [Start Date] DateTime, n Long;\r\nSELECT DISTINCTROW T.k, Sum(T.v) AS Total\r\n"
         "FROM T\r\nWHERE T.d>[Start Date]\r\nGROUP BY T.k\r\nHAVING Sum(T.v)>[n];"},
        {"a table no join names comes first; joins nest on their left",
         {Row(1, u"", u"", u"", 1), Row(5, u"A"), Row(5, u"B"), Row(5, u"C"), Row(5, u"D"),
          Row(6, u"", u"", u"A.x"), Row(7, u"A", u"B", u"A.x = B.x", 2),
          Row(7, u"B", u"C", u"B.y = C.y", 3)},
         "SELECT A.x\r\nFROM D, (A LEFT JOIN B ON A.x = B.x) RIGHT JOIN C ON B.y = C.y;"},
        {"two rows between the same tables are one join; a join on the right nests too",
         {Row(1, u"", u"", u"", 1), Row(5, u"A"), Row(5, u"B"), Row(5, u"C"), Row(5, u"D"),
          Row(6, u"", u"", u"A.x"), Row(7, u"C", u"D", u"C.z = D.z", 1),
          Row(7, u"A", u"B", u"A.x = B.x", 1), Row(7, u"A", u"B", u"A.y = B.y", 1),
          Row(7, u"B", u"C", u"B.y = C.y", 1)},
         "SELECT A.x\r\nFROM (A INNER JOIN B ON (A.x = B.x) AND (A.y = B.y)) INNER JOIN "
         "(C INNER JOIN D ON C.z = D.z) ON B.y = C.y;"},
        {"select without a table",
         {Row(1, u"", u"", u"", 1), Row(6, u"Expr1", u"", u"1+1")}, "SELECT 1+1 AS Expr1;"},
        {"owner access", {Row(1, u"", u"", u"", 1), Row(3, u"", u"", u"", kOwnerAccess | 1), Row(5, u"T")},
         "SELECT *\r\nFROM T\r\nWITH OWNERACCESS OPTION;"},
        {"union without ALL and its order",
         {Row(1, u"", u"", u"", 9), Row(3, u"", u"", u"", kDistinct),
          Row(5, u"", u"X7YZ_____1", u"SELECT a FROM T\r\n"), Row(5, u"", u"X7YZ_____2", u"SELECT b FROM U"),
          Row(11, u"", u"", u"a")},
         "SELECT a FROM T\r\nUNION SELECT b FROM U\r\nORDER BY a;"},
        {"delete", {Row(1, u"", u"", u"", 5), Row(3, u"", u"", u"", 1), Row(5, u"T"), Row(8, u"", u"", u"T.a=1")},
         "DELETE *\r\nFROM T\r\nWHERE T.a=1;"},
        {"data definition text without its NUL", {Row(1, u"", u"", std::u16string(u"DROP TABLE T;") + u'\0', 7)},
         "DROP TABLE T;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SqlOf(c.rows), c.sql) << c.name;
    }
}

TEST(StoredQueryTest, RowsThatDefineNoQueryFailForThatQuery) {
    struct Case {
        const char* name;
        std::vector<StoredRow> rows;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no type row", {Row(0), Row(5, u"T"), Row(255)}, "gives no query type"},
        {"two type rows", {Row(1, u"", u"", u"", 1), Row(1, u"", u"", u"", 1)}, "twice"},
        {"unknown type", {Row(1, u"", u"", u"", 42)}, "(42)"},
        {"null type flag", {Row(1)}, "(0)"},
        {"unknown attribute", {Row(1, u"", u"", u"", 1), Row(77)}, "attribute 77"},
        {"null attribute", {Row(1, u"", u"", u"", 1), Row(-1)}, "attribute -1"},
        {"unknown join kind", {Row(1, u"", u"", u"", 1), Row(5, u"A"), Row(5, u"B"), Row(7, u"A", u"B", u"", 5)},
         "join of an unknown kind"},
        {"join of a table not in the query",
         {Row(1, u"", u"", u"", 1), Row(5, u"A"), Row(7, u"A", u"Nowhere", u"A.x=Nowhere.x", 1)},
         "does not name"},
        {"a join over one item twice",
         {Row(1, u"", u"", u"", 1), Row(5, u"A"), Row(5, u"B"), Row(7, u"A", u"B", u"c1", 1),
          Row(7, u"B", u"A", u"c2", 1)},
         "already joined"},
        {"union without its second part", {Row(1, u"", u"", u"", 9), Row(5, u"", u"X7YZ_____1", u"SELECT 1")},
         "union"},
        {"parameter of an unknown type", {Row(1, u"", u"", u"", 1), Row(2, u"p", u"", u"", 99)}, "parameter"},
        {"crosstab without a column heading",
         {Row(1, u"", u"", u"", 6), Row(5, u"T"), Row(6, u"", u"", u"Count(*)", 0)}, "crosstab"},
    };
    for (const Case& c : cases) {
        int number = 0;
        const std::string message = SqlOf(c.rows, &number);
        EXPECT_EQ(number, kErrUnrecognizedFormat) << c.name;
        EXPECT_NE(message.find("Query 'Q'"), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << c.name << ": " << message;
    }
}

TEST(StoredQueryTest, NamesAreBracketedUnlessPlain) {
    EXPECT_EQ(SqlName(u"Orders"), u"Orders");
    EXPECT_EQ(SqlName(u"Order_2"), u"Order_2");
    EXPECT_EQ(SqlName(u"Order Details"), u"[Order Details]");
    EXPECT_EQ(SqlName(u"2nd"), u"[2nd]");
    EXPECT_EQ(SqlName(u"a-b"), u"[a-b]");
}

}  // namespace
}  // namespace qvx::dao::query
