// The engine error report in code page 932 (QVX_ACP=932): cut to the host's buffer without
// splitting a double-byte character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/engine_testing.h"
#include "driver/host_records.h"
#include "engine/engine_session.h"
#include "qvxwin/codepage.h"

namespace et = qvx::enginetest;

namespace {

TEST(EngineSessionDbcs, ReportIsCutBeforeADoubleByteCharacter) {
    ASSERT_EQ(GetACP(), 932u);
    CoInitialize(nullptr);
    et::Reset();
    std::string description = "ab";
    for (int i = 0; i < 200; ++i) {
        description += "\xE3\x81\x82";  // "あ" in UTF-8; two bytes in code page 932
    }
    ASSERT_TRUE(et::FailCall("DBEngine.get_Workspaces", et::Fault::Engine(3024, description)));
    Workspaces* workspaces = nullptr;
    ASSERT_NE(SessionEngine(), nullptr);
    EXPECT_TRUE(FAILED(SessionEngine()->get_Workspaces(&workspaces)));

    char errorText[kErrorTextCapacity];
    EXPECT_EQ(ReportEngineError(errorText), kResultEngineFailure);
    // "ab" and 126 whole characters: 254 bytes; the 127th would leave no room for the
    // terminator, and a byte cut at 255 would keep half of it.
    std::string expected = "ab";
    for (int i = 0; i < 126; ++i) {
        expected += "\x82\xA0";
    }
    EXPECT_EQ(std::string(errorText), expected);

    CloseEngineSession();
    EXPECT_EQ(et::LiveObjectCount(), 0);
    et::Reset();
    CoUninitialize();
}

}  // namespace
