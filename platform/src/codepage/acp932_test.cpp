// The process functions with 932 as the ANSI code page: this executable sets QVX_ACP=932
// before the code page is first used, and a win.ini that asks for 949, which the
// environment variable overrides.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qvxwin/codepage.h"
#include "qvxwin/kernel.h"

namespace {

class Acp932 : public testing::Environment {
  public:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("qvx_acp932_" + std::to_string(getpid()) + ".ini");
        std::ofstream(path_) << "[qvx]\nACP=949\n[cut]\nvalue=a\x82\xA0"
                                "b\n";
        setenv("QVX_WIN_INI", path_.c_str(), 1);
        setenv("QVX_ACP", "932", 1);
    }
    void TearDown() override { std::filesystem::remove(path_); }

  private:
    std::filesystem::path path_;
};

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new Acp932);

TEST(Acp932, EnvironmentChoosesTheCodePage) {
    EXPECT_EQ(932u, GetACP());
    EXPECT_EQ(932u, GetOEMCP());  // the OEM code page of a double-byte ANSI code page
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_TRUE(IsDBCSLeadByte(0xFC));
    EXPECT_FALSE(IsDBCSLeadByte(0xA0));
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0xE0));
    WCHAR w[4] = {};
    ASSERT_EQ(2, MultiByteToWideChar(CP_ACP, 0, "\x82\xA0", -1, w, 4));
    EXPECT_EQ(u'\u3042', w[0]);
}

TEST(Acp932, CharNextAndPrevUseTheProcessCodePage) {
    const char* text = "\x83\x5C\\a\x82";
    EXPECT_EQ(text + 2, CharNextA(text));
    EXPECT_EQ(text + 3, CharNextA(text + 2));
    EXPECT_EQ(text + 5, CharNextA(text + 4));  // lead byte before the terminator
    EXPECT_EQ(text + 5, CharNextA(text + 5));
    EXPECT_EQ(text + 2, CharPrevA(text, text + 3));
    EXPECT_EQ(text, CharPrevA(text, text + 2));
    EXPECT_EQ(text, CharPrevA(text, text));
}

TEST(Acp932, CopyNeverSplitsADoubleByteCharacter) {
    struct Case {
        const char* source;
        int size;
        const char* expected;
    };
    const Case cases[] = {
        {"a\x82\xA0"
         "b",
         2, "a"},
        {"a\x82\xA0"
         "b",
         3, "a"},  // room for one more byte, not for the character
        {"a\x82\xA0"
         "b",
         4, "a\x82\xA0"},
        {"a\x82\xA0"
         "b",
         9,
         "a\x82\xA0"
         "b"},
    };
    for (const Case& c : cases) {
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(buf, lstrcpynA(buf, c.source, c.size));
        EXPECT_STREQ(c.expected, buf) << c.size;
        EXPECT_EQ('#', buf[c.size]) << "written past the end";
    }
}

TEST(Acp932, ProfileValuesAreCutAtCharacterBoundaries) {
    char buf[8];
    EXPECT_EQ(1u, GetProfileStringA("cut", "value", "", buf, 3));
    EXPECT_STREQ("a", buf);
    EXPECT_EQ(3u, GetProfileStringA("cut", "value", "", buf, 4));
    EXPECT_STREQ("a\x82\xA0", buf);
}

TEST(Acp932, ComparisonsGoByBytesAndFoldOnlyAscii) {
    EXPECT_EQ(0, lstrcmpiA("ABC\x82\xA0", "abc\x82\xA0"));
    EXPECT_EQ(1, lstrcmpA("a", "B"));  // bytes: 0x61 > 0x42
    EXPECT_EQ(-1, lstrcmpiA("a", "B"));
    // Katakana A (0x83 0x41) and small ya (0x83 0x61) differ only by a trail byte that
    // looks like a letter: it is never folded.
    EXPECT_NE(0, lstrcmpiA("\x83\x41", "\x83\x61"));
    EXPECT_EQ(-1, lstrcmpA("\x83\x41", "\x83\x61"));
    EXPECT_EQ(0, lstrcmpA(nullptr, ""));
}

TEST(Acp932, CaseAndOemLeaveDoubleByteCharactersAlone) {
    char text[] = "\x83\x61z";
    CharUpperA(text);
    EXPECT_STREQ("\x83\x61Z", text);
    CharLowerA(text);
    EXPECT_STREQ("\x83\x61z", text);
    char out[8];
    ASSERT_TRUE(OemToCharA("\x83\x5C\xB1", out));
    EXPECT_STREQ("\x83\x5C\xB1", out);
    ASSERT_TRUE(CharToOemA("\x83\x5C\xB1", out));
    EXPECT_STREQ("\x83\x5C\xB1", out);
}

}  // namespace
