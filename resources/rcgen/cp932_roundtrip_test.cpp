// A resource script in code page 932 compiled into this executable (testdata/cp932.rc),
// read back in a process whose ANSI code page is 932: the texts arrive as the translator
// wrote them, also where a character's second byte is the byte of a backslash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxwin/codepage.h"
#include "qvxwin/user.h"

namespace {

class Acp932 : public testing::Environment {
  public:
    // The last argument, 1, replaces a QVX_ACP inherited from the environment. GoogleTest runs
    // this before the first test body.
    void SetUp() override { setenv("QVX_ACP", "932", 1); }
};

// Registration happens during static initialization, ahead of RUN_ALL_TESTS. GoogleTest takes
// ownership of the object.
testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new Acp932);

const QvxResourceTable& Table() {
    const QvxResourceTable* table = QvxFindModuleResources(nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so a missing table is recorded
    // as a failure and the empty one keeps callers off a null pointer.
    EXPECT_NE(nullptr, table);
    static const QvxResourceTable empty = {QVX_RESOURCE_TABLE_VERSION, 0, nullptr, 0, nullptr};
    return table != nullptr ? *table : empty;
}

std::u16string Text(UINT id) {
    const QvxResourceTable& t = Table();
    for (UINT i = 0; i < t.stringCount; ++i) {
        if (t.strings[i].id == id) {
            // The stored length ends the copy, not a terminating zero.
            return std::u16string(t.strings[i].text, t.strings[i].length);
        }
    }
    return u"(missing)";
}

TEST(Cp932Script, TextsAreStoredAsUtf16) {
    EXPECT_EQ(u"OLE を初期化できません。", Text(100));
    EXPECT_EQ(u"DAO DBEngine を作成できません。", Text(101));
    EXPECT_EQ(u"表示ソフト\t十", Text(102));
    EXPECT_EQ(u"機能", Text(103));
    // ASSERT ends the test here, because dialogs[0] must not be read from an empty table.
    ASSERT_EQ(1u, Table().dialogCount);
    const QvxDialogResource& d = Table().dialogs[0];
    EXPECT_EQ(u"OPEN_SESSION_DLG", std::u16string(d.name));
    EXPECT_EQ(0x0411, d.language);
    EXPECT_EQ(u"セッションを開く", std::u16string(d.caption));
    EXPECT_EQ(u"ＭＳ Ｐゴシック", std::u16string(d.typeface));
    ASSERT_EQ(6u, d.itemCount);
    EXPECT_EQ(u"キャンセル", std::u16string(d.items[3].text));
    EXPECT_EQ(u"パスワード(&P)", std::u16string(d.items[4].text));
    EXPECT_EQ(3105u, d.items[0].id);
}

TEST(Cp932Script, LoadStringGivesTheScriptsBytesBack) {
    ASSERT_EQ(932u, GetACP());
    struct Case {
        UINT id;
        const char* bytes;
    };
    // In 102 the pairs 95 5C, 83 5C and 8F 5C end in the backslash byte 5C, and in 103 the pair 94
    // 5C does.
    const Case cases[] = {
        {100,
         "OLE \x82\xF0\x8F\x89\x8A\xFA\x89\xBB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x81\x42"},
        {102, "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67\x09\x8F\x5C"},
        {103, "\x8B\x40\x94\x5C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char buffer[256];
        EXPECT_EQ(static_cast<int>(std::strlen(c.bytes)), LoadStringA(nullptr, c.id, buffer, 255));
        EXPECT_STREQ(c.bytes, buffer);
    }
}

}  // namespace
