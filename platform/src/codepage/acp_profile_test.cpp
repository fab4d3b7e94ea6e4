// The ANSI code page chosen by win.ini: QVX_ACP holds no valid code page here, so the entry
// ACP of section [qvx] decides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qvxwin/codepage.h"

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

}  // namespace
