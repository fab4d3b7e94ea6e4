// The resource generator's reading of scripts: the values the resource compiler would
// store, its preprocessor, code pages, and the faults it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "cpp_writer.h"
#include "qvxwin/user.h"
#include "rc_expression.h"
#include "rc_parser.h"

namespace qvx::rcgen {
namespace {

// Expected styles below are spelled as this base plus the statement's own default, so a wrong
// default shows up apart from a wrong base. The value is 0x40000000 | 0x10000000 = 0x50000000.
constexpr uint32_t kControl = WS_CHILD | WS_VISIBLE;

// Scripts and headers kept in memory, by path.
class Files {
  public:
    // Returns the object itself so that files can be chained onto a temporary. Adding a path a
    // second time replaces its text.
    Files& Add(const std::string& path, const std::string& text) {
        files_[path] = text;
        return *this;
    }
    // Runs the real parser with a reader over the map. Keys are matched as exact strings, so a key
    // must be spelled the way the preprocessor composes it: "styles.h" included from /s/test.rc is
    // looked up as "/s/styles.h".
    ResourceScript Parse(const std::string& path = "/s/test.rc",
                         std::vector<std::string> includeDirs = {}) const {
        ParseOptions options;
        options.includeDirs = std::move(includeDirs);
        // The lambda holds a pointer to this object, so it may be called only while the Files
        // object lives. Returning false makes an #include go on to its next candidate directory,
        // while for the main script it is a fault.
        options.reader = [this](const std::string& p, std::string* bytes) {
            auto it = files_.find(p);
            if (it == files_.end()) {
                return false;
            }
            *bytes = it->second;
            return true;
        };
        return ParseResourceScript(path, options);
    }
    // The message of the fault the script is refused for, "" when it is accepted.
    std::string Fault(const std::string& path = "/s/test.rc") const {
        // Only ScriptError is turned into text. Another exception type leaves the function and
        // fails the test, so a crash of the parser cannot pass for a refused script.
        try {
            Parse(path);
        } catch (const ScriptError& e) {
            return e.what();
        }
        return {};
    }

  private:
    std::map<std::string, std::string> files_;
};

// The style constants of resource_styles.h (the generator's own definitions).
const std::string kStyles = [] {
    // Runs once, when the test program initialises its globals. If the header cannot be opened the
    // string stays empty, and the count check in ValuesMatchThePlatformHeader then fails.
    std::ifstream in(QVX_RESOURCES_SOURCE_DIR "/resource_styles.h");
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}();

ResourceScript ParseWithStyles(const std::string& body) {
    return Files()
        .Add("/s/styles.h", kStyles)
        .Add("/s/test.rc", "#include \"styles.h\"\n" + body)
        .Parse();
}

// Wraps one control statement in a minimal dialog and returns what was stored for it. The checks
// are EXPECT because ASSERT needs a function returning void; at(0) then throws on an empty list
// instead of reading past its end.
DialogItem OnlyControl(const std::string& control, bool extended = false) {
    ResourceScript s = ParseWithStyles(std::string("D ") + (extended ? "DIALOGEX" : "DIALOG") +
                                       " 0, 0, 100, 50\nBEGIN\n" + control + "\nEND\n");
    EXPECT_EQ(1u, s.dialogs.size());
    EXPECT_EQ(1u, s.dialogs.at(0).items.size());
    return s.dialogs.at(0).items.at(0);
}

// The id and the four coordinates are the distinct values 7, 1, 2, 3, 4, so two fields stored in
// each other's place would be noticed.
TEST(RcControls, StatementsStoreTheirClassAndDefaultStyle) {
    struct Case {
        const char* statement;
        const char16_t* windowClass;
        uint32_t style;
        const char16_t* text;
    };
    // The CONTROL rows cover the ways to name a class: a quoted name in other letter case, a bare
    // word, a name outside the predefined set, which is kept as written, and the number 0x82 for
    // STATIC. CONTROL brings no WS_GROUP or WS_TABSTOP of its own, unlike LTEXT or PUSHBUTTON.
    const Case cases[] = {
        {"LTEXT \"&Name\", 7, 1, 2, 3, 4", u"STATIC", kControl | SS_LEFT | WS_GROUP, u"&Name"},
        {"RTEXT \"r\", 7, 1, 2, 3, 4", u"STATIC", kControl | SS_RIGHT | WS_GROUP, u"r"},
        {"CTEXT \"c\", 7, 1, 2, 3, 4", u"STATIC", kControl | SS_CENTER | WS_GROUP, u"c"},
        {"PUSHBUTTON \"p\", 7, 1, 2, 3, 4", u"BUTTON", kControl | BS_PUSHBUTTON | WS_TABSTOP, u"p"},
        {"DEFPUSHBUTTON \"d\", 7, 1, 2, 3, 4", u"BUTTON", kControl | BS_DEFPUSHBUTTON | WS_TABSTOP,
         u"d"},
        {"GROUPBOX \"g\", 7, 1, 2, 3, 4", u"BUTTON", kControl | BS_GROUPBOX, u"g"},
        {"EDITTEXT 7, 1, 2, 3, 4", u"EDIT", kControl | ES_LEFT | WS_BORDER | WS_TABSTOP, u""},
        {"CONTROL \"x\", 7, \"Button\", BS_AUTOCHECKBOX, 1, 2, 3, 4", u"BUTTON",
         kControl | BS_AUTOCHECKBOX, u"x"},
        {"CONTROL \"\", 7, edit, 0, 1, 2, 3, 4", u"EDIT", kControl, u""},
        {"CONTROL \"\", 7, \"SysListView32\", 0, 1, 2, 3, 4", u"SysListView32", kControl, u""},
        {"CONTROL \"\", 7, 0x82, SS_SIMPLE, 1, 2, 3, 4", u"STATIC", kControl | SS_SIMPLE, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        DialogItem item = OnlyControl(c.statement);
        EXPECT_EQ(std::u16string(c.windowClass), item.windowClass);
        EXPECT_EQ(c.style, item.style);
        EXPECT_EQ(std::u16string(c.text), item.text);
        EXPECT_EQ(7u, item.id);
        EXPECT_EQ(1, item.x);
        EXPECT_EQ(2, item.y);
        EXPECT_EQ(3, item.cx);
        EXPECT_EQ(4, item.cy);
    }
}

// The script's style does not replace the statement's default; it edits it. A case with no NOT
// term must therefore still show the default bits.
TEST(RcControls, StyleTermsAreAddedAndNotTermsCleared) {
    struct Case {
        const char* statement;
        uint32_t style;
    };
    // NOT reaches only the term after it: "NOT WS_TABSTOP | WS_GROUP" takes WS_TABSTOP out of
    // EDITTEXT's default and then adds WS_GROUP. In the Button row BS_PUSHBUTTON is 0, so WS_CHILD
    // alone is left once WS_VISIBLE is cleared. In the last row SS_LEFT is 0, so adding SS_RIGHT
    // is enough to change the alignment.
    const Case cases[] = {
        {"EDITTEXT 1, 0, 0, 9, 9, ES_PASSWORD | ES_AUTOHSCROLL",
         kControl | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL},
        {"EDITTEXT 1, 0, 0, 9, 9, NOT WS_BORDER", kControl | WS_TABSTOP},
        {"EDITTEXT 1, 0, 0, 9, 9, NOT WS_TABSTOP | WS_GROUP", kControl | WS_BORDER | WS_GROUP},
        {"PUSHBUTTON \"a\", 1, 0, 0, 9, 9, WS_DISABLED | NOT WS_VISIBLE",
         WS_CHILD | WS_TABSTOP | WS_DISABLED},
        {"CONTROL \"a\", 1, \"Button\", NOT WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 9, 9", WS_CHILD},
        {"LTEXT \"a\", 1, 0, 0, 9, 9, (SS_RIGHT | SS_NOPREFIX)",
         kControl | WS_GROUP | SS_RIGHT | SS_NOPREFIX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(c.style, OnlyControl(c.statement).style);
    }
}

// The same -1 is stored as 0xFFFF in a DIALOG and as 0xFFFFFFFF in a DIALOGEX. 70000 is 0x11170,
// which needs more than 16 bits, so it shows that the extended form keeps the upper half.
TEST(RcControls, IdentifiersAreSixteenBitsInDialogAndThirtyTwoInDialogEx) {
    EXPECT_EQ(0xFFFFu, OnlyControl("LTEXT \"a\", -1, 0, 0, 9, 9").id);
    EXPECT_EQ(0xFFFFFFFFu, OnlyControl("LTEXT \"a\", -1, 0, 0, 9, 9", true).id);
    EXPECT_EQ(70000u, OnlyControl("LTEXT \"a\", 70000, 0, 0, 9, 9", true).id);
    // After the coordinates an extended control takes style, extended style and help id, in that
    // order.
    DialogItem ex = OnlyControl("EDITTEXT 3, 0, 0, 9, 9, ES_NUMBER, WS_EX_CLIENTEDGE, 42", true);
    EXPECT_EQ(uint32_t{WS_EX_CLIENTEDGE}, ex.exStyle);
    EXPECT_EQ(42u, ex.helpId);
}

TEST(RcDialogs, StyleCaptionFontAndPosition) {
    ResourceScript s = ParseWithStyles(
        "Plain DIALOG 1, 2, 3, 4\nBEGIN\nEND\n"
        "named DIALOG DISCARDABLE 10, 20, 30, 40\n"
        "STYLE DS_MODALFRAME | WS_POPUP\nCAPTION \"Title\"\nFONT 8, \"Helv\"\n"
        "BEGIN\nEND\n"
        "101 DIALOGEX 0, 0, 5, 5, 77\nEXSTYLE = WS_EX_TOPMOST\nFONT 9, \"Tahoma\", 700, 1, 128\n"
        "MENU main\nCLASS \"MyClass\"\n{\n}\n");
    // ASSERT stops the test here, because the indexing below would run past the end if a dialog
    // were lost.
    ASSERT_EQ(3u, s.dialogs.size());

    const Dialog& plain = s.dialogs[0];
    EXPECT_EQ(u"PLAIN", *plain.name);  // names are upper-cased
    // No STYLE statement was given, so the default style must appear, with neither WS_CAPTION's
    // full pair of bits nor DS_SETFONT added.
    EXPECT_EQ(uint32_t{WS_POPUP | WS_BORDER | WS_SYSMENU}, plain.style);
    EXPECT_FALSE(plain.typeface.has_value());
    EXPECT_EQ(0, plain.pointSize);

    const Dialog& named = s.dialogs[1];
    EXPECT_EQ(u"NAMED", *named.name);
    // STYLE replaces the default, so WS_SYSMENU is gone, while CAPTION and FONT still add their
    // bits afterwards. WS_BORDER is present again only as a part of WS_CAPTION.
    EXPECT_EQ(uint32_t{DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_SETFONT}, named.style);
    EXPECT_EQ(u"Title", named.caption);
    EXPECT_EQ(8, named.pointSize);
    EXPECT_EQ(u"Helv", *named.typeface);
    EXPECT_EQ(10, named.x);
    EXPECT_EQ(20, named.y);
    EXPECT_EQ(30, named.cx);
    EXPECT_EQ(40, named.cy);
    EXPECT_FALSE(named.extended);

    const Dialog& ex = s.dialogs[2];
    // A dialog named by a number has no name string; the number goes to numericId instead. This
    // script also uses braces in place of BEGIN and END, and an equals sign after EXSTYLE.
    EXPECT_FALSE(ex.name.has_value());
    EXPECT_EQ(101, ex.numericId);
    EXPECT_TRUE(ex.extended);
    EXPECT_EQ(77u, ex.helpId);
    EXPECT_EQ(uint32_t{WS_EX_TOPMOST}, ex.exStyle);
    EXPECT_EQ(700, ex.weight);
    EXPECT_EQ(1, ex.italic);
    EXPECT_EQ(128, ex.charSet);
    // The menu name is upper-cased like a resource name, but the window class keeps the letter
    // case it was written in.
    EXPECT_EQ(u"MAIN", *ex.menu);
    EXPECT_EQ(u"MyClass", *ex.windowClass);
}

TEST(RcDialogs, LanguageAppliesToTheResourcesAfterIt) {
    ResourceScript s = ParseWithStyles(
        "STRINGTABLE\nBEGIN\n1 \"default\"\nEND\n"
        "LANGUAGE LANG_GERMAN, SUBLANG_GERMAN\n"
        "STRINGTABLE\nBEGIN\n1 \"deutsch\"\nEND\n"
        "STRINGTABLE\nLANGUAGE LANG_FRENCH, SUBLANG_FRENCH\nBEGIN\n1, \"fran\\xE7ais\"\nEND\n"
        "D DIALOG 0, 0, 1, 1\nLANGUAGE LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN\nBEGIN\nEND\n"
        "E DIALOG 0, 0, 1, 1\nBEGIN\nEND\n");
    // A language is stored as sublanguage * 1024 + primary language. German is 1 * 0x400 + 0x07 =
    // 0x0407 and French 1 * 0x400 + 0x0C = 0x040C; the default 0x0409 is US English.
    ASSERT_EQ(3u, s.strings.size());
    EXPECT_EQ(0x0409, s.strings[0].language);
    EXPECT_EQ(0x0407, s.strings[1].language);
    EXPECT_EQ(0x040C, s.strings[2].language);
    EXPECT_EQ(u"fran\u00E7ais", s.strings[2].text);
    EXPECT_EQ(0x0411, s.dialogs[0].language);
    EXPECT_EQ(0x0407, s.dialogs[1].language);  // the statement's LANGUAGE was its own
}

// Each literal is read under its own code page, since the same bytes give different text under
// another page.
TEST(RcStrings, EscapesAndCodePages) {
    struct Case {
        const char* literal;  // as written in a script with the given code page
        int codePage;
        std::u16string text;
    };
    // In the third row \x41 is 'A', octal \102 is 1 * 64 + 2 = 66, 'B', and the unknown \q keeps
    // its backslash. In the first 932 row the bytes 95 5C form one character, so 5C must not start
    // an escape; in the second row the pair is followed by a real escaped backslash.
    const Case cases[] = {
        {"\"say \"\"hi\"\" \\\"x\\\"\"", 1252, u"say \"hi\" \"x\""},
        {"\"a\\tb\\nc\\\\d\"", 1252, u"a\tb\nc\\d"},
        {"\"\\x41\\102\\q\"", 1252, u"AB\\q"},
        {"\"\x80 \x93\x94\"", 1252, u"\u20AC \u201C\u201D"},  // 1252's own characters
        {"\"\\x80\"", 1252, u"\u20AC"},                       // a narrow escape is a byte
        {"L\"\\x263A\"", 1252, u"\u263A"},                    // a wide one a UTF-16 unit
        {"\"one \" \"two\"", 1252, u"one two"},
        {"\"\x95\x5C\x83\x5C\"", 932, u"\u8868\u30BD"},  // trail bytes 0x5C are no backslash
        {"\"\x95\x5C\\\\\"", 932, u"\u8868\\"},
        {"\"\xC3\xA9\xE2\x82\xAC\"", 65001, u"\u00E9\u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        ResourceScript s =
            Files()
                .Add("/s/test.rc", "#pragma code_page(" + std::to_string(c.codePage) +
                                       ")\nSTRINGTABLE\nBEGIN\n5 " + c.literal + "\nEND\n")
                .Parse();
        ASSERT_EQ(1u, s.strings.size());
        EXPECT_EQ(c.text, s.strings[0].text);
    }
}

TEST(RcPreprocessor, IncludesConditionsAndMacros) {
    ResourceScript s =
        Files()
            .Add("/s/ids.h",
                 "#ifndef IDS_H\n#define IDS_H\n#define IDS_A 10\n#define IDS_B (IDS_A + 1)\n"
                 "typedef struct { int x; } ignored_by_rc;  /* C text: not resources */\n"
                 "#endif\n")
            .Add("/inc/more.h", "#pragma once\n#define IDS_C 30\n")
            .Add("/s/test.rc",
                 "#include \"ids.h\"\n#include \"ids.h\"\n#include <more.h>\n#include \"more.h\"\n"
                 "#if defined(RC_INVOKED) && !defined(_WIN32)\n#define PICK IDS_C\n"
                 "#elif 1\n#error not this branch\n#else\n#define PICK 99\n#endif\n"
                 "#ifdef _WIN32\n#error windows branch\n#endif\n"
                 "/* a comment */ STRINGTABLE // another\nBEGIN\n"
                 "IDS_A \"a\"\nIDS_B \"b\"\nPICK \"c\"\n2 * 3 + (16 >> 1) \"d\"\nEND\n")
            .Parse("/s/test.rc", {"/inc"});
    ASSERT_EQ(4u, s.strings.size());
    EXPECT_EQ(10u, s.strings[0].id);
    // IDS_B expands to (IDS_A + 1) and on to (10 + 1). PICK becomes IDS_C and then 30, and the
    // last id is 2 * 3 + (16 >> 1) = 6 + 8 = 14.
    EXPECT_EQ(11u, s.strings[1].id);
    EXPECT_EQ(30u, s.strings[2].id);
    EXPECT_EQ(14u, s.strings[3].id);
    // Files are listed in the order of first opening, and ids.h appears once although it was read
    // twice.
    EXPECT_EQ((std::vector<std::string>{"/s/test.rc", "/s/ids.h", "/inc/more.h"}), s.files);
}

// Expected texts are matched as parts of the message, so a row gives the file and line only where
// the place itself is under test.
TEST(RcScripts, FaultsAreRefusedWithTheirPlace) {
    struct Case {
        const char* script;
        const char* fault;
    };
    const Case cases[] = {
        {"STRINGTABLE\nBEGIN\nIDS_MISSING \"x\"\nEND\n",
         "test.rc:3: error: unknown name 'IDS_MISSING'"},
        {"STRINGTABLE\nBEGIN\n1 \"x\"\n1 \"y\"\nEND\n",
         "test.rc:4: error: string 1 is defined twice"},
        {"STRINGTABLE\nBEGIN\n1 \"open\nEND\n", "closing quote"},
        {"STRINGTABLE\nBEGIN\n1 \"x\"\n", "END of STRINGTABLE missing"},
        {"I ICON \"a.ico\"\n", "unsupported resource type 'ICON'"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\nCHECKBOX \"a\", 1, 0, 0, 1, 1\nEND\n",
         "test.rc:3: error: unsupported control statement 'CHECKBOX'"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1\nEND\n", "',' expected"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 100000\nEND\n", "out of range"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\nCONTROL \"a\", 1, Buton, 0, 0, 0, 1, 1\nEND\n",
         "unknown control class 'Buton'"},
        {"D DIALOG 0, 0, 1, 1\nWIDTH 3\nBEGIN\nEND\n", "unknown dialog statement 'WIDTH'"},
        {"D DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\n", "END of the dialog missing"},
        {"#pragma code_page(932)\nSTRINGTABLE\nBEGIN\n1 \"\x81\"\nEND\n",
         "not valid in code page 932"},
        {"#pragma code_page(12345)\n", "code page 12345 is not supported"},
        {"#include \"nowhere.h\"\n", "test.rc:1: error: #include: cannot find nowhere.h"},
        {"#ifdef X\n", "#if without #endif"},
        {"#endif\n", "#endif without #if"},
        {"#define F(x) x\nSTRINGTABLE\nBEGIN\nF(1) \"a\"\nEND\n", "function-like macro 'F'"},
        {"#error stop here\n", "test.rc:1: error: #error stop here"},
        {"STRINGTABLE\nBEGIN\n1 / 0 \"a\"\nEND\n", "division by zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // An accepted script yields an empty message, in which the expected text is not found, so
        // accepting a faulty script fails the test too.
        std::string fault = Files().Add("/s/test.rc", c.script).Fault();
        EXPECT_NE(std::string::npos, fault.find(c.fault)) << fault;
    }
}

// resource_styles.h gives the generator the Windows values; they must be those of user.h.
TEST(RcStyleHeader, ValuesMatchThePlatformHeader) {
    // The macro stringizes its argument before expansion, so the key is the constant's name and
    // not its value. Going through uint32_t keeps a value such as WS_POPUP at 0x80000000 instead
    // of a negative number when it is widened to 64 bits.
    const std::map<std::string, int64_t> platform = {
#define V(name) {#name, static_cast<int64_t>(static_cast<uint32_t>(name))}
        V(LANG_NEUTRAL),
        V(LANG_GERMAN),
        V(LANG_ENGLISH),
        V(LANG_FRENCH),
        V(LANG_ITALIAN),
        V(LANG_JAPANESE),
        V(SUBLANG_NEUTRAL),
        V(SUBLANG_DEFAULT),
        V(SUBLANG_ENGLISH_US),
        V(SUBLANG_ENGLISH_CAN),
        {"SUBLANG_GERMAN", 1},
        {"SUBLANG_FRENCH", 1},
        {"SUBLANG_ITALIAN", 1},
        {"SUBLANG_JAPANESE_JAPAN", 1},
        V(IDOK),
        V(IDCANCEL),
        V(IDABORT),
        V(IDRETRY),
        V(IDIGNORE),
        V(IDYES),
        V(IDNO),
        V(IDCLOSE),
        V(IDHELP),
        V(WS_OVERLAPPED),
        V(WS_POPUP),
        V(WS_CHILD),
        V(WS_MINIMIZE),
        V(WS_VISIBLE),
        V(WS_DISABLED),
        V(WS_CLIPSIBLINGS),
        V(WS_CLIPCHILDREN),
        V(WS_MAXIMIZE),
        V(WS_CAPTION),
        V(WS_BORDER),
        V(WS_DLGFRAME),
        V(WS_VSCROLL),
        V(WS_HSCROLL),
        V(WS_SYSMENU),
        V(WS_THICKFRAME),
        V(WS_GROUP),
        V(WS_TABSTOP),
        V(WS_MINIMIZEBOX),
        V(WS_MAXIMIZEBOX),
        V(WS_POPUPWINDOW),
        V(WS_EX_DLGMODALFRAME),
        V(WS_EX_NOPARENTNOTIFY),
        V(WS_EX_TOPMOST),
        V(WS_EX_TRANSPARENT),
        V(WS_EX_TOOLWINDOW),
        V(WS_EX_WINDOWEDGE),
        V(WS_EX_CLIENTEDGE),
        V(WS_EX_CONTEXTHELP),
        V(WS_EX_CONTROLPARENT),
        V(WS_EX_STATICEDGE),
        V(DS_ABSALIGN),
        V(DS_SYSMODAL),
        V(DS_3DLOOK),
        V(DS_FIXEDSYS),
        V(DS_NOFAILCREATE),
        V(DS_LOCALEDIT),
        V(DS_SETFONT),
        V(DS_MODALFRAME),
        V(DS_NOIDLEMSG),
        V(DS_SETFOREGROUND),
        V(DS_CONTROL),
        V(DS_CENTER),
        V(DS_CENTERMOUSE),
        V(DS_CONTEXTHELP),
        V(ES_LEFT),
        V(ES_CENTER),
        V(ES_RIGHT),
        V(ES_MULTILINE),
        V(ES_UPPERCASE),
        V(ES_LOWERCASE),
        V(ES_PASSWORD),
        V(ES_AUTOVSCROLL),
        V(ES_AUTOHSCROLL),
        V(ES_NOHIDESEL),
        V(ES_OEMCONVERT),
        V(ES_READONLY),
        V(ES_WANTRETURN),
        V(ES_NUMBER),
        V(BS_PUSHBUTTON),
        V(BS_DEFPUSHBUTTON),
        V(BS_CHECKBOX),
        V(BS_AUTOCHECKBOX),
        V(BS_RADIOBUTTON),
        V(BS_3STATE),
        V(BS_AUTO3STATE),
        V(BS_GROUPBOX),
        V(BS_AUTORADIOBUTTON),
        V(BS_LEFTTEXT),
        V(BS_LEFT),
        V(BS_RIGHT),
        V(BS_CENTER),
        V(BS_MULTILINE),
        V(BS_NOTIFY),
        V(SS_LEFT),
        V(SS_CENTER),
        V(SS_RIGHT),
        V(SS_SIMPLE),
        V(SS_LEFTNOWORDWRAP),
        V(SS_NOPREFIX),
        V(SS_NOTIFY),
        V(SS_CENTERIMAGE),
        V(SS_SUNKEN),
#undef V
    };
    // Every constant the header defines, read as the generator reads it.
    std::vector<std::string> names;
    // A constant is a line whose first three words are #define, a name and a value. A define
    // without a value fails the third read and is dropped, and IDC_STATIC is left out by name.
    std::istringstream lines(kStyles);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string directive, name, value;
        if (words >> directive >> name >> value && directive == "#define" && name != "IDC_STATIC") {
            names.push_back(name);
        }
    }
    // Without a minimum count the loop below would pass on an empty or unreadable header.
    ASSERT_GT(names.size(), 100u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        auto expected = platform.find(name);
        // This also guards the use of expected further down. A constant added to the header needs
        // an entry in the table above, or the test stops here.
        ASSERT_NE(platform.end(), expected) << "not in user.h's table";
        // The name is passed as a control style, so its value travels through the include, the
        // macro expansion and the expression reader just as in a real script.
        ResourceScript s =
            Files()
                .Add("/s/styles.h", kStyles)
                .Add("/s/test.rc",
                     "#include \"styles.h\"\nD DIALOG 0,0,1,1\nBEGIN\nCONTROL \"\", 1, \"X\", " +
                         name + ", 0, 0, 1, 1\nEND\n")
                .Parse();
        // CONTROL adds WS_CHILD | WS_VISIBLE to the value it is given.
        EXPECT_EQ(static_cast<uint32_t>(expected->second) | kControl,
                  s.dialogs.at(0).items.at(0).style);
    }
}

// Quotes, backslashes and control characters are written as four-digit hex escapes too, not only
// characters beyond ASCII.
TEST(RcWriter, LiteralsKeepAsciiAndEscapeTheRest) {
    EXPECT_EQ("u\"Table: \"", U16Literal(u"Table: "));
    EXPECT_EQ("u\"\\x0022\\x005C\\x000A\"", U16Literal(u"\"\\\n"));
    // A hex escape would swallow a following hex digit: the literal is split there.
    EXPECT_EQ("u\"\\x00E9\" u\"a\\x8868z\"", U16Literal(u"\u00E9a\u8868z"));
}

}  // namespace
}  // namespace qvx::rcgen
