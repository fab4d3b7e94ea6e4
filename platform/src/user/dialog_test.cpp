// DialogBoxParamA and the window functions, answered by the scripted front end, a hook, or
// no front end. The executable carries the driver's resources (qvxdao.rc); a table built
// here under a made-up module handle adds the cases those two templates do not have.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvxwin/codepage.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"

namespace {

// ---------------------------------------------------------------------------------------
// A second module's resources.

const int kModuleAnchor = 0;
// The handle is the address of a private object, so it is distinct from null, which names the
// executable in the calls below. Nothing reads the object itself.
const HMODULE kOtherModule = reinterpret_cast<HMODULE>(const_cast<int*>(&kModuleAnchor));

// Every control is visible, because a hidden button could not be pressed at all. A refused press
// on 13 or 14 therefore comes from the disabled style or the group box type.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// The fourth value is the identifier the scripts use. Fields 10, 11 and 12 differ in being
// writable, disabled and read-only, so typing must succeed for 10 alone. Tests depend on these
// styles and texts, so changing one changes what a case proves.
const QvxDialogItemResource kExtraItems[] = {
    {kChild | WS_BORDER | WS_TABSTOP, 0, 0, 10, 5, 5, 80, 12, u"EDIT", u"first"},
    {kChild | WS_BORDER | WS_TABSTOP | WS_DISABLED, 0, 0, 11, 5, 20, 80, 12, u"EDIT", u""},
    {kChild | WS_BORDER | WS_TABSTOP | ES_READONLY, 0, 0, 12, 5, 35, 80, 12, u"EDIT", u"fixed"},
    {kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0, IDOK, 100, 5, 40, 14, u"BUTTON", u"OK"},
    {kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0, IDCANCEL, 100, 20, 40, 14, u"BUTTON", u"Cancel"},
    {kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0, 9, 100, 35, 40, 14, u"BUTTON", u"&Help"},
    {kChild | BS_PUSHBUTTON | WS_DISABLED, 0, 0, 13, 100, 50, 40, 14, u"BUTTON", u"Off"},
    {kChild | BS_GROUPBOX, 0, 0, 14, 0, 0, 150, 70, u"BUTTON", u"Group"},
    {kChild | SS_LEFT, 0, 0, 15, 5, 50, 80, 9, u"STATIC", u"label"},
};
// The OK button has the plain push button style, not the default one, so Enter on this dialog has
// to fall back to IDOK.
const QvxDialogItemResource kNumberedItems[] = {
    {kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, 0, IDOK, 10, 10, 40, 14, u"BUTTON", u"OK"},
};
// The first template is found by its name, the second has a null name and is found by the number
// 42. The item count stands just before the item pointer; it is computed for the first and written
// by hand as 1 for the second.
const QvxDialogResource kOtherDialogs[] = {
    {u"EXTRA_DLG",
     0,
     0x0409,
     FALSE,
     WS_POPUP | WS_CAPTION,
     0,
     0,
     0,
     0,
     160,
     80,
     u"Extra",
     nullptr,
     nullptr,
     0,
     0,
     0,
     1,
     nullptr,
     sizeof kExtraItems / sizeof kExtraItems[0],
     kExtraItems},
    {nullptr, 42, 0x0409,  FALSE, WS_POPUP,      0, 0, 0, 0, 60, 30, u"", nullptr, nullptr, 0, 0,
     0,       1,  nullptr, 1,     kNumberedItems},
};
// The table holds no strings, hence 0 and null. The 2 is the length of kOtherDialogs and has to
// follow it when a template is added.
const QvxResourceTable kOtherTable = {QVX_RESOURCE_TABLE_VERSION, 0, nullptr, 2, kOtherDialogs};

// ---------------------------------------------------------------------------------------
// Dialog procedures that behave as the driver's do, and keep what they saw.

struct Seen {
    // Goes into control 3105 during WM_INITDIALOG and is overwritten with that control's text on
    // OK. After Cancel it still holds the seed.
    std::string user = "Admin";
    // Written on OK alone, so an empty value after Cancel shows that the typed password was not
    // read.
    std::string password;
    std::string tableName = "Orders";
    int initCalls = 0;
    LPARAM initParam = 0;
    // The identifier of the control passed in wParam of WM_INITDIALOG, which is the one about to
    // get the focus.
    int focusId = 0;
    HWND dialog = nullptr;           // of the last WM_INITDIALOG
    std::vector<HWND> dialogs;       // one a WM_INITDIALOG
    std::vector<HWND> activeInInit;  // GetActiveWindow() in each WM_INITDIALOG
    std::vector<HWND> activeInCommand;
    std::vector<int> commands;
    // Starts true and is only ever cleared, so one bad WM_COMMAND among several is still noticed.
    bool commandsWellFormed = true;
    INT_PTR endInInit = -100;  // other than -100: EndDialog with it during WM_INITDIALOG
    // Also a switch: a test sets it to -99 to make button 9 of ExtraProc open a nested dialog,
    // whose result then replaces it. With the default of -100 button 9 does nothing.
    INT_PTR nestedResult = -100;
};
// A dialog procedure gets no pointer to the test, so it reaches its record through this global. It
// points at the fixture's seen_ from SetUp to TearDown, or at a local Seen inside a child process.
Seen* gSeen = nullptr;

// The procedures call this before they act on the command, so the active window is noted before a
// nested dialog opens or EndDialog runs.
void RecordCommand(HWND dialog, WPARAM wParam, LPARAM lParam) {
    gSeen->commands.push_back(LOWORD(wParam));
    gSeen->activeInCommand.push_back(GetActiveWindow());
    // A button press carries BN_CLICKED in the high word and the button's own handle in lParam, so
    // the handle must be the one GetDlgItem finds for the low word.
    if (HIWORD(wParam) != BN_CLICKED ||
        reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, LOWORD(wParam))) {
        gSeen->commandsWellFormed = false;
    }
}

// Shared first step of the three procedures. It notes the state before the procedure sets any
// text, and may end the dialog at once when a test asks for it through endInInit.
void RecordInit(HWND dialog, WPARAM wParam, LPARAM lParam) {
    ++gSeen->initCalls;
    gSeen->initParam = lParam;
    gSeen->focusId = GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
    gSeen->activeInInit.push_back(GetActiveWindow());
    gSeen->dialogs.push_back(dialog);
    gSeen->dialog = dialog;
    if (gSeen->endInInit != -100) {
        EndDialog(dialog, gSeen->endInInit);
    }
}

// Ends with 1 on OK and 0 on Cancel, and the caller sees that number as the result of
// DialogBoxParamA. Control 3105 holds the user ID and 3100 the password.
INT_PTR CALLBACK OpenSessionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    char buffer[128];
    switch (message) {
        case WM_INITDIALOG:
            RecordInit(dialog, wParam, lParam);
            // This text is what the front end shows and records, since WM_INITDIALOG is handled
            // before the front end runs.
            SetDlgItemTextA(dialog, 3105, gSeen->user.c_str());
            return TRUE;
        case WM_COMMAND:
            RecordCommand(dialog, wParam, lParam);
            if (LOWORD(wParam) == IDOK) {
                // Both fields are read before EndDialog, because the handle finds nothing once the
                // dialog has gone. A text of more than 127 bytes would be cut to fit the buffer.
                GetDlgItemTextA(dialog, 3105, buffer, sizeof buffer);
                gSeen->user = buffer;
                GetDlgItemTextA(dialog, 3100, buffer, sizeof buffer);
                gSeen->password = buffer;
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
            }
            // FALSE only reports the message as not handled. After Cancel the result 0 has already
            // been set by EndDialog.
            return FALSE;
        default:
            return FALSE;
    }
}

// Works like OpenSessionProc, but 3102 merely shows the table name and is not read back; OK
// fetches the password alone.
INT_PTR CALLBACK TablePasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    char buffer[128];
    switch (message) {
        case WM_INITDIALOG:
            RecordInit(dialog, wParam, lParam);
            SetDlgItemTextA(dialog, 3102, gSeen->tableName.c_str());
            return TRUE;
        case WM_COMMAND:
            RecordCommand(dialog, wParam, lParam);
            if (LOWORD(wParam) == IDOK) {
                GetDlgItemTextA(dialog, 3100, buffer, sizeof buffer);
                gSeen->password = buffer;
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 0);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// OK and Cancel end the dialog; button 9 opens the logon dialog over it; others do nothing.
INT_PTR CALLBACK ExtraProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            RecordInit(dialog, wParam, lParam);
            return TRUE;
        case WM_COMMAND:
            RecordCommand(dialog, wParam, lParam);
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                // The identifier is turned into the result: IDOK gives 1, IDCANCEL gives 0.
                EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
                return TRUE;
            }
            // The call blocks inside the outer dialog's WM_COMMAND until the inner dialog ends.
            // The result then replaces -99, so a second press of 9 opens nothing. The owner is the
            // active window, which is the outer dialog at this point.
            if (LOWORD(wParam) == 9 && gSeen->nestedResult == -99) {
                gSeen->nestedResult = DialogBoxParamA(nullptr, "OPEN_SESSION_DLG",
                                                      GetActiveWindow(), OpenSessionProc, 0);
            }
            return FALSE;
        default:
            return FALSE;
    }
}

// Asks for the length first with a null buffer, then copies. The length leaves out the terminator,
// so the buffer is one byte larger and is cut back afterwards.
std::string Record() {
    int size = QvxGetDialogRecord(nullptr, 0);
    std::string text(static_cast<size_t>(size) + 1, '\0');
    QvxGetDialogRecord(text.data(), size + 1);
    text.resize(static_cast<size_t>(size));
    return text;
}

class DialogTest : public testing::Test {
  protected:
    void SetUp() override {
        // A static local registers the table once a process. SetUp runs before each test, and a
        // module that already has a table is refused a second one.
        static const bool registered = QvxRegisterModuleResources(kOtherModule, &kOtherTable);
        ASSERT_TRUE(registered);
        gSeen = &seen_;
        // Nothing here may fall through to a terminal.
        setenv("QVX_DIALOGS", "none", 1);
        // A script file named in the caller's environment would otherwise answer dialogs that a
        // test expects to fail.
        unsetenv("QVX_DIALOG_SCRIPT");
    }
    // Script and hook belong to the process and outlive the fixture, so they are cleared before
    // the next test. The pointer is dropped because seen_ is destroyed with the fixture.
    void TearDown() override {
        QvxSetDialogScript(nullptr);
        QvxSetDialogHook(nullptr, nullptr);
        gSeen = nullptr;
    }

    // Replaces the current script and opens the logon dialog from the executable's own resources,
    // which a null module selects. The result is 1 for OK, 0 for Cancel and -1 when the dialog
    // fails.
    INT_PTR OpenSession(const char* script, LPARAM param = 0) {
        EXPECT_TRUE(QvxSetDialogScript(script));
        return DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, param);
    }

    // The same for the template registered under kOtherModule, so disabled, read-only and group
    // box controls can be tried.
    INT_PTR Extra(const char* script) {
        EXPECT_TRUE(QvxSetDialogScript(script));
        return DialogBoxParamA(kOtherModule, "EXTRA_DLG", nullptr, ExtraProc, 0);
    }

    Seen seen_;
};

// ---------------------------------------------------------------------------------------
// Scripted answers.

TEST_F(DialogTest, OkHandsTheTypedFieldsToTheProcedure) {
    // The template name selects the dialog, each number before an equals sign names a field to
    // type into, and press=1 is IDOK. The 77 travels as the init parameter and must come back in
    // lParam of WM_INITDIALOG.
    EXPECT_EQ(1, OpenSession("OPEN_SESSION_DLG 3105=\"ann smith\" 3100=secret press=1", 77));
    EXPECT_EQ("ann smith", seen_.user);
    EXPECT_EQ("secret", seen_.password);
    EXPECT_EQ(1, seen_.initCalls);
    EXPECT_EQ(77, seen_.initParam);
    EXPECT_EQ(3105, seen_.focusId);  // the first tab stop
    EXPECT_EQ((std::vector<int>{IDOK}), seen_.commands);
    EXPECT_TRUE(seen_.commandsWellFormed);
    // The person saw the user ID the procedure put there, and never the password.
    EXPECT_EQ(
        "OPEN_SESSION_DLG caption=\"Microsoft Access Open Session\" 3105=\"Admin\" "
        "3100=<hidden> result=1\n",
        Record());
    EXPECT_FALSE(IsWindow(seen_.dialog));  // its windows are gone with it
}

TEST_F(DialogTest, CancelEndsWithZeroAndLeavesTheAnswersAlone) {
    // The name in lower case must match too. Both fields are typed before press=2, which is
    // IDCANCEL, yet the Cancel branch does not read them.
    EXPECT_EQ(0, OpenSession("open_session_dlg 3105=bob 3100=x press=2"));
    EXPECT_EQ("Admin", seen_.user);
    EXPECT_EQ("", seen_.password);
    EXPECT_EQ((std::vector<int>{IDCANCEL}), seen_.commands);
}

TEST_F(DialogTest, EnterAndEscapePressTheDefaultAndCancelButtons) {
    struct Case {
        const char* script;
        INT_PTR result;
        int command;
    };
    // The star stands for whichever template comes next, and the upper case word shows that key
    // words ignore case.
    const Case cases[] = {
        {"OPEN_SESSION_DLG 3100=pw enter", 1, IDOK},
        {"OPEN_SESSION_DLG escape", 0, IDCANCEL},
        {"* ENTER", 1, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The commands pile up in seen_, so each case starts from a new one. Assigning in place
        // keeps gSeen pointing at the right object.
        seen_ = Seen();
        EXPECT_EQ(c.result, OpenSession(c.script));
        EXPECT_EQ((std::vector<int>{c.command}), seen_.commands);
    }
    // Without a default push button Enter presses IDOK.
    ASSERT_TRUE(QvxSetDialogScript("42 enter"));
    seen_ = Seen();
    EXPECT_EQ(1, DialogBoxParamA(kOtherModule, MAKEINTRESOURCEA(42), nullptr, ExtraProc, 0));
    EXPECT_EQ((std::vector<int>{IDOK}), seen_.commands);
}

TEST_F(DialogTest, ButtonsTheProcedureDoesNotHandleChangeNothing) {
    // 9 reaches the procedure, which ignores it; 77 does not exist, 13 is disabled and 14 is
    // a group box, so none of them sends anything.
    EXPECT_EQ(1, Extra("EXTRA_DLG press=9 press=77 press=13 press=14 press=9 press=1"));
    // The second 9 and the final OK prove that neither an ignored press nor a refused one stops
    // the rest of the line.
    EXPECT_EQ((std::vector<int>{9, 9, IDOK}), seen_.commands);

    seen_ = Seen();
    EXPECT_EQ(-1, Extra("EXTRA_DLG press=9"));  // still open when the answer ran out
    EXPECT_EQ((std::vector<int>{9}), seen_.commands);
    // The failed dialog is still recorded, with the -1 that DialogBoxParamA returned.
    EXPECT_NE(std::string::npos, Record().find(" result=-1\n"));
}

TEST_F(DialogTest, ScriptTypesOnlyIntoEditFieldsThatTakeText) {
    // Field 10 accepts its text; 11 is disabled, 12 read-only and 15 a label. The refused values
    // do not spoil the answer, as Enter still ends the dialog with 1.
    EXPECT_EQ(1, Extra("EXTRA_DLG 10=new 11=no 12=no 15=no enter"));
    const std::string record = Record();
    // Field 10 appears as "first", not "new", because the record keeps what was shown before the
    // answer was typed. Buttons are left out between 12 and 15.
    EXPECT_NE(std::string::npos, record.find("10=\"first\" 11=\"\" 12=\"fixed\" 15=\"label\""))
        << record;
    EXPECT_NE(std::string::npos, record.find("11 is no edit field; 12 is no edit field; 15 is no"))
        << record;
}

TEST_F(DialogTest, ValuesAreWrittenInUtf8AndArriveInTheAnsiCodePage) {
    // The expected bytes below hold for code page 1252 alone, so another page would make the cases
    // meaningless.
    ASSERT_EQ(1252u, GetACP());
    struct Case {
        const char* value;
        const char* ansi;
    };
    // Values are UTF-8 and leave as single bytes: 0xC3 0xA9 becomes 0xE9, and the three bytes of a
    // character outside the page become one question mark. An empty pair of quotes and no value at
    // all both give empty text. In a=b the second equals sign belongs to the value.
    const Case cases[] = {
        {"\"ann smith\"", "ann smith"},
        {"\"\"", ""},
        {"", ""},
        {"\"say \\\"hi\\\" \\\\ \"", "say \"hi\" \\ "},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC", "\x80"},  // the euro sign is 0x80 in 1252
        {"\xE4\xB8\x80x", "?x"},   // what 1252 cannot hold
        {"a=b", "a=b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        seen_ = Seen();
        std::string script = std::string("OPEN_SESSION_DLG 3105=") + c.value + " press=1";
        EXPECT_EQ(1, OpenSession(script.c_str()));
        // OK reads the control with GetDlgItemTextA, so this compares the bytes an ANSI caller
        // gets, not the script's own text.
        EXPECT_EQ(c.ansi, seen_.user);
    }
}

TEST_F(DialogTest, TablePasswordShowsTheTableName) {
    // The quotes in the name make the record escape them; without that a reader could not tell
    // where the shown text ends.
    seen_.tableName = "Orders \"2024\"";
    ASSERT_TRUE(QvxSetDialogScript("TABLE_PASSWORD_DLG 3100=pw press=1"));
    EXPECT_EQ(1, DialogBoxParamA(nullptr, "TABLE_PASSWORD_DLG", nullptr, TablePasswordProc, 0));
    EXPECT_EQ("pw", seen_.password);
    EXPECT_EQ(
        "TABLE_PASSWORD_DLG caption=\"Table Password\" 3100=<hidden> "
        "3102=\"Orders \\\"2024\\\"\" result=1\n",
        Record());
}

TEST_F(DialogTest, EachLineAnswersOneDialogInOrder) {
    // Comment and empty lines use up no dialog. The first answer ends in CR LF and the second in
    // LF, so both line endings are covered.
    ASSERT_TRUE(QvxSetDialogScript(
        "# a comment, then an empty line\n\nOPEN_SESSION_DLG 3100=one press=1\r\n"
        "OPEN_SESSION_DLG 3100=two press=1\n"));
    EXPECT_EQ(1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
    EXPECT_EQ("one", seen_.password);
    EXPECT_EQ(1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
    EXPECT_EQ("two", seen_.password);
    // A script that has run out shows nothing more: the procedure is not called.
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
    // Still 2 after three calls: the third failed before WM_INITDIALOG.
    EXPECT_EQ(2, seen_.initCalls);
    EXPECT_NE(std::string::npos,
              Record().find("OPEN_SESSION_DLG error=\"the dialog script has no answer left\" "
                            "result=-1\n"));
}

TEST_F(DialogTest, LineForAnotherTemplateFailsTheDialog) {
    ASSERT_TRUE(QvxSetDialogScript("TABLE_PASSWORD_DLG press=1\n"));
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
    // The mismatch is found before the dialog is created, so the procedure sees no message.
    EXPECT_EQ(0, seen_.initCalls);
    EXPECT_NE(std::string::npos, Record().find("answers TABLE_PASSWORD_DLG"));
}

TEST_F(DialogTest, MalformedScriptsAreRefusedAndChangeNothing) {
    // This valid script must survive all the refusals below; the last line of the test uses it to
    // show that.
    ASSERT_TRUE(QvxSetDialogScript("OPEN_SESSION_DLG press=1"));
    // In order: an unknown key, a press without a number, an unclosed quote, text right after a
    // closing quote, an unsupported escape, an unknown word, and a UTF-8 sequence that stops after
    // its first byte.
    const char* const bad[] = {
        "OPEN_SESSION_DLG click=1",      "OPEN_SESSION_DLG press=ok",
        "OPEN_SESSION_DLG 3105=\"open",  "OPEN_SESSION_DLG 3105=\"a\"b",
        "OPEN_SESSION_DLG 3105=\"\\n\"", "OPEN_SESSION_DLG cancel",
        "OPEN_SESSION_DLG 3105=\xC3",  // not UTF-8
    };
    for (const char* script : bad) {
        SCOPED_TRACE(script);
        EXPECT_FALSE(QvxSetDialogScript(script));
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    }
    EXPECT_EQ(1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
}

TEST_F(DialogTest, EndDialogDuringInitDialogEndsItBeforeItIsShown) {
    // RecordInit calls EndDialog with 7. The press=1 in the script is then never delivered, so no
    // command is seen and the result stays 7 instead of 1.
    seen_.endInInit = 7;
    EXPECT_EQ(7, OpenSession("OPEN_SESSION_DLG press=1"));
    EXPECT_TRUE(seen_.commands.empty());
    EXPECT_NE(std::string::npos, Record().find("result=7"));
}

TEST_F(DialogTest, ActiveWindowIsTheDialogShownOnTop) {
    // Checked before the first dialog opens, and again at the end, so a dialog that stays active
    // after it closes is caught.
    EXPECT_EQ(nullptr, GetActiveWindow());
    seen_.nestedResult = -99;  // button 9 opens the logon dialog over the extra one
    // The second line is used while the first is still running: 9 opens the inner dialog, escape
    // ends that one with 0, and then press=1 ends the outer one with 1.
    ASSERT_TRUE(QvxSetDialogScript("EXTRA_DLG press=9 press=1\nOPEN_SESSION_DLG escape\n"));
    EXPECT_EQ(1, DialogBoxParamA(kOtherModule, "EXTRA_DLG", nullptr, ExtraProc, 0));
    EXPECT_EQ(0, seen_.nestedResult);
    EXPECT_EQ(nullptr, GetActiveWindow());
    // The inner dialog was created while the outer one was active and was active itself
    // when its Cancel came; the outer one was again when its OK came.
    ASSERT_EQ(2u, seen_.dialogs.size());
    const HWND outer = seen_.dialogs[0];
    const HWND inner = seen_.dialogs[1];
    // A dialog is not yet active during its own WM_INITDIALOG. The outer one therefore sees null
    // and the inner one sees the outer.
    EXPECT_EQ((std::vector<HWND>{nullptr, outer}), seen_.activeInInit);
    // Both procedures write to the same Seen, so the inner Cancel stands between the two commands
    // of the outer dialog.
    EXPECT_EQ((std::vector<int>{9, IDCANCEL, IDOK}), seen_.commands);
    EXPECT_EQ((std::vector<HWND>{outer, inner, outer}), seen_.activeInCommand);
}

TEST_F(DialogTest, TemplatesAreFoundByNameNumberOrHashNumber) {
    // The 42 in the script matches the template whether the caller passes an integer or the string
    // "#42". The star leaves the third call to test that template names ignore case.
    ASSERT_TRUE(QvxSetDialogScript("42 press=1\n42 press=1\n* press=1\n"));
    EXPECT_EQ(1, DialogBoxParamA(kOtherModule, MAKEINTRESOURCEA(42), nullptr, ExtraProc, 0));
    EXPECT_EQ(1, DialogBoxParamA(kOtherModule, "#42", nullptr, ExtraProc, 0));
    EXPECT_EQ(1, DialogBoxParamA(kOtherModule, "extra_dlg", nullptr, ExtraProc, 0));
}

TEST_F(DialogTest, DialogsThatCannotBeCreated) {
    // The star fits all templates, so none of the failures below can come from a line that answers
    // another dialog.
    ASSERT_TRUE(QvxSetDialogScript("* press=1\n* press=1\n* press=1\n* press=1\n"));
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, "NO_SUCH_DLG", nullptr, OpenSessionProc, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
    // Number 42 is registered under kOtherModule, and a search in the executable must not find it
    // there.
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, MAKEINTRESOURCEA(42), nullptr, OpenSessionProc, 0));
    // The address of a local is a handle that no table was registered for. That gives a different
    // error from a module whose table lacks the name.
    int noTable = 0;
    EXPECT_EQ(-1, DialogBoxParamA(reinterpret_cast<HMODULE>(&noTable), "OPEN_SESSION_DLG", nullptr,
                                  OpenSessionProc, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, nullptr, nullptr, OpenSessionProc, 0));
    // An owner that is no window gives 0, as on Windows.
    EXPECT_EQ(0, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", reinterpret_cast<HWND>(0x1234),
                                 OpenSessionProc, 0));
    EXPECT_EQ(0, seen_.initCalls);
    // A null procedure answers nothing: the dialog never ends.
    EXPECT_EQ(-1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, nullptr, 0));
}

// ---------------------------------------------------------------------------------------
// The window functions, from a hook that runs while the dialog is shown.

using HookFn = void (*)(HWND);
// Carries the body to Hook, since the lambdas below convert to a plain function pointer. They can
// capture nothing for the same reason, and reach the test through gSeen alone.
HookFn gHookBody = nullptr;
void CALLBACK Hook(HWND dialog, LPCSTR, LPVOID) {
    gHookBody(dialog);
}

// Shows one dialog with `body` acting as the person, and returns what DialogBoxParamA gave. A
// failed ASSERT leaves only the body, so the dialog stays open and the result is -1. The hook is
// removed afterwards so that later dialogs are not answered by it.
INT_PTR RunHooked(HookFn body, HMODULE module, const char* name, DLGPROC proc) {
    gHookBody = body;
    QvxSetDialogHook(Hook, nullptr);
    INT_PTR result = DialogBoxParamA(module, name, nullptr, proc, 0);
    QvxSetDialogHook(nullptr, nullptr);
    return result;
}

TEST_F(DialogTest, GetDlgItemTextCutsAtTheBufferAndTerminates) {
    RunHooked(
        [](HWND dialog) {
            ASSERT_TRUE(SetDlgItemTextA(dialog, 3105, "Admin"));
            struct Case {
                int bufferMax;
                UINT copied;
                const char* text;
            };
            // The size includes the terminator: 3 bytes hold "Ad" and a zero, 5 cut the last
            // letter of "Admin", and 6 are the first that hold it whole.
            const Case cases[] = {
                {1, 0, ""}, {3, 2, "Ad"}, {5, 4, "Admi"}, {6, 5, "Admin"}, {128, 5, "Admin"},
            };
            for (const Case& c : cases) {
                SCOPED_TRACE(c.bufferMax);
                char buffer[130];
                // The filler makes a write beyond the terminator visible.
                std::memset(buffer, '#', sizeof buffer);
                EXPECT_EQ(c.copied, GetDlgItemTextA(dialog, 3105, buffer, c.bufferMax));
                EXPECT_STREQ(c.text, buffer);
                EXPECT_EQ('#', buffer[c.copied + 1]);  // nothing written past the terminator
            }
            char untouched[4] = "xyz";
            // With size 0 there is no room even for a terminator, so the buffer stays as it was.
            // An unknown identifier with a usable buffer empties it instead.
            EXPECT_EQ(0u, GetDlgItemTextA(dialog, 3105, untouched, 0));
            EXPECT_STREQ("xyz", untouched);
            EXPECT_EQ(0u, GetDlgItemTextA(dialog, 3105, nullptr, 10));
            char unknown[8] = "xyz";
            EXPECT_EQ(0u, GetDlgItemTextA(dialog, 4242, unknown, sizeof unknown));
            EXPECT_STREQ("", unknown);
            EXPECT_EQ(static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND), GetLastError());
            EndDialog(dialog, 5);
        },
        nullptr, "OPEN_SESSION_DLG", OpenSessionProc);
    // After the dialog, its handle finds nothing.
    char buffer[8] = "xyz";
    // The procedure saved this handle during WM_INITDIALOG. It is stale by now, and each call must
    // fail on it without touching a later dialog.
    EXPECT_EQ(0u, GetDlgItemTextA(seen_.dialog, 3105, buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
    EXPECT_FALSE(SetDlgItemTextA(seen_.dialog, 3105, "late"));
    EXPECT_FALSE(EndDialog(seen_.dialog, 1));
}

TEST_F(DialogTest, WindowFunctionsOnTheDialogAndItsControls) {
    // The 5 comes from EndDialog on the dialog; the later attempt with 6 on a control must not
    // replace it.
    EXPECT_EQ(5, RunHooked(
                     [](HWND dialog) {
                         EXPECT_EQ(dialog, GetActiveWindow());
                         HWND user = GetDlgItem(dialog, 3105);
                         ASSERT_NE(nullptr, user);
                         EXPECT_TRUE(IsWindow(user));
                         EXPECT_EQ(3105, GetDlgCtrlID(user));
                         // The dialog itself has no control identifier, which reads as 0.
                         EXPECT_EQ(0, GetDlgCtrlID(dialog));
                         EXPECT_EQ(nullptr, GetDlgItem(user, 3105));  // a control has none
                         EXPECT_EQ(nullptr, GetDlgItem(dialog, 999));
                         // A label without an identifier answers to IDC_STATIC's 16 bits.
                         EXPECT_NE(nullptr, GetDlgItem(dialog, IDC_STATIC));

                         char text[64];
                         // The count is without the terminator: 9, 6, 4 and 7 letters with 3
                         // spaces make 29.
                         EXPECT_EQ(29, GetWindowTextA(dialog, text, sizeof text));
                         EXPECT_STREQ("Microsoft Access Open Session", text);
                         EXPECT_EQ(29, GetWindowTextLengthA(dialog));
                         EXPECT_TRUE(SetWindowTextA(dialog, "Other"));
                         EXPECT_EQ(5, GetWindowTextA(dialog, text, sizeof text));
                         EXPECT_EQ(5, GetWindowTextLengthA(user));  // "Admin" from WM_INITDIALOG
                         // A null text clears the control and counts as success, whereas an
                         // unknown identifier fails.
                         EXPECT_TRUE(SetDlgItemTextA(dialog, 3105, nullptr));
                         EXPECT_EQ(0, GetWindowTextLengthA(user));
                         EXPECT_FALSE(SetDlgItemTextA(dialog, 999, "x"));
                         EXPECT_TRUE(EndDialog(dialog, 5));
                         EXPECT_FALSE(EndDialog(user, 6));  // a control is no dialog
                     },
                     nullptr, "OPEN_SESSION_DLG", OpenSessionProc));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_EQ(nullptr, GetDlgItem(nullptr, 1));
}

TEST_F(DialogTest, PressDialogButtonPressesWhatAPersonCould) {
    EXPECT_EQ(1, RunHooked(
                     [](HWND dialog) {
                         EXPECT_FALSE(QvxPressDialogButton(dialog, 77));  // no such button
                         EXPECT_FALSE(QvxPressDialogButton(dialog, 13));  // disabled
                         EXPECT_FALSE(QvxPressDialogButton(dialog, 14));  // a group box
                         EXPECT_FALSE(QvxPressDialogButton(dialog, 10));  // an edit field
                         // The first argument has to be the dialog; the handle of one of its
                         // buttons is refused even though the identifier is right.
                         EXPECT_FALSE(QvxPressDialogButton(GetDlgItem(dialog, IDOK), IDOK));
                         // True means the press was sent, not that it had an effect: the procedure
                         // ignores 9 here because nestedResult is not -99.
                         EXPECT_TRUE(QvxPressDialogButton(dialog, 9));
                         EXPECT_TRUE(QvxPressDialogButton(dialog, IDOK));
                         // Cancel is a visible, enabled button, but OK has just ended the dialog,
                         // so the press is refused.
                         EXPECT_FALSE(QvxPressDialogButton(dialog, IDCANCEL));  // ended
                     },
                     kOtherModule, "EXTRA_DLG", ExtraProc));
    // The refused presses left no trace: the procedure saw two commands out of eight attempts.
    EXPECT_EQ((std::vector<int>{9, IDOK}), seen_.commands);
    // A hook that leaves the dialog open makes it fail.
    EXPECT_EQ(-1, RunHooked([](HWND) {}, kOtherModule, "EXTRA_DLG", ExtraProc));
}

TEST_F(DialogTest, RecordIsCopiedLikeATerminatedString) {
    OpenSession("OPEN_SESSION_DLG press=2");
    const std::string full = Record();
    ASSERT_FALSE(full.empty());
    char small[8];
    // The return value is the full length even when the copy is cut, so a caller can tell that 8
    // bytes were too few.
    EXPECT_EQ(static_cast<int>(full.size()), QvxGetDialogRecord(small, sizeof small));
    EXPECT_EQ(full.substr(0, 7), std::string(small));
    // Setting a script starts a new record.
    QvxSetDialogScript("");
    EXPECT_EQ(0, QvxGetDialogRecord(nullptr, 0));
}

// ---------------------------------------------------------------------------------------
// No front end, and the script file; each in a child process, since the settings they
// test are read once per process or need a process without a terminal.

// Runs `body` in a child process and returns its exit status.
template <class Body>
int InChild(Body body) {
    // The child has a copy of this process, so its environment and gSeen changes never reach the
    // parent. It leaves through _exit, which skips the exit handlers and buffered output inherited
    // from the test program.
    pid_t pid = fork();
    if (pid == 0) {
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The bodies return 0 or 1, so 200 marks a child that was ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(DialogTest, WithoutAFrontEndTheDialogFailsUnseen) {
    // A mode that is not recognised is treated like "none".
    for (const char* mode : {"none", "something else"}) {
        SCOPED_TRACE(mode);
        setenv("QVX_DIALOGS", mode, 1);
        EXPECT_EQ(-1, DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0));
        EXPECT_EQ(0, seen_.initCalls);
    }
    // No controlling terminal and nothing set: none as well.
    int status = InChild([] {
        // A new session has no controlling terminal. The call works because a freshly forked child
        // does not lead a process group.
        setsid();
        unsetenv("QVX_DIALOGS");
        Seen seen;
        gSeen = &seen;
        INT_PTR r = DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0);
        // A failed expectation inside the child would not count in the parent, so the checks are
        // folded into the exit status.
        return r == -1 && seen.initCalls == 0 ? 0 : 1;
    });
    EXPECT_EQ(0, status);
}

TEST_F(DialogTest, ScriptFileAnswersAndRecordFileKeepsWhatWasShown) {
    // The process number keeps test programs that run at the same time out of each other's
    // directory.
    const auto dir =
        std::filesystem::temp_directory_path() / ("qvx_dialog_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string script = (dir / "answers.txt").string();
    const std::string record = (dir / "record.txt").string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // child reads it.
    std::ofstream(script) << "OPEN_SESSION_DLG 3105=carol 3100=pw press=1\n";

    int status = InChild([&] {
        // QVX_DIALOGS is still "none" from SetUp, so this also shows that a script file is taken
        // ahead of that mode.
        setenv("QVX_DIALOG_SCRIPT", script.c_str(), 1);
        setenv("QVX_DIALOG_RECORD", record.c_str(), 1);
        Seen seen;
        gSeen = &seen;
        INT_PTR first = DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0);
        // The file has one answer, so the second dialog finds none left and fails.
        INT_PTR second = DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0);
        return first == 1 && seen.user == "carol" && seen.password == "pw" && second == -1 ? 0 : 1;
    });
    EXPECT_EQ(0, status);
    std::ifstream in(record);
    std::stringstream lines;
    lines << in.rdbuf();
    // The record file gets a line for each dialog, the failed one included, with the password
    // hidden as in the in-memory record.
    EXPECT_EQ(
        "OPEN_SESSION_DLG caption=\"Microsoft Access Open Session\" 3105=\"Admin\" "
        "3100=<hidden> result=1\n"
        "OPEN_SESSION_DLG error=\"the dialog script has no answer left\" result=-1\n",
        lines.str());

    // A script file that cannot be read makes every dialog fail.
    status = InChild([&] {
        setenv("QVX_DIALOG_SCRIPT", (dir / "missing.txt").c_str(), 1);
        unsetenv("QVX_DIALOG_RECORD");
        Seen seen;
        gSeen = &seen;
        INT_PTR r = DialogBoxParamA(nullptr, "OPEN_SESSION_DLG", nullptr, OpenSessionProc, 0);
        return r == -1 && seen.initCalls == 0 ? 0 : 1;
    });
    EXPECT_EQ(0, status);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A module's resources come with it and go with it, as a resource library's do.
TEST(ResourceModules, LoadedModuleRegistersItsTableAndUnloadingRemovesIt) {
    HMODULE library = LoadLibraryA(QVX_USER_RESOURCE_LIBRARY);
    ASSERT_NE(nullptr, library);
    const QvxResourceTable* table = QvxFindModuleResources(library);
    ASSERT_NE(nullptr, table);
    EXPECT_NE(QvxFindModuleResources(nullptr), table);  // not the executable's
    char text[64];
    EXPECT_EQ(32, LoadStringA(library, 100, text, sizeof text));
    // The literal is split because the hex escape would otherwise swallow the "c" that follows it.
    // The count of 32 includes the accented capital as one byte of code page 1252.
    EXPECT_STREQ(
        "\xC9"
        "chec de l'initialisation d'OLE.",
        text);
    // Read before FreeLibrary, as the table goes away with the library. The language differs from
    // the 0x0409 used in this program's own test templates.
    EXPECT_EQ(0x040C, table->strings[0].language);
    // The executable's own entry 100 is another text.
    EXPECT_EQ(23, LoadStringA(nullptr, 100, text, sizeof text));
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_EQ(nullptr, QvxFindModuleResources(library));
    // The old handle must fail here and not fall back to the executable, which also has a string
    // 100.
    EXPECT_EQ(0, LoadStringA(library, 100, text, sizeof text));
}

}  // namespace
