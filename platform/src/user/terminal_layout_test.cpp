// The terminal's picture of a dialog and the choice of the terminal's encoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvxwin/codepage.h"
#include "terminal_charset.h"
#include "terminal_layout.h"

namespace qvx::user {
namespace {

// Each UTF-16 unit from 0x80 up becomes a single '~', so a character two columns wide also shrinks
// to one. The result suits comparing text, while widths have to be measured on the original line
// with DisplayWidth.
std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += c < 0x80 ? static_cast<char>(c) : '~';
    }
    return out;
}

// Positions and sizes are in the template's own units, not terminal columns: the expected screens
// below put x 56 at column 14 and turn a cx of 80 into 20 columns, brackets included. Flags such
// as isDefault and current keep their defaults here.
LayoutItem Item(LayoutItem::Kind kind, std::u16string text, SHORT x, SHORT y, SHORT cx, SHORT cy) {
    LayoutItem item;
    item.kind = kind;
    item.text = std::move(text);
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// The logon dialog's controls, in template order.
std::vector<LayoutItem> Logon(std::u16string user, std::u16string stars, bool passwordCurrent) {
    // The order matters, because the lines after the list pick items by index: 0 is the user
    // field, 1 the password field and 2 the OK button.
    std::vector<LayoutItem> items = {
        Item(LayoutItem::Kind::Field, std::move(user), 56, 12, 80, 12),
        Item(LayoutItem::Kind::Field, std::move(stars), 56, 41, 80, 12),
        Item(LayoutItem::Kind::Button, u"OK", 154, 10, 50, 14),
        Item(LayoutItem::Kind::Button, u"Cancel", 154, 37, 50, 14),
        Item(LayoutItem::Kind::Label, u"Password", 14, 42, 40, 10),
        Item(LayoutItem::Kind::Label, u"User ID", 14, 12, 40, 9),
    };
    items[2].isDefault = true;
    // Exactly one field is current, and the tests expect the cursor in that field.
    items[passwordCurrent ? 1 : 0].current = true;
    return items;
}

TEST(TerminalLayout, LabelsAndFieldsStandInRowsAtTheirColumns) {
    Screen s = LayOut(u"Microsoft Access Open Session", Logon(u"Admin", u"***", true),
                      u"Enter: OK   Esc: Cancel", 80);
    std::vector<std::string> lines;
    for (const auto& l : s.lines) {
        lines.push_back(Narrow(l));
    }
    // Rows tolerate small differences in y: the password label at 42 and its field at 41 share a
    // line. The buttons, at 10 and 37, are gathered on one line below the fields, the default one
    // in angle brackets.
    EXPECT_EQ((std::vector<std::string>{
                  "Microsoft Access Open Session",
                  "-----------------------------",
                  "",
                  "   User ID    [Admin             ]",
                  "",
                  "   Password   [***               ]",
                  "",
                  "  <OK>  [Cancel]",
                  "  Enter: OK   Esc: Cancel",
              }),
              lines);
    EXPECT_EQ(5u, s.cursorLine);
    // The bracket stands at column 14, the text starts at 15, and three stars bring the cursor to
    // 18.
    EXPECT_EQ(18u, s.cursorColumn);  // after the three stars
}

TEST(TerminalLayout, LongTextShowsItsEndAndNothingPassesTheWidth) {
    Screen s = LayOut(u"C", Logon(u"abcdefghijklmnopqrstuvwxyz", u"", false), u"keys", 30);
    // The field has 18 columns between its brackets and shows the last 17 letters, j to z, with
    // one column left for the cursor. The line is then cut at 29 columns, one less than the width
    // of 30, which drops x, y, z and the closing bracket.
    EXPECT_EQ("   User ID    [jklmnopqrstuvw", Narrow(s.lines[3]));
    for (const auto& line : s.lines) {
        EXPECT_LE(DisplayWidth(line), 29u);
    }
    EXPECT_EQ(3u, s.cursorLine);
    EXPECT_LE(s.cursorColumn, 29u);
}

TEST(TerminalLayout, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(2u, DisplayWidth(u'\u8868'));
    EXPECT_EQ(1u, DisplayWidth(u'\u00E9'));
    EXPECT_EQ(5u, DisplayWidth(u"a\u8868\u30BD"));
    Screen s = LayOut(u"C", Logon(u"\u8868\u793A", u"", false), u"k", 80);
    // Bracket column, the bracket itself, then two characters of two columns each: the cursor
    // counts columns, not characters.
    EXPECT_EQ(14u + 1u + 4u, s.cursorColumn);
}

TEST(TerminalLayout, MnemonicsAndControlCharacters) {
    EXPECT_EQ(u"User ID", RemoveMnemonics(u"&User ID"));
    EXPECT_EQ(u"Save & Close", RemoveMnemonics(u"Save && Close"));
    // The literal is split because a hexadecimal escape takes every hex digit after it, so "\x1bb"
    // would be one character. ESC, DEL and the C1 control 0x9B each become a question mark.
    EXPECT_EQ(u"a?b?c?", Printable(u"a\x1b"
                                   u"b\x7f"
                                   u"c\x9b"));
}

TEST(TerminalCharset, LocaleVariablesNameTheEncoding) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        UINT codePage;
    };
    // Latin-1 where the code pages have it; a charset they lack leaves UTF-8.
    const UINT latin1 = IsValidCodePage(28591) != FALSE ? 28591 : CP_UTF8;
    // LC_ALL goes before LC_CTYPE, and LC_CTYPE before LANG. An empty variable counts as unset, as
    // the row with "" for LC_ALL shows.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, CP_UTF8},
        {nullptr, nullptr, "C", CP_UTF8},
        {nullptr, nullptr, "de_DE.ISO-8859-1", latin1},
        {nullptr, nullptr, "de_DE.iso88591@euro", latin1},
        {nullptr, nullptr, "de_DE.CP1252", 1252},
        {nullptr, nullptr, "fr_FR.windows-1252", 1252},
        {nullptr, "ja_JP.SJIS", "de_DE.ISO-8859-1", 932},
        {"", "ja_JP.Shift_JIS", nullptr, 932},
        {"en_US.UTF-8", "ja_JP.SJIS", nullptr, CP_UTF8},
        {nullptr, nullptr, "zh_CN.GBK", 936},
        {nullptr, nullptr, "ko_KR.EUC-KR", 949},
        {nullptr, nullptr, "zh_TW.Big5", 950},
        {nullptr, nullptr, "en_US.KOI8-R", CP_UTF8},  // a charset we do not know
    };
    for (const Case& c : cases) {
        // Only LANG labels a failure, so the rows without it all read "-".
        SCOPED_TRACE(c.lang == nullptr ? "-" : c.lang);
        EXPECT_EQ(c.codePage, TerminalCodePage(c.lcAll, c.lcCtype, c.lang));
    }
}

}  // namespace
}  // namespace qvx::user
