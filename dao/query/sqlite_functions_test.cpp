// Access's functions and operators as SQLite runs them, each on literal arguments.
#include "query/sqlite_functions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qvx::dao::query {
namespace {

class SqliteFunctionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        ASSERT_TRUE(RegisterAccessFunctions(db_));
    }
    void TearDown() override { sqlite3_close(db_); }

    // The value of `expression` as text ("NULL" for null, "error: ..." for an error).
    std::string Eval(const std::string& expression) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT " + expression;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            return std::string("prepare: ") + sqlite3_errmsg(db_);
        }
        std::string out;
        if (sqlite3_step(statement) != SQLITE_ROW) {
            out = std::string("error: ") + sqlite3_errmsg(db_);
        } else if (sqlite3_column_type(statement, 0) == SQLITE_NULL) {
            out = "NULL";
        } else {
            out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return out;
    }

    sqlite3* db_ = nullptr;
};

TEST_F(SqliteFunctionsTest, FunctionsGiveAccessResults) {
    struct Case {
        const char* expression;
        const char* result;
    };
    const std::vector<Case> cases = {
        {"qvx_iif(0, 'a', 'b')", "b"},
        {"qvx_iif(NULL, 'a', 'b')", "b"},
        {"qvx_nz(NULL, 5)", "5"},
        {"qvx_nz(NULL)", ""},
        {"qvx_left('Hello', 2)", "He"},
        {"qvx_left('Hello', 20)", "Hello"},
        {"qvx_right('Hello', 3)", "llo"},
        {"qvx_mid('Hello', 2)", "ello"},
        {"qvx_mid('Hello', 9, 2)", ""},
        {"qvx_left('Hello', -1)", "error: Invalid procedure call: Left of a negative length"},
        {"qvx_instr('Hello', 'L')", "3"},
        {"qvx_instr(4, 'Hello', 'l')", "4"},
        {"qvx_instr(1, 'Hello', 'L', 0)", "0"},
        {"qvx_ucase('straße é')", "STRAßE É"},
        {"qvx_trim('  a b  ')", "a b"},
        {"qvx_val(' 12 34abc')", "1234.0"},
        {"qvx_str(5)", " 5"},
        {"qvx_cstr(2.5)", "2.5"},
        {"qvx_clng(2.5)", "2"},
        {"qvx_clng(3.5)", "4"},
        {"qvx_cint(40000)", "error: Overflow"},
        {"qvx_int(-2.5)", "-3.0"},
        {"qvx_fix(-2.5)", "-2.0"},
        {"qvx_round(0.125, 2)", "0.12"},
        {"qvx_round(0.375, 2)", "0.38"},
        {"qvx_round(2.5)", "2.0"},
        {"qvx_year(45322.75)", "2024"},
        {"qvx_month(45322.75)", "1"},
        {"qvx_hour(45322.75)", "18"},
        {"qvx_weekday(45322)", "4"},
        {"qvx_dateserial(2024, 14, 1)", "45689.0"},
        {"qvx_dateadd('m', 1, 45322)", "45351.0"},
        {"qvx_dateadd('yyyy', -1, 45322)", "44957.0"},
        {"qvx_datediff('d', 45322, 45351.9)", "29"},
        {"qvx_datediff('m', 45322, 45351)", "1"},
        {"qvx_datediff('yyyy', 45291, 45292)", "1"},
        {"qvx_datepart('q', 45351)", "1"},
        {"qvx_datepart('y', 45351)", "60"},
        {"qvx_dateadd('x', 1, 45322)", "error: Invalid procedure call: DateAdd takes the intervals yyyy, q, m, y, d, w, ww, h, n and s"},
        {"qvx_cdate('1/31/2024')", "45322.0"},
        {"qvx_datetext(45322.75)", "1/31/2024 6:00:00 PM"},
        {"qvx_datetext(45322)", "1/31/2024"},
        {"qvx_format(45322.75, 'yyyy-mm-dd hh:nn', 1)", "2024-01-31 18:00"},
        {"qvx_format(45322.75, 'Long Date', 1)", "Wednesday, January 31, 2024"},
        {"qvx_format(45322.75, 'Medium Date', 1)", "31-Jan-24"},
        {"qvx_format(45322.75, 'mmm d, yyyy h:nn AM/PM', 1)", "Jan 31, 2024 6:00 PM"},
        {"qvx_format(1234.5, 'Standard', 0)", "1,234.50"},
        {"qvx_format(-1234.5, 'Currency', 0)", "($1,234.50)"},
        {"qvx_format(0.256, 'Percent', 0)", "25.60%"},
        {"qvx_format(1234.5, '#,##0.0', 0)", "1,234.5"},
        {"qvx_format(0.5, '#.00', 0)", ".50"},
        {"qvx_format(1, 'Yes/No', 0)", "Yes"},
        {"qvx_concat(NULL, 'a')", "a"},
        {"qvx_concat(NULL, NULL)", "NULL"},
        {"qvx_concat(1.5, 'x')", "1.5x"},
        {"qvx_plus('a', 'b')", "ab"},
        {"qvx_plus(1, NULL)", "NULL"},
        {"qvx_intdiv(7.5, 2)", "4"},
        {"qvx_mod(-7, 3)", "-1"},
        {"qvx_divide(1, 0)", "error: Division by zero"},
        {"qvx_like('Hello', 'h*O')", "1"},
        {"qvx_like('Hello', 'H?llo')", "1"},
        {"qvx_like('a1', 'a#')", "1"},
        {"qvx_like('b', '[a-c]')", "1"},
        {"qvx_like('b', '[!a-c]')", "0"},
        {"qvx_like('abc', '*c*')", "1"},
        {"qvx_like('ab', 'a')", "0"},
        {"'abc' = 'ABC' COLLATE JET", "1"},
        {"'é' = 'É' COLLATE JET", "1"},
        {"'a' < 'B' COLLATE JET", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Eval(c.expression), c.result) << c.expression;
    }
}

TEST_F(SqliteFunctionsTest, AggregatesOverRows) {
    ASSERT_EQ(sqlite3_exec(db_,
                           "CREATE TABLE t(v); INSERT INTO t VALUES(NULL),(2),(4),(4),(4),(5),(5),(7),(9)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(Eval("qvx_first(v) FROM t"), "NULL");
    EXPECT_EQ(Eval("qvx_last(v) FROM t"), "9");
    EXPECT_EQ(Eval("qvx_stdevp(v) FROM t"), "2.0");
    EXPECT_EQ(Eval("qvx_varp(v) FROM t"), "4.0");
    EXPECT_EQ(Eval("round(qvx_var(v), 6) FROM t"), "4.571429");
    EXPECT_EQ(Eval("qvx_stdev(v) FROM t WHERE v = 2"), "NULL");
}

TEST_F(SqliteFunctionsTest, ALikePatternOfAFileCostsNoMoreThanItsLengthTimesTheTexts) {
    // Backtracking at every star would take far longer than the age of the machine.
    const std::string text(2000, 'a');
    const std::string pattern = std::string(60, '*') + "a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Eval("qvx_like('" + text + "', '" + pattern + "')"), "0");
    // Not a timing goal: a bound far above the linear cost, far below the exponential one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace qvx::dao::query

namespace qvx::dao::query {
namespace {

// Only the functions whose value changes between runs make a result unfit to run twice.
TEST(VolatileFunctionTest, NowDateAndTimeAreFoundAndNoFunctionThatStartsLikeThem) {
    const struct {
        const char* sql;
        bool calls;
    } cases[] = {
        {"SELECT qvx_now() FROM t0", true},
        {"SELECT c0 FROM t0 WHERE c1 < qvx_date()", true},
        {"SELECT qvx_year(qvx_time()) FROM t0", true},
        {"SELECT qvx_dateadd('m', 1, c0), qvx_datepart('d', c0) FROM t0", false},
        {"SELECT qvx_timevalue(c0), qvx_dateserial(2000, 1, 1) FROM t0", false},
        {"SELECT c0 AS now FROM t0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallsVolatileFunction(c.sql), c.calls) << c.sql;
    }
}

}  // namespace
}  // namespace qvx::dao::query
