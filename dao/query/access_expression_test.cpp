// Access expressions: what parses into which tree, what is refused, and date literals.
#include "query/access_expression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/unicode.h"

namespace qvx::dao::query {
namespace {

// The tree as a compact text: calls and operators in prefix form.
std::string Shape(const Expression& e) {
    using Kind = Expression::Kind;
    auto args = [&](size_t from) {
        std::string out;
        for (size_t i = from; i < e.args.size(); ++i) out += " " + Shape(*e.args[i]);
        return out;
    };
    switch (e.kind) {
        case Kind::kNumber: return std::to_string(static_cast<long long>(e.number)) + (e.isInteger ? "" : "f");
        case Kind::kText: return "'" + Utf8FromUtf16(e.text) + "'";
        case Kind::kDate: return "#" + std::to_string(e.number) + "#";
        case Kind::kBoolean: return e.number != 0 ? "true" : "false";
        case Kind::kNull: return "null";
        case Kind::kColumn: return (e.table.empty() ? "" : Utf8FromUtf16(e.table) + ".") + Utf8FromUtf16(e.name);
        case Kind::kStar: return (e.table.empty() ? "" : Utf8FromUtf16(e.table) + ".") + "*";
        case Kind::kUnary:
        case Kind::kBinary: return "(" + Utf8FromUtf16(e.text) + args(0) + ")";
        case Kind::kCall: return Utf8FromUtf16(e.text) + "(" + args(0) + " )";
        case Kind::kBetween: return std::string(e.negated ? "(notbetween" : "(between") + args(0) + ")";
        case Kind::kIn: return std::string(e.negated ? "(notin" : "(in") + args(0) + ")";
        case Kind::kIsNull: return std::string(e.negated ? "(isnotnull" : "(isnull") + args(0) + ")";
        case Kind::kSubquery: return "{" + (e.name.empty() ? "" : Utf8FromUtf16(e.name) + " ") + Utf8FromUtf16(e.text) + "}";
        case Kind::kExists: return "(exists" + args(0) + ")";
    }
    return "?";
}

TEST(AccessExpressionTest, PrecedenceNamesAndLiterals) {
    struct Case {
        const char16_t* text;
        const char* shape;
    };
    const std::vector<Case> cases = {
        {u"[Order Details].[Unit Price] * 2 + 1", "(+ (* Order Details.Unit Price 2) 1)"},
        {u"a & b + c", "(& a (+ b c))"},
        {u"Not a = 1 And b Or c", "(Or (And (Not (= a 1)) b) c)"},
        {u"-2 ^ 2", "(- (^ 2 2))"},
        {u"7 \\ 2 Mod 3", "(Mod (\\ 7 2) 3)"},
        {u"x Between 1 And 5 And y", "(And (between x 1 5) y)"},
        {u"x Not In (\"a\", 'b''c')", "(notin x 'a' 'b'c')"},
        {u"T!f Is Not Null", "(isnotnull T.f)"},
        {u"Name Not Like \"A*\"", "(Not (Like Name 'A*'))"},
        {u"IIf(True, Null, Nz([x], 0))", "IIf( true null Nz( x 0 ) )"},
        {u"Count(*)", "Count( * )"},
        {u"T.*", "T.*"},
        {u"1.5e2 + .5", "(+ 150f 0f)"},
        {u"\"say \"\"hi\"\"\"", "'say \"hi\"'"},
        // Subqueries keep their text whole, parentheses, quotes and brackets within it too.
        {u"Id In (SELECT P FROM [T (1)] WHERE N = \")\" And (a))", "(in Id {SELECT P FROM [T (1)] WHERE N = \")\" And (a)})"},
        {u"Not Exists ( select 1 from T) Or x", "(Or (Not (exists {select 1 from T})) x)"},
        {u"x > All (SELECT y FROM T) And x <= Some (SELECT z FROM U)",
         "(And (> x {All SELECT y FROM T}) (<= x {Any SELECT z FROM U}))"},
        {u"(SELECT Max(y) FROM T) - 1", "(- {SELECT Max(y) FROM T} 1)"},
        {u"(Selection) + 1", "(+ Selection 1)"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Expression> e;
        const Status status = ParseExpression(c.text, &e);
        ASSERT_TRUE(status.ok()) << Utf8FromUtf16(c.text) << ": " << status.message();
        EXPECT_EQ(Shape(*e), c.shape) << Utf8FromUtf16(c.text);
    }
}

TEST(AccessExpressionTest, TextThatIsNoExpressionIs3075) {
    for (const char16_t* text : {u"", u"a +", u"(a", u"[open", u"\"open", u"#1/2/2020", u"#13/45/2020#",
                                 u"a Is 5", u"x Between 1", u"x In 1", u"f(a", u"a.b.c", u"a ; b",
                                 u"Not", u"x In (SELECT y FROM T", u"x = Any (1, 2)",
                                 u"Exists (SELECT \"x FROM T)"}) {
        std::unique_ptr<Expression> e;
        const Status status = ParseExpression(text, &e);
        EXPECT_EQ(status.number(), 3075) << Utf8FromUtf16(text);
        EXPECT_NE(status.message().find("Syntax error"), std::string::npos);
    }
}

TEST(AccessExpressionTest, NestingADamagedFileCouldHoldIsRefused) {
    for (const std::u16string& text : {std::u16string(100000, u'(') + u"1",
                                       std::u16string(100000, u'-') + u"1",
                                       [] {
                                           std::u16string nots;
                                           for (int i = 0; i < 50000; ++i) nots += u"Not ";
                                           return nots + u"x";
                                       }()}) {
        std::unique_ptr<Expression> e;
        const Status status = ParseExpression(text, &e);
        EXPECT_EQ(status.number(), 3075);
        EXPECT_NE(status.message().find("nests too deeply"), std::string::npos);
    }
    // Nesting as people write it parses.
    std::unique_ptr<Expression> e;
    EXPECT_TRUE(ParseExpression(std::u16string(50, u'(') + u"1" + std::u16string(50, u')'), &e).ok());
}

TEST(AccessExpressionTest, PiecesOfSubqueriesInAnyOrderParseOrAre3075) {
    // What a damaged file may hold around a subquery: every piece in any order, cut anywhere.
    const std::vector<std::u16string> pieces = {u"(", u")", u"SELECT ", u"select", u" x ", u"In ",
                                                u"Exists ", u"All ", u"Any ", u"= ", u"\"", u"'",
                                                u"[", u"]", u"#", u"1", u" FROM T", u" And ", u"Not "};
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    for (int round = 0; round < 20000; ++round) {
        std::u16string text;
        const uint32_t count = next() % 12;
        for (uint32_t i = 0; i < count; ++i) text += pieces[next() % pieces.size()];
        std::unique_ptr<Expression> e;
        const Status status = ParseExpression(text, &e);
        ASSERT_TRUE(status.ok() || status.number() == 3075) << Utf8FromUtf16(text);
    }
}

TEST(AccessExpressionTest, DateLiterals) {
    struct Case {
        const char16_t* text;
        double date;
    };
    const std::vector<Case> cases = {
        {u"12/30/1899", 0},         {u"1/1/1900", 2},           {u"2024-01-31", 45322},
        {u"1/31/2024 6:00 PM", 45322.75}, {u"12:00", 0.5},      {u"12/29/1899 6:00", -1.25},
        {u"2/29/2000 23:59:59", 36585 + 86399.0 / 86400},       {u"1/2/30", 10960},
    };
    for (const Case& c : cases) {
        double date = -999;
        ASSERT_TRUE(ParseDateLiteral(c.text, &date)) << Utf8FromUtf16(c.text);
        EXPECT_NEAR(date, c.date, 1e-9) << Utf8FromUtf16(c.text);
    }
    double ignored = 0;
    for (const char16_t* text : {u"", u"2/30", u"13/1/2020", u"1/1/2020 25:00", u"noon", u"1:00 XM"}) {
        EXPECT_FALSE(ParseDateLiteral(text, &ignored)) << Utf8FromUtf16(text);
    }
}

}  // namespace
}  // namespace qvx::dao::query
