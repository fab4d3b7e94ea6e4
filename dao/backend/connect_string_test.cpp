#include "backend/connect_string.h"

#include <gtest/gtest.h>

namespace qvx::dao {
namespace {

TEST(ConnectStringTest, TypeIsTheFirstItemWithoutEquals) {
    struct Case {
        std::u16string text;
        std::u16string type;
        bool access;
        bool odbc;
    } cases[] = {
        {u"", u"", true, false},
        {u";PWD=secret", u"", true, false},
        {u"MS Access;PWD=x", u"MS Access", true, false},
        {u"Paradox 4.X;PWD=x", u"Paradox 4.X", false, false},
        {u" dBASE IV ", u"dBASE IV", false, false},
        {u"odbc;DSN=Sales", u"odbc", false, true},
        {u"DSN=Sales;UID=ann", u"", true, false},
    };
    for (const Case& c : cases) {
        const ConnectString parsed = ConnectString::Parse(c.text);
        EXPECT_EQ(parsed.type(), c.type);
        EXPECT_EQ(parsed.IsAccess(), c.access);
        EXPECT_EQ(parsed.IsOdbc(), c.odbc);
    }
}

TEST(ConnectStringTest, ItemsAreFoundWithoutRegardToCaseAndBracesHoldSemicolons) {
    const ConnectString parsed =
        ConnectString::Parse(u"ODBC;dsn=Sales;UID=ann;pwd={a;b}c};DATABASE=acct");
    EXPECT_EQ(parsed.Value(u"DSN"), u"Sales");
    EXPECT_EQ(parsed.Value(u"uid"), u"ann");
    EXPECT_EQ(parsed.Password(), u"a;b}c");
    EXPECT_EQ(parsed.Value(u"DATABASE"), u"acct");
    EXPECT_EQ(parsed.Value(u"APP"), std::nullopt);
}

TEST(ConnectStringTest, WithoutPasswordDropsEveryPwdItem) {
    struct Case {
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {u";PWD=secret", u""},
        {u"MS Access;PWD=secret", u"MS Access"},
        {u"ODBC;DSN=a;PWD=secret;UID=b", u"ODBC;DSN=a;UID=b"},
        {u"ODBC;DSN=a;PWD={x;y};Pwd=z", u"ODBC;DSN=a"},
        {u"Paradox 4.X", u"Paradox 4.X"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConnectString::Parse(c.text).WithoutPassword(), c.shown);
    }
}

}  // namespace
}  // namespace qvx::dao
