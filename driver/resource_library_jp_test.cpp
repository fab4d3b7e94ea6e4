// The Japanese resource library in a process whose ANSI code page is 932 (QVX_ACP=932): its
// texts arrive as code page 932 bytes, and a dialog shows them as UTF-8.
#include "driver/resource_library_fixture.h"
#include "qvxwin/codepage.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"

namespace {

INT_PTR CALLBACK CancellingProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

using JapaneseResources = ResourceLibraryFixture;

TEST_F(JapaneseResources, DriverReportsCodePage932Text) {
    ASSERT_EQ(GetACP(), 932u);
    PlaceLibrary(OutDir() / "QVXDAOjp.dll", "QVXDAOjp.dll");
    AddAtom("ZKTLCID17");
    LoadDriver();
    init_(0);
    // "OLE を初期化できません。" in code page 932.
    EXPECT_EQ(EngineFailureText(),
              "OLE \x82\xF0\x8F\x89\x8A\xFA\x89\xBB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42");
    term_(0);
}

TEST_F(JapaneseResources, ADriverInAFolderWithAJapaneseNameFindsItsLibrary) {
    // "テスト" in UTF-8, as the file system holds it. Read as code page 932 its last byte is a
    // lead byte, which must not swallow the separator behind it.
    InstallDriverIn("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    PlaceLibrary(OutDir() / "QVXDAOjp.dll", "QVXDAOjp.dll");
    AddAtom("ZKTLCID17");
    LoadDriver();
    init_(0);
    EXPECT_TRUE(IsLoaded("QVXDAOjp.dll"));
    term_(0);
}

TEST_F(JapaneseResources, DialogShowsTheCaptionAsUtf8) {
    PlaceLibrary(OutDir() / "QVXDAOjp.dll", "QVXDAOjp.dll");
    HMODULE japanese = LoadLibraryA((driverFolder_ / "QVXDAOjp.dll").c_str());
    ASSERT_NE(japanese, nullptr);
    ASSERT_TRUE(QvxSetDialogScript("TABLE_PASSWORD_DLG escape\n"));
    EXPECT_EQ(DialogBoxParamA(japanese, "TABLE_PASSWORD_DLG", nullptr, CancellingProcedure, 0), 0);
    char record[512] = "";
    QvxGetDialogRecord(record, sizeof record);
    EXPECT_NE(std::string(record).find("caption=\"テーブル パスワード\""), std::string::npos)
        << record;
    QvxSetDialogScript(nullptr);
    FreeLibrary(japanese);
}

}  // namespace
