// Scripted dialogs over the system's own dialog boxes (needs a display: under Wine, Xvfb). The
// templates are this program's resources (scripted_dialogs_test.rc).
#include <gtest/gtest.h>

#include <string>

#include "qvxwin/user.h"

namespace {

std::string g_typed;

INT_PTR CALLBACK AnswerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, 101, "filled");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        char text[64] = "";
        GetDlgItemTextA(dialog, 100, text, sizeof text);
        g_typed = text;
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}

std::string Record() {
    const int length = QvxGetDialogRecord(nullptr, 0);
    std::string record(static_cast<size_t>(length) + 1, '\0');
    QvxGetDialogRecord(record.data(), length + 1);
    record.resize(static_cast<size_t>(length));
    return record;
}

INT_PTR Show(LPCSTR name) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), name, nullptr, AnswerProc, 0);
}

class ScriptedDialogsTest : public ::testing::Test {
  protected:
    void SetUp() override { g_typed.clear(); }
    void TearDown() override { QvxSetDialogScript(nullptr); }
};

TEST_F(ScriptedDialogsTest, AScriptAnswersTheDialogsOfItsTemplates) {
    const std::string shown = "ANSWER_DLG caption=\"Answer\" 100=\"\" 101=\"filled\"";
    struct Case {
        const char* what;
        const char* script;
        INT_PTR result;
        const char* typed;
        std::string record;
    } cases[] = {
        {"typed and OK", "ANSWER_DLG 100=\"ann smith\" press=1\n", 1, "ann smith",
         shown + " ended\n"},
        {"enter presses the default button", "answer_dlg 100=x enter", 1, "x", shown + " ended\n"},
        {"escape", "ANSWER_DLG 100=x escape", 0, "", shown + " ended\n"},
        {"any template", "* press=2", 0, "", shown + " ended\n"},
        {"a label is no edit field", "ANSWER_DLG 101=x press=2", 0, "",
         shown + " ended error=\"101 is no edit field\"\n"},
        {"still open after the actions", "ANSWER_DLG 100=x", -1, "",
         shown + " result=-1 error=\"still open after the script's actions\"\n"},
        {"no answer left", "", -1, "",
         "ANSWER_DLG error=\"the dialog script has no answer left\" result=-1\n"},
        {"a line for another template", "OTHER_DLG press=1", -1, "",
         "ANSWER_DLG error=\"the script's line 1 answers OTHER_DLG\" result=-1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_typed.clear();
        ASSERT_TRUE(QvxSetDialogScript(c.script));
        EXPECT_EQ(Show("ANSWER_DLG"), c.result);
        EXPECT_EQ(g_typed, c.typed);
        EXPECT_EQ(Record(), c.record);
    }
}

TEST_F(ScriptedDialogsTest, LinesGoToTheDialogsInTurnAndNumberedTemplatesByNumber) {
    ASSERT_TRUE(QvxSetDialogScript("ANSWER_DLG 100=one press=1\n7 escape\n#a comment\n"));
    EXPECT_EQ(Show("ANSWER_DLG"), 1);
    EXPECT_EQ(g_typed, "one");
    EXPECT_EQ(Show(MAKEINTRESOURCEA(7)), 0);
    EXPECT_EQ(Show("ANSWER_DLG"), -1);
    const std::string record = Record();
    EXPECT_NE(record.find("#7 caption=\"Numbered\" ended\n"), std::string::npos) << record;
    EXPECT_NE(record.find("ANSWER_DLG error=\"the dialog script has no answer left\""),
              std::string::npos)
        << record;
}

TEST_F(ScriptedDialogsTest, AScriptThatDoesNotParseChangesNothing) {
    ASSERT_TRUE(QvxSetDialogScript("ANSWER_DLG press=2"));
    SetLastError(0);
    EXPECT_FALSE(QvxSetDialogScript("ANSWER_DLG wave"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Show("ANSWER_DLG"), 0);  // the earlier script still answers
}

}  // namespace
