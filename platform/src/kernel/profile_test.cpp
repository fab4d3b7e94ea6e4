// Profile strings: parsing, lookups, lists, truncation and where the win.ini file is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "qvxwin/kernel.h"
#include "qvxwin/modules.h"

namespace fs = std::filesystem;

namespace {

// Saves an environment variable and puts it back.
class ScopedEnv {
  public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) {
            old_ = v;
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

constexpr const char* kWinIni =
    "\xEF\xBB\xBF; a comment\r\n"
    "orphan=before any section\r\n"
    "[Settings]\r\n"
    "Name = Value with spaces   \r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"abc'\r\n"
    "Empty=\r\n"
    "# another comment\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "\r\n"
    "[ Other ]\n"
    "Key=other\n"
    "Number=42\n"
    "Negative=-5\n"
    "Mixed=12abc\n"
    "[settings]\n"
    "late=found\n";

class ProfileTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qvx_profile_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        Write(dir_ / "win.ini", kWinIni);
        setenv("QVX_WIN_INI", (dir_ / "win.ini").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void Write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    static std::string Get(LPCSTR app, LPCSTR key, LPCSTR dflt = "<default>") {
        char buf[256];
        const DWORD n = GetProfileStringA(app, key, dflt, buf, sizeof buf);
        return std::string(buf, n);
    }

    fs::path dir_;
    ScopedEnv winIni_{"QVX_WIN_INI"};
    ScopedEnv xdg_{"XDG_CONFIG_HOME"};
    ScopedEnv home_{"HOME"};
};

TEST_F(ProfileTest, LooksUpTrimmedUnquotedValues) {
    struct Case {
        LPCSTR app;
        LPCSTR key;
        LPCSTR dflt;
        std::string expected;
    };
    const Case cases[] = {
        {"Settings", "Name", "d", "Value with spaces"},
        {"SETTINGS", "nAmE", "d", "Value with spaces"},  // names ignore case
        {" Settings ", " Name ", "d", "Value with spaces"},
        {"Settings", "Quoted", "d", "  padded  "},
        {"Settings", "Single", "d", "x"},
        {"Settings", "Mismatch", "d", "\"abc'"},
        {"Settings", "Empty", "d", ""},  // present but empty: not the default
        {"Settings", "dup", "d", "first"},
        {"Settings", "late", "d", "found"},  // a section named twice is one
        {"Other", "Key", "d", "other"},
        {"Settings", "Missing", "dflt  ", "dflt"},  // the default loses trailing blanks
        {"Settings", "Missing", nullptr, ""},
        {"Nowhere", "Name", "d", "d"},
        {"Settings", "; a comment", "d", "d"},
        {"Settings", "orphan", "d", "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, Get(c.app, c.key, c.dflt)) << c.app << "/" << c.key;
    }
}

TEST_F(ProfileTest, CutsValuesToTheBuffer) {
    struct Case {
        DWORD size;
        DWORD result;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, ""},
        {5, 4, "Valu"},
        {17, 16, "Value with space"},
        {18, 17, "Value with spaces"},
        {40, 17, "Value with spaces"},
    };
    for (const Case& c : cases) {
        char buf[48];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(c.result, GetProfileStringA("Settings", "Name", "", buf, c.size)) << c.size;
        EXPECT_STREQ(c.expected, buf) << c.size;
        EXPECT_EQ('#', buf[c.size]) << "written past the end, size " << c.size;
    }
    char untouched = '#';
    EXPECT_EQ(0u, GetProfileStringA("Settings", "Name", "", &untouched, 0));
    EXPECT_EQ('#', untouched);
    EXPECT_EQ(0u, GetProfileStringA("Settings", "Name", "", nullptr, 10));
    // The default follows the same rule.
    char buf[4];
    EXPECT_EQ(3u, GetProfileStringA("Settings", "Missing", "default", buf, sizeof buf));
    EXPECT_STREQ("def", buf);
}

TEST_F(ProfileTest, ListsKeysAndSections) {
    const std::string keys("Name\0Quoted\0Single\0Mismatch\0Empty\0dup\0late\0", 43);
    char buf[128];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(keys.size(), GetProfileStringA("settings", nullptr, "d", buf, sizeof buf));
    EXPECT_EQ(keys + '\0', std::string(buf, keys.size() + 1));

    const std::string sections("Settings\0Other\0", 15);
    ASSERT_EQ(sections.size(), GetProfileStringA(nullptr, nullptr, "d", buf, sizeof buf));
    EXPECT_EQ(sections + '\0', std::string(buf, sections.size() + 1));

    // A list that does not fit is cut and ends in two terminators.
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(8u, GetProfileStringA("Settings", nullptr, "d", buf, 10));
    EXPECT_EQ(std::string("Name\0Quo\0\0#", 11), std::string(buf, 11));

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(0u, GetProfileStringA("Nowhere", nullptr, "d", buf, sizeof buf));
    EXPECT_EQ(std::string("\0\0", 2), std::string(buf, 2));
}

TEST_F(ProfileTest, MissingFileGivesTheDefault) {
    setenv("QVX_WIN_INI", (dir_ / "absent.ini").c_str(), 1);
    SetLastError(0);
    EXPECT_EQ("d", Get("Settings", "Name", "d"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(0u, GetProfileStringA(nullptr, nullptr, "d", buf, sizeof buf));
    EXPECT_EQ(std::string("\0\0", 2), std::string(buf, 2));
    EXPECT_EQ(7u, GetProfileIntA("Other", "Number", 7));
}

TEST_F(ProfileTest, ReadsTheFileAtEveryCall) {
    EXPECT_EQ("other", Get("Other", "Key"));
    Write(dir_ / "win.ini", "[Other]\nKey=changed\n");
    EXPECT_EQ("changed", Get("Other", "Key"));
}

TEST_F(ProfileTest, FindsTheFileFromTheEnvironment) {
    unsetenv("QVX_WIN_INI");
    Write(dir_ / "xdg" / "qvx" / "win.ini", "[s]\nk=from xdg\n");
    Write(dir_ / "home" / ".config" / "qvx" / "win.ini", "[s]\nk=from home\n");
    setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    EXPECT_EQ("from xdg", Get("s", "k"));
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ("from home", Get("s", "k"));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ("from home", Get("s", "k"));
    unsetenv("HOME");
    EXPECT_EQ("<default>", Get("s", "k"));
}

TEST_F(ProfileTest, PrivateProfileFilesBesideWinIni) {
    Write(dir_ / "app.ini", "[a]\nk=private\n");
    char buf[32];
    EXPECT_EQ(7u, GetPrivateProfileStringA("a", "k", "", buf, sizeof buf, "app.ini"));
    EXPECT_STREQ("private", buf);
    const std::string full = (dir_ / "app.ini").string();
    EXPECT_EQ(7u, GetPrivateProfileStringA("a", "k", "", buf, sizeof buf, full.c_str()));
    EXPECT_EQ(5u, GetPrivateProfileStringA("Other", "Key", "", buf, sizeof buf, "WIN.INI"));
    EXPECT_STREQ("other", buf);
    EXPECT_EQ(1u, GetPrivateProfileStringA("a", "k", "d", buf, sizeof buf, "none.ini"));
    EXPECT_EQ(9u, GetPrivateProfileIntA("a", "k", 9, "none.ini"));
}

TEST_F(ProfileTest, ReadsNumbers) {
    EXPECT_EQ(42u, GetProfileIntA("Other", "Number", 7));
    EXPECT_EQ(0u, GetProfileIntA("Other", "Negative", 7));
    EXPECT_EQ(12u, GetProfileIntA("Other", "Mixed", 7));
    EXPECT_EQ(0u, GetProfileIntA("Other", "Key", 7));
    EXPECT_EQ(7u, GetProfileIntA("Other", "Missing", 7));
}

}  // namespace
