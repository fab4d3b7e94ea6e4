// The ANSI code page chosen by win.ini: QVX_ACP holds no valid code page here, so the entry
// ACP of section [qvx] decides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "qvxwin/codepage.h"
#include "qvxwin/qvxext.h"

namespace {

class AcpFromProfile : public testing::Environment {
  public:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("qvx_acp_profile_" + std::to_string(getpid()) + ".ini");
        std::ofstream(path_) << "[other]\nACP=936\n\n[ QVX ]\n  acp = \"949\"  \n";
        setenv("QVX_WIN_INI", path_.c_str(), 1);
        setenv("QVX_ACP", "1234", 1);  // no code page we offer: ignored
    }
    void TearDown() override { std::filesystem::remove(path_); }

  private:
    std::filesystem::path path_;
};

testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new AcpFromProfile);

TEST(AcpFromProfile, ProfileEntryChoosesTheCodePage) {
    EXPECT_EQ(949u, GetACP());
    EXPECT_EQ(949u, GetOEMCP());
    EXPECT_TRUE(IsDBCSLeadByte(0xB0));
    WCHAR w[2] = {};
    ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "\xB0\xA1", 2, w, 2));
    EXPECT_EQ(u'\uAC00', w[0]);
}

TEST(AcpFromProfile, ChosenOnceForTheProcess) {
    ASSERT_EQ(949u, GetACP());
    const std::string path = std::getenv("QVX_WIN_INI");
    std::ofstream(path) << "[qvx]\nACP=950\n";
    EXPECT_EQ(949u, GetACP());
}

// GetACP passes over a setting that names no code page; a program asks whether one did, and is
// told which and what the code pages are. The environment is read anew at each question.
TEST(AcpFromProfile, ASettingThatNamesNoCodePageIsTold) {
    struct Case {
        const char* acp;  // null: unset
        const char* mustHold;  // null: no problem
    } cases[] = {
        {"1234", "QVX_ACP is \"1234\", which names no ANSI code page here"},
        {"65001", "QVX_ACP is \"65001\""},
        {"bogus", "QVX_ACP is \"bogus\""},
        {" 1251 ", nullptr},
        {"", nullptr},     // blank: the profile decides, and its 949 is one
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        if (c.acp == nullptr) {
            unsetenv("QVX_ACP");
        } else {
            setenv("QVX_ACP", c.acp, 1);
        }
        char message[600] = {};
        const int length = QvxAnsiCodePageProblem(message, sizeof message);
        if (c.mustHold == nullptr) {
            EXPECT_EQ(length, 0) << c.acp << ": " << message;
            continue;
        }
        ASSERT_GT(length, 0) << c.acp;
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(message));
        EXPECT_NE(std::string(message).find(c.mustHold), std::string::npos) << message;
        EXPECT_NE(std::string(message).find("1251 (Cyrillic)"), std::string::npos) << message;
        // Cut to the buffer, and terminated.
        char small[8];
        EXPECT_EQ(QvxAnsiCodePageProblem(small, sizeof small), length);
        EXPECT_EQ(std::string(small), std::string(message).substr(0, 7));
        EXPECT_EQ(QvxAnsiCodePageProblem(nullptr, 0), length);
    }
    // A profile entry that names none is told as the profile's.
    unsetenv("QVX_ACP");
    std::ofstream(std::getenv("QVX_WIN_INI")) << "[qvx]\nACP=utf8\n";
    char message[600] = {};
    ASSERT_GT(QvxAnsiCodePageProblem(message, sizeof message), 0);
    EXPECT_NE(std::string(message).find("the entry ACP of section [qvx] in win.ini is \"utf8\""),
              std::string::npos)
        << message;
    setenv("QVX_ACP", "1234", 1);
}

}  // namespace
