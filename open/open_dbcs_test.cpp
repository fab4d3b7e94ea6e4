// Table names and connect strings in code page 932, where a trail byte can look like "\" or like
// a key's first letter. This executable runs with QVX_ACP=932.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/text.h"
#include "open/connect_string.h"
#include "open/table_names.h"
#include "qvxwin/codepage.h"

namespace {

// "表" is 0x95 0x5C (its trail byte a backslash); 0x83 0x44 is a character whose trail byte is D.
constexpr char kHyou[] = "\x95\x5C";
constexpr char kTrailD[] = "\x83\x44";

TEST(OpenDbcs, RunsInCodePage932) {
    ASSERT_EQ(GetACP(), 932u);
}

TEST(OpenDbcs, ATrailByteIsNoPathSeparator) {
    const std::string path = std::string("C:\\DATA\\") + kHyou + ".DBF";
    DriverHeapPtr<TableLocation> location;
    WorkingText localName;
    bool foxPro = false;
    ASSERT_EQ(BuildTableLocation(path.c_str(), &location, &localName, &foxPro), kResultSuccess);
    EXPECT_STREQ(location->databasePath, "C:\\DATA");
    EXPECT_EQ(std::string(localName.c_str()), kHyou);
    EXPECT_EQ(std::string(location->qualifiedName),
              std::string("FoxPro 2.5-->C:\\DATA-->") + kHyou);

    // A directory ending in that character keeps the character whole.
    const std::string inside = std::string("C:\\") + kHyou + "\\T.DB";
    ASSERT_EQ(BuildTableLocation(inside.c_str(), &location, &localName, &foxPro), kResultSuccess);
    EXPECT_EQ(std::string(location->databasePath), std::string("C:\\") + kHyou);
}

TEST(OpenDbcs, KeysStartOnlyAtCharacterBoundaries) {
    const std::string text = std::string("ODBC;APP=") + kTrailD + "SN=evil;DSN=real-->T";
    LogOnInfo info{};
    ASSERT_EQ(ParseLogOn(text.c_str(), &info), kResultSuccess);
    EXPECT_STREQ(info.dataSourceName, "real");
    EXPECT_EQ(FindText(text.c_str(), "DSN"), text.c_str() + text.find(";DSN") + 1);
}

}  // namespace
