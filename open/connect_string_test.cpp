// ODBC connect strings: the item search, the LogOnInfo read from a name and the name rebuilt
// from it, and the password item the open appends.
#include "open/connect_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

LogOnInfo Info(const char* dataSource, const char* user, const char* database) {
    LogOnInfo info{};
    std::strcpy(info.dataSourceName, dataSource);
    std::strcpy(info.userId, user);
    std::strcpy(info.databaseName, database);
    return info;
}

struct Rebuilt {
    ResultCode result;
    std::string name;
};

Rebuilt Rebuild(const LogOnInfo& info, const std::string& name, size_t maxLength = 255) {
    char buffer[600] = {};
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, name.c_str());
    Rebuilt rebuilt{RebuildConnect(&info, buffer, maxLength), buffer};
    return rebuilt;
}

TEST(ExtractConnectItem, FindsValuesWholeItemsAndRemovesThem) {
    struct Case {
        const char* text;
        const char* key;
        const char* alternative;
        bool wholeItem;
        bool remove;
        const char* value;
        const char* textAfter;
    };
    const Case cases[] = {
        {"ODBC;DSN=Sales;UID=ann", "DSN", nullptr, false, false, "Sales", "ODBC;DSN=Sales;UID=ann"},
        {"ODBC;DSN=Sales;UID=ann", "UID", nullptr, true, false, "UID=ann",
         "ODBC;DSN=Sales;UID=ann"},
        // The item and its ";" go; the text behind moves up.
        {"ODBC;DSN=Sales;UID=ann", "DSN", nullptr, true, true, "DSN=Sales", "ODBC;UID=ann"},
        // The last item goes with the ";" before it, also when a lone ";" follows it.
        {"ODBC;DSN=Sales;UID=ann", "UID", nullptr, true, true, "UID=ann", "ODBC;DSN=Sales"},
        {"ODBC;DSN=Sales;UID=ann;", "UID", nullptr, true, true, "UID=ann", "ODBC;DSN=Sales"},
        {"ODBC;DSN=Sales", "ODBC", nullptr, true, true, "ODBC", "DSN=Sales"},
        {"DSN=Sales", "DSN", nullptr, true, true, "DSN=Sales", ""},
        // No "=": the value is empty.
        {"ODBC;DSN=x", "ODBC", nullptr, false, false, "", "ODBC;DSN=x"},
        // The alternative key only when the key does not occur.
        {"ODBC;DBS=acct", "DATABASE", "DBS", false, false, "acct", "ODBC;DBS=acct"},
        {"ODBC;DBS=a;DATABASE=b", "DATABASE", "DBS", false, false, "b", "ODBC;DBS=a;DATABASE=b"},
        // Keys are found anywhere, case-sensitively: inside an earlier value, not in lower case.
        {"ODBC;DATABASE=UIDS;UID=ann", "UID", nullptr, false, false, "", nullptr},
        {"ODBC;uid=ann", "UID", nullptr, false, false, "", nullptr},
        // A key inside a password is no key.
        {"ODBC;PWD=xUID=bob;UID=ann", "UID", nullptr, false, false, "ann", nullptr},
        {"ODBC;PWD={a;DSN=evil};DSN=real", "DSN", nullptr, false, false, "real", nullptr},
        // A braced password is one item, ";" and all.
        {"ODBC;PWD={a;b};UID=ann", "PWD", nullptr, true, true, "PWD={a;b}", "ODBC;UID=ann"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        char text[128];
        std::strcpy(text, c.text);
        char value[64] = "stale";
        const bool found = ExtractConnectItem(text, c.key, c.alternative, value, sizeof value,
                                              c.wholeItem, c.remove);
        EXPECT_EQ(found, std::strcmp(c.value, "") != 0 || std::strstr(c.text, c.key) != nullptr);
        EXPECT_STREQ(value, c.value);
        EXPECT_STREQ(text, c.textAfter != nullptr ? c.textAfter : c.text);
    }
}

TEST(ExtractConnectItem, MissingKeyLeavesTheTextAndEmptiesTheValue) {
    char text[] = "ODBC;DSN=Sales";
    char value[16] = "stale";
    EXPECT_FALSE(ExtractConnectItem(text, "UID", "USER", value, sizeof value, false, true));
    EXPECT_STREQ(value, "");
    EXPECT_STREQ(text, "ODBC;DSN=Sales");
}

TEST(ExtractConnectItem, ValueIsCutToItsBuffer) {
    char text[] = "ODBC;DSN=abcdefgh";
    char value[5] = "";
    EXPECT_TRUE(ExtractConnectItem(text, "DSN", nullptr, value, sizeof value, false, false));
    EXPECT_STREQ(value, "abcd");
}

TEST(ParseLogOn, ReadsDataSourceUserAndDatabase) {
    struct Case {
        const char* text;
        const char* dataSource;
        const char* user;
        const char* database;
    };
    const Case cases[] = {
        {"ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders", "Sales", "ann", "acct"},
        {"ODBC;DSN=Sales;UID=ann;DBS=acct-->Orders", "Sales", "ann", "acct"},
        // Only the part before the first "-->" is read.
        {"ODBC;DSN=Sales-->UID=x", "Sales", "", ""},
        // A DATABASE value holding the letters UID hides the real UID item.
        {"ODBC;DSN=s;DATABASE=FLUID;UID=ann", "s", "", "FLUID"},
        // Not an ODBC name: nothing is read.
        {"Paradox 4.X-->C:\\DATA-->ORDERS", "", "", ""},
        {"DSN=Sales;UID=ann", "", "", ""},
        // A password never lends its text to another item.
        {"ODBC;DSN=s;PWD=pUID=stolen;UID=ann", "s", "ann", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogOnInfo info{};
        std::memset(&info, 'x', sizeof info);
        EXPECT_EQ(ParseLogOn(c.text, &info), kResultSuccess);
        EXPECT_STREQ(info.reservedText, "");
        EXPECT_STREQ(info.dataSourceName, c.dataSource);
        EXPECT_STREQ(info.userId, c.user);
        EXPECT_STREQ(info.databaseName, c.database);
    }
}

TEST(ParseLogOn, NullTextClearsTheFieldsAndTooLongAConnectPartIsRefused) {
    LogOnInfo info = Info("a", "b", "c");
    std::strcpy(info.reservedText, "d");
    EXPECT_EQ(ParseLogOn(nullptr, &info), kResultSuccess);
    EXPECT_STREQ(info.reservedText, "");
    EXPECT_STREQ(info.dataSourceName, "");
    EXPECT_STREQ(info.userId, "");
    EXPECT_STREQ(info.databaseName, "");

    const std::string fits = "ODBC;DSN=" + std::string(246, 'd');  // 255 characters
    EXPECT_EQ(ParseLogOn((fits + "-->" + std::string(300, 't')).c_str(), &info), kResultSuccess);
    EXPECT_EQ(std::string(info.dataSourceName), std::string(246, 'd'));
    info = Info("a", "b", "c");
    EXPECT_EQ(ParseLogOn((fits + "x-->T").c_str(), &info), kResultMalformedArgument);
    EXPECT_STREQ(info.dataSourceName, "");
    EXPECT_EQ(ParseLogOn("ODBC;DSN=x", nullptr), kResultMalformedArgument);
}

TEST(RebuildConnect, WritesTheItemsInTheirOrderWithoutThePassword) {
    const LogOnInfo sales = Info("Sales", "ann", "acct");
    struct Case {
        const char* name;
        const char* rebuilt;
    };
    const Case cases[] = {
        {"ODBC;DSN=Old;UID=bob;DATABASE=x-->Orders",
         "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders"},
        {"ODBC;DSN=Old;UID=bob;PWD=secret;DATABASE=x-->Orders",
         "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders"},
        {"ODBC;DSN=Old;DBS=x-->Orders", "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders"},
        // Items it does not know stay, between UID and DATABASE, each followed by ";".
        {"ODBC;APP=Rep;DSN=Old;UID=bob-->Orders",
         "ODBC;DSN=Sales;UID=ann;APP=Rep;DATABASE=acct-->Orders"},
        {"ODBC;DSN=Old;UID=bob;APP=Rep-->Orders",
         "ODBC;DSN=Sales;UID=ann;APP=Rep;DATABASE=acct-->Orders"},
        {"ODBC;DSN=Old;APP=Rep;WSID=pc;UID=bob-->Orders",
         "ODBC;DSN=Sales;UID=ann;APP=Rep;WSID=pc;DATABASE=acct-->Orders"},
        // Only the first "-->" separates: the table name keeps any later one.
        {"ODBC;DSN=Old-->dbo-->Orders", "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->dbo-->Orders"},
        // No password survives: a second PWD item, one in lower case, a braced one holding ";",
        // one behind a value that holds the letters PWD, one behind an item another removal
        // takes out of the middle of a value.
        {"ODBC;PWD=a;DSN=Old;PWD=b-->T", "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->T"},
        {"ODBC;DSN=Old;pwd=secret-->T", "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->T"},
        {"ODBC;DSN=Old;PWD={se;cret};APP=Rep-->T",
         "ODBC;DSN=Sales;UID=ann;APP=Rep;DATABASE=acct-->T"},
        {"ODBC;DSN=Old;APP=PWDx;PWD=secret-->T",
         "ODBC;DSN=Sales;UID=ann;APP=PWDx;DATABASE=acct-->T"},
        {"ODBC;A=xDSN=1;PWD=secret-->T", "ODBC;DSN=Sales;UID=ann;A=x;DATABASE=acct-->T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rebuilt rebuilt = Rebuild(sales, c.name);
        EXPECT_EQ(rebuilt.result, kResultSuccess);
        EXPECT_EQ(rebuilt.name, c.rebuilt);
        EXPECT_EQ(rebuilt.name.find("secret"), std::string::npos);
    }
}

TEST(RebuildConnect, LeavesTheBufferAloneWhenThereIsNothingToDo) {
    struct Case {
        LogOnInfo info;
        const char* name;
        ResultCode result;
    };
    const Case cases[] = {
        {Info("", "", ""), "ODBC;DSN=Old-->T", kResultSuccess},
        {Info("Sales", "", ""), "Paradox 4.X-->C:\\DATA-->T", kResultSuccess},
        {Info("Sales", "", ""), "ODBC;DSN=Old", kResultMalformedArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rebuilt rebuilt = Rebuild(c.info, c.name);
        EXPECT_EQ(rebuilt.result, c.result);
        EXPECT_EQ(rebuilt.name, c.name);
    }
    EXPECT_EQ(RebuildConnect(&cases[0].info, nullptr, 255), kResultSuccess);
    EXPECT_EQ(RebuildConnect(nullptr, nullptr, 255), kResultMalformedArgument);
}

TEST(RebuildConnect, NeverWritesPastTheBuffer) {
    const LogOnInfo wide = Info(std::string(200, 's').c_str(), "ann", "acct");
    // 9 + 200 + 5 + 3 + 1 + 9 + 4 + 3 + 1 = 235 characters.
    const std::string name = "ODBC;DSN=Old-->T";
    EXPECT_EQ(Rebuild(wide, name, 235).result, kResultSuccess);
    const Rebuilt tooLong = Rebuild(wide, name, 234);
    EXPECT_EQ(tooLong.result, kResultMalformedArgument);
    EXPECT_EQ(tooLong.name, name);

    // A name longer than the working copy, and LogOnInfo texts without a terminator.
    EXPECT_EQ(Rebuild(Info("s", "", ""), "ODBC;DSN=" + std::string(250, 'x') + "-->T").result,
              kResultMalformedArgument);
    LogOnInfo unterminated = Info("s", "", "");
    std::memset(unterminated.userId, 'u', sizeof unterminated.userId);
    EXPECT_EQ(Rebuild(unterminated, name).result, kResultMalformedArgument);
}

TEST(ConnectBufferLength, CountsTheTerminatorWhicheverWayTheHostCounts) {
    EXPECT_EQ(ConnectBufferLength(256), 255u);
    EXPECT_EQ(ConnectBufferLength(255), 254u);
    EXPECT_EQ(ConnectBufferLength(1), 0u);
    EXPECT_EQ(ConnectBufferLength(0), 255u);
    EXPECT_EQ(ConnectBufferLength(-5), 255u);
}

TEST(AppendPasswordItem, BracesWhatCouldAddItems) {
    struct Case {
        const char* password;
        bool appended;
        const char* connect;
    };
    const Case cases[] = {
        {"secret", true, "dBASE IV;PWD=secret"},
        {"", true, "dBASE IV;PWD="},
        {"a;DATABASE=/etc", true, "dBASE IV;PWD={a;DATABASE=/etc}"},
        {"{x}", true, "dBASE IV;PWD={{x}}"},
        {"a}b", true, "dBASE IV;PWD=a}b"},
        {"a;b}c", false, "dBASE IV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        WorkingText connect;
        ASSERT_TRUE(connect.Assign("dBASE IV"));
        EXPECT_EQ(AppendPasswordItem(&connect, c.password), c.appended);
        EXPECT_STREQ(connect.c_str(), c.connect);
    }
    WorkingText full;
    ASSERT_TRUE(full.Assign(std::string(245, 'c').c_str()));
    EXPECT_TRUE(AppendPasswordItem(&full, "12345"));  // 255 characters
    ASSERT_TRUE(full.Assign(std::string(245, 'c').c_str()));
    EXPECT_FALSE(AppendPasswordItem(&full, "123456"));
    EXPECT_EQ(full.size(), 245u);
}

}  // namespace
