// The driver's resources as compiled into this executable from qvxdao.rc: every string,
// template value and control the driver and its resource libraries rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvxwin/user.h"
#include "resource_ids.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr WORD kEnglishCanada = 0x1009;

struct ExpectedControl {
    const char16_t* windowClass;
    DWORD id;
    const char16_t* text;
    SHORT x, y, cx, cy;
    DWORD style;
};

const QvxDialogResource* Dialog(const char16_t* name) {
    const QvxResourceTable* table = QvxFindModuleResources(nullptr);
    if (table == nullptr) {
        return nullptr;
    }
    for (UINT i = 0; i < table->dialogCount; ++i) {
        if (table->dialogs[i].name != nullptr && std::u16string(table->dialogs[i].name) == name) {
            return &table->dialogs[i];
        }
    }
    return nullptr;
}

void ExpectTemplate(const char16_t* name, const char16_t* caption,
                    const std::vector<ExpectedControl>& controls) {
    const QvxDialogResource* d = Dialog(name);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(kEnglishCanada, d->language);
    EXPECT_FALSE(d->extended);
    EXPECT_EQ(DWORD{DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT}, d->style);
    EXPECT_EQ(0u, d->exStyle);
    EXPECT_EQ(60, d->x);
    EXPECT_EQ(73, d->y);
    EXPECT_EQ(214, d->cx);
    EXPECT_EQ(63, d->cy);
    EXPECT_EQ(std::u16string(caption), d->caption);
    EXPECT_EQ(8, d->pointSize);
    ASSERT_NE(nullptr, d->typeface);
    EXPECT_EQ(u"Helv", std::u16string(d->typeface));
    EXPECT_EQ(nullptr, d->menu);
    EXPECT_EQ(nullptr, d->windowClass);
    ASSERT_EQ(controls.size(), d->itemCount);
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE("control " + std::to_string(i));
        const QvxDialogItemResource& got = d->items[i];
        const ExpectedControl& want = controls[i];
        EXPECT_EQ(std::u16string(want.windowClass), got.windowClass);
        EXPECT_EQ(want.id, got.id);
        EXPECT_EQ(std::u16string(want.text), got.text);
        EXPECT_EQ(want.x, got.x);
        EXPECT_EQ(want.y, got.y);
        EXPECT_EQ(want.cx, got.cx);
        EXPECT_EQ(want.cy, got.cy);
        EXPECT_EQ(want.style, got.style);
        EXPECT_EQ(0u, got.exStyle);
    }
}

constexpr DWORD kUnnamed = 0xFFFF;  // IDC_STATIC in a DIALOG template
const ExpectedControl kPasswordEdit = {
    u"EDIT", 3100, u"", 56,
    41,      80,   12,  kChild | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL};
const ExpectedControl kOk = {u"BUTTON", IDOK, u"OK", 154,
                             10,        50,   14,    kChild | BS_DEFPUSHBUTTON | WS_TABSTOP};
const ExpectedControl kCancel = {
    u"BUTTON", IDCANCEL, u"Cancel", 154, 37, 50, 14, kChild | BS_PUSHBUTTON | WS_TABSTOP};
const ExpectedControl kPasswordLabel = {
    u"STATIC", kUnnamed, u"&Password", 14, 42, 40, 10, kChild | SS_LEFT | WS_GROUP};

TEST(DriverResources, OpenSessionTemplate) {
    ExpectTemplate(
        u"OPEN_SESSION_DLG", u"Microsoft Access Open Session",
        {
            {u"EDIT", 3105, u"", 56, 12, 80, 12, kChild | WS_BORDER | WS_TABSTOP | ES_NOHIDESEL},
            kPasswordEdit,
            kOk,
            kCancel,
            kPasswordLabel,
            {u"STATIC", kUnnamed, u"&User ID", 14, 12, 40, 9, kChild | SS_LEFT | WS_GROUP},
        });
}

TEST(DriverResources, TablePasswordTemplate) {
    ExpectTemplate(
        u"TABLE_PASSWORD_DLG", u"Table Password",
        {
            kPasswordEdit,
            kOk,
            kCancel,
            {u"BUTTON", kUnnamed, u"", 10, 35, 130, 20, kChild | BS_GROUPBOX | WS_GROUP},
            kPasswordLabel,
            {u"BUTTON", kUnnamed, u"", 10, 10, 130, 23, kChild | BS_GROUPBOX | WS_GROUP},
            {u"STATIC", 3102, u"", 42, 19, 95, 9, kChild | SS_LEFT | WS_GROUP},
            {u"STATIC", kUnnamed, u"&Table: ", 15, 19, 22, 9, kChild | SS_LEFT | WS_GROUP},
        });
}

TEST(DriverResources, IdentifierHeaderMatchesTheTemplates) {
    EXPECT_EQ(3105, IDC_USER_ID);
    EXPECT_EQ(3100, IDC_PASSWORD);
    EXPECT_EQ(3102, IDC_TABLE_NAME);
    EXPECT_EQ(100, IDS_CANNOT_INITIALIZE_OLE);
    EXPECT_EQ(101, IDS_CANNOT_CREATE_DBENGINE);
    EXPECT_STREQ("OPEN_SESSION_DLG", OPEN_SESSION_DLG_NAME);
    EXPECT_STREQ("TABLE_PASSWORD_DLG", TABLE_PASSWORD_DLG_NAME);
    ASSERT_NE(nullptr, QvxFindModuleResources(nullptr));
    EXPECT_EQ(2u, QvxFindModuleResources(nullptr)->dialogCount);
}

TEST(DriverResources, StringsLoadInEnglish) {
    const QvxResourceTable* table = QvxFindModuleResources(nullptr);
    ASSERT_NE(nullptr, table);
    ASSERT_EQ(2u, table->stringCount);
    for (UINT i = 0; i < table->stringCount; ++i) {
        EXPECT_EQ(kEnglishCanada, table->strings[i].language);
    }
    // With the buffer of 255 bytes and a terminator the driver gives them.
    char text[256];
    EXPECT_EQ(23, LoadStringA(nullptr, IDS_CANNOT_INITIALIZE_OLE, text, 255));
    EXPECT_STREQ("Can not initialize OLE.", text);
    EXPECT_EQ(28, LoadStringA(nullptr, IDS_CANNOT_CREATE_DBENGINE, text, 255));
    EXPECT_STREQ("Can not create DAO DBEngine.", text);
}

}  // namespace
