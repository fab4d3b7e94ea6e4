// Table names: the Paradox family, the TableLocation built from a table file's path, and the
// working copies that refuse what they cannot hold.
#include "open/table_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TableNames, ParadoxFamily) {
    struct Case {
        const char* extension;
        bool paradox;
    };
    const Case cases[] = {
        {"db", true},   {"DB", true},   {"Px", true},   {"set", true}, {"VaL", true},
        {"R01", true},  {"F", true},    {"G23", true},  {"X02", true}, {"Y", true},
        {"r01", false}, {"dbf", false}, {"DBF", false}, {"", false},   {"DBX", false},
        {"xg", false},  {"D-B", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsParadoxExtension(c.extension), c.paradox) << c.extension;
    }
    EXPECT_FALSE(IsParadoxExtension(nullptr));
}

TEST(TableNames, OdbcNamesContainTheMarkerCaseSensitively) {
    EXPECT_TRUE(IsOdbcName("ODBC;DSN=x-->T"));
    EXPECT_TRUE(IsOdbcName("DSN=x;ODBC-->T"));
    EXPECT_FALSE(IsOdbcName("odbc;DSN=x-->T"));
    EXPECT_FALSE(IsOdbcName("Paradox 4.X-->C:\\DATA-->T"));
    EXPECT_FALSE(IsOdbcName(nullptr));
}

struct Built {
    ResultCode result;
    std::string databasePath;
    std::string qualifiedName;
    std::string localName;
    bool isFoxProKind;
};

Built Build(const std::string& path) {
    DriverHeapPtr<TableLocation> location;
    WorkingText localName;
    EXPECT_TRUE(localName.Assign("stale"));
    bool foxPro = true;
    Built built{BuildTableLocation(path.c_str(), &location, &localName, &foxPro), "", "", "",
                foxPro};
    if (built.result == kResultSuccess) {
        built.databasePath = location->databasePath;
        built.qualifiedName = location->qualifiedName;
        built.localName = localName.c_str();
    }
    return built;
}

TEST(BuildTableLocation, NamesTheFileAsParadoxOrFoxPro) {
    struct Case {
        const char* path;
        const char* databasePath;
        const char* qualifiedName;
        const char* localName;
        bool foxPro;
    };
    const Case cases[] = {
        {"C:\\DATA\\ORDERS.DBF", "C:\\DATA", "FoxPro 2.5-->C:\\DATA-->ORDERS", "ORDERS", true},
        {"C:\\DATA\\ORDERS.DB", "C:\\DATA", "Paradox 4.X-->C:\\DATA-->ORDERS", "ORDERS", false},
        {"/data/sales/orders.px", "/data/sales", "Paradox 4.X-->/data/sales-->orders", "orders",
         false},
        {"/data/sales/orders.r01", "/data/sales", "FoxPro 2.5-->/data/sales-->orders", "orders",
         true},
        // The last dot starts the extension; a name without one is FoxPro's.
        {"/data/my.orders.R01", "/data", "Paradox 4.X-->/data-->my.orders", "my.orders", false},
        {"/data/ORDERS", "/data", "FoxPro 2.5-->/data-->ORDERS", "ORDERS", true},
        {"/data.d/ORDERS", "/data.d", "FoxPro 2.5-->/data.d-->ORDERS", "ORDERS", true},
        // A root keeps its separator: without it the path would name the current directory.
        {"/ORDERS.DBF", "/", "FoxPro 2.5-->/-->ORDERS", "ORDERS", true},
        {"C:\\ORDERS.DBF", "C:\\", "FoxPro 2.5-->C:\\-->ORDERS", "ORDERS", true},
        {"ORDERS.DBF", "", "FoxPro 2.5-->-->ORDERS", "ORDERS", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Built built = Build(c.path);
        ASSERT_EQ(built.result, kResultSuccess);
        EXPECT_EQ(built.databasePath, c.databasePath);
        EXPECT_EQ(built.qualifiedName, c.qualifiedName);
        EXPECT_EQ(built.localName, c.localName);
        EXPECT_EQ(built.isFoxProKind, c.foxPro);
    }
}

TEST(BuildTableLocation, RefusesADirectoryLongerThanItsField) {
    const std::string fits = "/" + std::string(126, 'd');  // 127 characters
    EXPECT_EQ(Build(fits + "/T.DBF").databasePath, fits);
    EXPECT_EQ(Build(fits + "d/T.DBF").result, kResultMalformedArgument);
}

TEST(FixedText, RefusesWhatDoesNotFitAndKeepsItsText) {
    FixedText<8> text;
    EXPECT_TRUE(text.Assign("1234567"));
    EXPECT_FALSE(text.Assign("12345678"));
    EXPECT_STREQ(text.c_str(), "1234567");
    EXPECT_FALSE(text.Append("x"));
    ASSERT_TRUE(text.Assign("abc"));
    EXPECT_TRUE(text.Append("defg"));
    EXPECT_FALSE(text.Append("h"));
    EXPECT_STREQ(text.c_str(), "abcdefg");
    text.CutAt(text.c_str() + 2);
    EXPECT_STREQ(text.c_str(), "ab");
    EXPECT_EQ(text.size(), 2u);
    EXPECT_TRUE(text.Assign(nullptr));
    EXPECT_TRUE(text.empty());
}

TEST(FixedText, BoundedLengthOfUnterminatedFields) {
    const char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(BoundedTextLength(field, sizeof field), 4u);
    EXPECT_EQ(BoundedTextLength("ab", 4), 2u);
    EXPECT_EQ(BoundedTextLength(nullptr, 4), 0u);
}

}  // namespace
