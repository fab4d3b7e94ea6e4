// LoadStringA and GetDlgItemTextA cutting text into a caller's buffer, in a process whose
// ANSI code page is 932, so that a cut can fall inside a double-byte character. The
// strings are a table registered here under a made-up module handle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxwin/codepage.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"

namespace {

// Sets the code page for the whole process before the suite below registers its table of strings
// and one dialog. The tests then read both through LoadStringA and GetDlgItemTextA with buffers of
// chosen sizes. gtest runs an environment's SetUp ahead of all suites, so no test converts text
// before the variable is set.
class Acp932 : public testing::Environment {
  public:
    void SetUp() override { setenv("QVX_ACP", "932", 1); }
};
// The constant exists for its initializer, which registers the environment before main starts the
// tests. gtest takes ownership of the object.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new Acp932);

const int kAnchor = 0;
const HMODULE kModule = reinterpret_cast<HMODULE>(const_cast<int*>(&kAnchor));

// The third value counts UTF-16 units without a terminator, so "x", a zero and "y" count as 3.
const QvxStringResource kStrings[] = {
    {1, 0x0411, 5, u"Hello"}, {2, 0x0411, 3, u"a\u8868b"},  // "a", a character of 0x95 0x5C, "b"
    {3, 0x0411, 0, u""},      {4, 0x0411, 1, u"\u20AC"},    // not in code page 932
    {5, 0x0411, 3, u"x\0y"},                                // a terminator inside the entry
    {2, 0x0409, 5, u"later"},  // the same identifier again: the first one counts
};
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const QvxDialogItemResource kItems[] = {
    {kChild | WS_BORDER | WS_TABSTOP, 0, 0, 7, 0, 0, 80, 12, u"EDIT", u"a\u8868\u793A"},
};
const QvxDialogResource kDialogs[] = {
    {u"FIELD_DLG", 0,       0x0411,  FALSE, WS_POPUP, 0, 0, 0,       0, 100,   20,
     u"",          nullptr, nullptr, 0,     0,        0, 1, nullptr, 1, kItems},
};
// The 6 and the 1 are the lengths of kStrings and kDialogs and must change with them.
const QvxResourceTable kTable = {QVX_RESOURCE_TABLE_VERSION, 6, kStrings, 1, kDialogs};

class LoadStringTest : public testing::Test {
  protected:
    // Done once for the suite, because registering the module again is refused.
    static void SetUpTestSuite() { ASSERT_TRUE(QvxRegisterModuleResources(kModule, &kTable)); }
    static void TearDownTestSuite() { QvxUnregisterModuleResources(kModule); }
};

TEST_F(LoadStringTest, CopiesWholeCharactersUpToTheBufferAndTerminates) {
    ASSERT_EQ(932u, GetACP());
    struct Case {
        UINT id;
        int bufferMax;
        int copied;
        const char* text;  // null: the buffer is left as it was
    };
    // String 2 takes 1, 2 and 1 bytes. With a buffer of 3, two bytes are left for text; "a" uses
    // one, and the next character does not fit in the other, so 1 byte is copied.
    const Case cases[] = {
        {1, 0, 0, nullptr},
        {1, -3, 0, nullptr},
        {1, 1, 0, ""},
        {1, 3, 2, "He"},
        {1, 5, 4, "Hell"},
        {1, 6, 5, "Hello"},
        {1, 200, 5, "Hello"},
        {2, 2, 1, "a"},
        {2, 3, 1, "a"},  // not half of it
        {2, 4, 3, "a\x95\x5C"},
        {2, 5, 4,
         "a\x95\x5C"
         "b"},
        {3, 10, 0, ""},
        {4, 10, 1, "?"},
        {99, 10, 0, ""},  // no such string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + ", bufferMax " + std::to_string(c.bufferMax));
        char buffer[256];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(c.copied, LoadStringA(kModule, c.id, buffer, c.bufferMax));
        if (c.text == nullptr) {
            EXPECT_EQ('#', buffer[0]);
            continue;
        }
        EXPECT_STREQ(c.text, buffer);
        EXPECT_EQ('#', buffer[c.copied + 1]);
    }
}

TEST_F(LoadStringTest, EntriesAreCountedNotTerminated) {
    char buffer[8];
    EXPECT_EQ(3, LoadStringA(kModule, 5, buffer, sizeof buffer));
    // Four bytes are compared, so the zero inside the entry and the terminator after it are both
    // checked.
    EXPECT_EQ(0, std::memcmp("x\0y", buffer, 4));
}

TEST_F(LoadStringTest, UnknownModuleOrNullBuffer) {
    char buffer[8] = "xyz";
    int noTable = 0;
    EXPECT_EQ(0, LoadStringA(reinterpret_cast<HINSTANCE>(&noTable), 1, buffer, sizeof buffer));
    // The buffer is emptied even though the module has no table, so a caller that ignores the
    // result does not read old text.
    EXPECT_STREQ("", buffer);
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND), GetLastError());
    EXPECT_EQ(0, LoadStringA(kModule, 1, nullptr, 8));
    EXPECT_EQ(0, LoadStringA(kModule, 99, buffer, sizeof buffer));
    EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND), GetLastError());
}

TEST_F(LoadStringTest, RegistrationIsOneTableAModule) {
    EXPECT_FALSE(QvxRegisterModuleResources(kModule, &kTable));
    EXPECT_FALSE(QvxRegisterModuleResources(nullptr, &kTable));
    const QvxResourceTable wrongVersion = {QVX_RESOURCE_TABLE_VERSION + 1, 0, nullptr, 0, nullptr};
    int other = 0;
    EXPECT_FALSE(QvxRegisterModuleResources(reinterpret_cast<HMODULE>(&other), &wrongVersion));
    // The refused attempts above left the first table in place.
    EXPECT_EQ(&kTable, QvxFindModuleResources(kModule));
    EXPECT_FALSE(QvxUnregisterModuleResources(reinterpret_cast<HMODULE>(&other)));
}

// Runs as the dialog hook and plays the person, ending the dialog itself.
void CALLBACK ReadField(HWND dialog, LPCSTR, LPVOID) {
    // The field holds "a" and two characters of two bytes each.
    struct Case {
        int bufferMax;
        UINT copied;
        const char* text;
    };
    // The field is 1 + 2 + 2 = 5 bytes. A buffer of 5 leaves 4 for text, which holds "a" and one
    // character, so the count stays 3 until the buffer reaches 6.
    const Case cases[] = {{2, 1, "a"},
                          {3, 1, "a"},
                          {4, 3, "a\x95\x5C"},
                          {5, 3, "a\x95\x5C"},
                          {6, 5, "a\x95\x5C\x8E\xA6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferMax);
        char buffer[16];
        EXPECT_EQ(c.copied, GetDlgItemTextA(dialog, 7, buffer, c.bufferMax));
        EXPECT_STREQ(c.text, buffer);
    }
    EndDialog(dialog, 1);
}

TEST_F(LoadStringTest, DialogTextIsCutAtCharactersToo) {
    setenv("QVX_DIALOGS", "none", 1);
    QvxSetDialogHook(ReadField, nullptr);
    // There is no dialog procedure, so the 1 can only come from EndDialog in ReadField.
    EXPECT_EQ(1, DialogBoxParamA(kModule, "FIELD_DLG", nullptr, nullptr, 0));
    QvxSetDialogHook(nullptr, nullptr);
}

}  // namespace
