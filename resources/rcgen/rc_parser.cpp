/*
 * Turns the preprocessed tokens of a resource script into string entries and dialog templates by
 * recursive descent. Parse picks a statement by its leading tokens and hands over to the
 * string-table or dialog reader, which append their results to one shared script object. Numbers
 * and styles go through the expression evaluator, which draws on the same one-token lookahead as
 * the statements, so neither side loses a token to the other. The first error throws a ScriptError
 * with the file and line of the offending token, and no partial result is returned.
 */
#include "rc_parser.h"

#include <cctype>
#include <map>
#include <optional>
#include <utility>

#include "rc_expression.h"

namespace qvx::rcgen {

namespace {

// Window, dialog and control style bits the statements add by themselves (Windows values).
constexpr uint32_t kChild = 0x40000000;
constexpr uint32_t kVisible = 0x10000000;
constexpr uint32_t kPopup = 0x80000000;
constexpr uint32_t kBorder = 0x00800000;
constexpr uint32_t kSysMenu = 0x00080000;
// Contains the kBorder bit, so a caption brings the border with it.
constexpr uint32_t kCaption = 0x00C00000;
constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kTabStop = 0x00010000;
constexpr uint32_t kSetFont = 0x0040;
// In force until a LANGUAGE statement changes it: primary language 0x09 and sublanguage 0x01,
// packed as in ParseLanguage.
constexpr uint16_t kDefaultLanguage = 0x0409;

// A control statement of the resource language and what it stands for.
struct ControlKind {
    const char* keyword;
    // False when the statement begins directly with the identifier, as EDITTEXT does.
    bool hasText;
    const char16_t* windowClass;
    // Joined with kChild and kVisible before the statement's own style is read. LTEXT thus starts
    // from 0x50020000.
    uint32_t defaultStyle;
};

constexpr ControlKind kControlKinds[] = {
    {"LTEXT", true, u"STATIC", 0x0000 /*SS_LEFT*/ | kGroup},
    {"RTEXT", true, u"STATIC", 0x0002 /*SS_RIGHT*/ | kGroup},
    {"CTEXT", true, u"STATIC", 0x0001 /*SS_CENTER*/ | kGroup},
    {"PUSHBUTTON", true, u"BUTTON", 0x0000 /*BS_PUSHBUTTON*/ | kTabStop},
    {"DEFPUSHBUTTON", true, u"BUTTON", 0x0001 /*BS_DEFPUSHBUTTON*/ | kTabStop},
    {"GROUPBOX", true, u"BUTTON", 0x0007 /*BS_GROUPBOX*/},
    {"EDITTEXT", false, u"EDIT", 0x0000 /*ES_LEFT*/ | kBorder | kTabStop},
};

// The predefined classes, by name and by the ordinal a template may give instead.
struct PredefinedClass {
    const char* name;
    uint32_t ordinal;
};
constexpr PredefinedClass kPredefinedClasses[] = {
    {"BUTTON", 0x80},  {"EDIT", 0x81},      {"STATIC", 0x82},
    {"LISTBOX", 0x83}, {"SCROLLBAR", 0x84}, {"COMBOBOX", 0x85},
};

// Widens char by char with no code-page conversion, so it suits keywords, digits and plain names
// but not translated text.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Folds a to z without consulting the locale; other characters, full-width letters included, stay
// as they are.
std::u16string UpperAscii(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    return s;
}

// Only a is folded, so b must already be in upper case, as the names in kPredefinedClasses are.
bool EqualsIgnoringAsciiCase(const std::u16string& a, const char* b) {
    std::u16string upper = UpperAscii(a);
    return upper == Ascii(b);
}

// Reads one script from start to end. Being a TokenSource itself, it can pass *this to
// EvaluateExpression, which then continues at the very token the statement has reached.
class Parser : public TokenSource {
  public:
    Parser(const std::string& path, const ParseOptions& options)
        : pp_(options.reader, options.includeDirs) {
        pp_.Open(path);
    }

    ResourceScript Parse() {
        uint16_t language = kDefaultLanguage;
        for (;;) {
            // This reference points into lookahead_, which Take() empties, so t must not be read
            // after a Take().
            const Token& t = Peek();
            if (t.kind == TokenKind::End) {
                break;
            }
            if (t.IsKeyword("LANGUAGE")) {
                Take();
                language = ParseLanguage();
                continue;
            }
            if (t.IsKeyword("STRINGTABLE")) {
                Take();
                // The language goes in by value: a LANGUAGE inside the table or dialog ends with
                // it, while one at the top level holds for the resources that follow.
                ParseStringTable(language);
                continue;
            }
            Token name = Take();
            if (name.kind != TokenKind::Identifier && name.kind != TokenKind::Number &&
                name.kind != TokenKind::String) {
                Fail(name, "a resource statement expected before '" + name.text + "'");
            }
            Token type = Take();
            if (type.IsKeyword("DIALOG") || type.IsKeyword("DIALOGEX")) {
                ParseDialog(name, type.IsKeyword("DIALOGEX"), language);
                continue;
            }
            Fail(type, type.kind == TokenKind::End
                           ? "the resource '" + name.text + "' has no type"
                           : "unsupported resource type '" + type.text + "'");
        }
        script_.files = pp_.Files();
        // The result is moved out, so a Parser serves for a single Parse() call.
        return std::move(script_);
    }

    // Fetches a token only when none is waiting, so repeated calls see the same one until Take()
    // removes it.
    const Token& Peek() override {
        if (!lookahead_) {
            lookahead_ = pp_.Next();
        }
        return *lookahead_;
    }

    Token Take() override {
        // Fills lookahead_ if it is empty, which makes the dereference below valid.
        Peek();
        Token t = std::move(*lookahead_);
        lookahead_.reset();
        return t;
    }

  private:
    [[noreturn]] static void Fail(const Token& at, const std::string& message) {
        throw ScriptError(at.file, at.line, message);
    }

    void Expect(const char* punct) {
        Token t = Take();
        if (!t.IsPunct(punct)) {
            Fail(t, std::string("'") + punct + "' expected" +
                        (t.kind == TokenKind::End ? " at the end of the script"
                                                  : " before '" + t.text + "'"));
        }
    }

    bool TakeIf(const char* punct) {
        if (Peek().IsPunct(punct)) {
            Take();
            return true;
        }
        return false;
    }

    // With the default minimum precedence the whole expression is read, including any | operators.
    int64_t Value() { return EvaluateExpression(*this, ExpressionMode::Resource); }

    int64_t ValueIn(int64_t low, int64_t high, const char* what) {
        // Copied before evaluation consumes it, so that a range error points at the start of the
        // expression and not at what follows it.
        Token at = Peek();
        int64_t v = Value();
        if (v < low || v > high) {
            Fail(at, std::string(what) + " out of range: " + std::to_string(v));
        }
        return v;
    }

    // Accepts both the signed and the unsigned spelling of a 16-bit value: 65535 and -1 are both
    // stored as -1, and 65526 becomes -10.
    int16_t Coordinate() {
        return static_cast<int16_t>(static_cast<uint16_t>(ValueIn(-32768, 65535, "coordinate")));
    }

    // Negative numbers keep their 32-bit pattern, so -1 and 0xFFFFFFFF give the same value.
    uint32_t Dword() {
        return static_cast<uint32_t>(ValueIn(-0x80000000LL, 0xFFFFFFFFLL, "value"));
    }

    // A style: `base`, then each term ORed in or, after NOT, cleared.
    uint32_t Style(uint32_t base) {
        uint32_t value = base;
        for (;;) {
            bool clear = false;
            if (Peek().IsKeyword("NOT")) {
                Take();
                clear = true;
            }
            // Reading above the precedence of | stops at the end of one term, so a NOT applies to
            // that term alone. From base 0x50010000, NOT 0x10000 | 0x2 first clears to 0x50000000
            // and then gives 0x50000002.
            uint32_t term = static_cast<uint32_t>(
                EvaluateExpression(*this, ExpressionMode::Resource, kOrPrecedence + 1));
            value = clear ? (value & ~term) : (value | term);
            if (!TakeIf("|")) {
                return value;
            }
        }
    }

    std::u16string Text(const char* what) {
        Token t = Take();
        if (t.kind != TokenKind::String) {
            Fail(t, std::string(what) + " must be a text in double quotes");
        }
        return t.value;
    }

    // Packs the sublanguage above the ten bits of the primary language: 0x11, 0x01 gives 0x0400 |
    // 0x11 = 0x0411. The two range checks keep the result within 16 bits.
    uint16_t ParseLanguage() {
        int64_t primary = ValueIn(0, 0x3FF, "language");
        Expect(",");
        int64_t sub = ValueIn(0, 0x3F, "sublanguage");
        return static_cast<uint16_t>((sub << 10) | primary);
    }

    // Load and memory attributes of 16-bit Windows, accepted and without effect.
    void SkipMemoryAttributes() {
        static const char* const kAttributes[] = {"PRELOAD",  "LOADONCALL",  "FIXED",
                                                  "MOVEABLE", "DISCARDABLE", "PURE",
                                                  "IMPURE",   "SHARED",      "NONSHARED"};
        // Scans the list again until a full pass takes nothing, since the attributes may come in
        // another order than the array has them.
        for (;;) {
            bool found = false;
            for (const char* a : kAttributes) {
                if (Peek().IsKeyword(a)) {
                    Take();
                    found = true;
                }
            }
            if (!found) {
                return;
            }
        }
    }

    // Looks without consuming, so the loops below can test for the opening and the statement after
    // it still finds it.
    bool AtBegin() { return Peek().IsKeyword("BEGIN") || Peek().IsPunct("{"); }
    bool AtEnd() { return Peek().IsKeyword("END") || Peek().IsPunct("}"); }

    void Begin() {
        Token t = Take();
        if (!t.IsKeyword("BEGIN") && !t.IsPunct("{")) {
            Fail(t, "BEGIN expected before '" + t.text + "'");
        }
    }

    // Optional statements come first, then entries up to END. The language parameter is a local
    // copy that a LANGUAGE before BEGIN may overwrite.
    void ParseStringTable(uint16_t language) {
        SkipMemoryAttributes();
        while (!AtBegin()) {
            Token t = Take();
            if (t.IsKeyword("LANGUAGE")) {
                language = ParseLanguage();
            } else if (t.IsKeyword("CHARACTERISTICS") || t.IsKeyword("VERSION")) {
                Dword();
            } else {
                Fail(t, "BEGIN expected before '" + t.text + "'");
            }
        }
        Begin();
        while (!AtEnd()) {
            // Kept for the duplicate message, which is raised after the identifier and text have
            // been consumed.
            Token at = Peek();
            // Names the unclosed table; otherwise the script's end would be reported as a missing
            // number.
            if (at.kind == TokenKind::End) {
                Fail(at, "END of STRINGTABLE missing");
            }
            uint32_t id = static_cast<uint32_t>(ValueIn(0, 0xFFFF, "string identifier"));
            // The comma between identifier and text is optional.
            TakeIf(",");
            std::u16string text = Text("a string-table entry");
            // The same identifier may appear again under another language; only the pair has to be
            // unique.
            auto key = std::make_pair(id, language);
            if (!stringKeys_.emplace(key, true).second) {
                Fail(at, "string " + std::to_string(id) + " is defined twice");
            }
            script_.strings.push_back({id, language, std::move(text)});
        }
        Take();
    }

    // Folds the three spellings into one text: the number 12 becomes "#12", a bare name is put in
    // upper case, and a quoted one stays as written.
    std::u16string NameOrNumber(const Token& t) {
        if (t.kind == TokenKind::Number) {
            return u"#" + Ascii(std::to_string(t.number));
        }
        if (t.kind == TokenKind::String) {
            return t.value;
        }
        if (t.kind == TokenKind::Identifier) {
            return UpperAscii(Ascii(t.text));
        }
        Fail(t, "a name or number expected before '" + t.text + "'");
    }

    // Reads the header, then optional statements in any order, then the controls. The dialog is
    // built locally and added to the script once its END has been reached.
    void ParseDialog(const Token& name, bool extended, uint16_t language) {
        qvx::rcgen::Dialog d;
        d.extended = extended;
        if (name.kind == TokenKind::Number) {
            if (name.number > 0xFFFF) {
                Fail(name, "a dialog number must fit in 16 bits");
            }
            // The name is left unset here, which marks the dialog as identified by number.
            d.numericId = static_cast<uint16_t>(name.number);
        } else {
            d.name = UpperAscii(name.kind == TokenKind::String ? name.value : Ascii(name.text));
            for (const auto& other : script_.dialogs) {
                if (other.name == d.name && other.language == language) {
                    Fail(name, "dialog " + name.text + " is defined twice");
                }
            }
        }
        SkipMemoryAttributes();
        d.x = Coordinate();
        Expect(",");
        d.y = Coordinate();
        Expect(",");
        d.cx = Coordinate();
        Expect(",");
        d.cy = Coordinate();
        // Only DIALOGEX takes a help identifier after the size.
        if (extended && TakeIf(",")) {
            d.helpId = Dword();
        }

        // Applies when no STYLE is given. STYLE starts again from 0 and so replaces these bits
        // instead of adding to them.
        d.style = kPopup | kBorder | kSysMenu;
        bool hasCaption = false;
        bool hasFont = false;
        while (!AtBegin()) {
            Token t = Take();
            if (t.IsKeyword("STYLE")) {
                d.style = Style(0);
            } else if (t.IsKeyword("EXSTYLE")) {
                TakeIf("=");
                d.exStyle = Style(0);
            } else if (t.IsKeyword("CAPTION")) {
                d.caption = Text("CAPTION");
                hasCaption = true;
            } else if (t.IsKeyword("FONT")) {
                d.pointSize = static_cast<uint16_t>(ValueIn(0, 0xFFFF, "point size"));
                Expect(",");
                d.typeface = Text("the typeface");
                // The fields after the typeface are nested because each may appear only if the one
                // before it does. Those left out keep the defaults of Dialog, such as charset 1.
                if (extended && TakeIf(",")) {
                    d.weight = static_cast<uint16_t>(ValueIn(0, 0xFFFF, "weight"));
                    if (TakeIf(",")) {
                        d.italic = static_cast<uint8_t>(ValueIn(0, 0xFF, "italic"));
                        if (TakeIf(",")) {
                            d.charSet = static_cast<uint8_t>(ValueIn(0, 0xFF, "charset"));
                        }
                    }
                }
                hasFont = true;
            } else if (t.IsKeyword("LANGUAGE")) {
                language = ParseLanguage();
            } else if (t.IsKeyword("MENU")) {
                d.menu = NameOrNumber(Take());
            } else if (t.IsKeyword("CLASS")) {
                d.windowClass = NameOrNumber(Take());
            } else if (t.IsKeyword("CHARACTERISTICS") || t.IsKeyword("VERSION")) {
                Dword();
            } else {
                Fail(t, t.kind == TokenKind::End ? "BEGIN of the dialog missing"
                                                 : "unknown dialog statement '" + t.text + "'");
            }
        }
        // The bits for caption and font are added after the loop, because a STYLE written after
        // CAPTION or FONT would overwrite them.
        if (hasCaption) {
            d.style |= kCaption;
        }
        if (hasFont) {
            d.style |= kSetFont;
        }
        // Stored after the loop, since a LANGUAGE among the dialog's statements may have changed
        // it.
        d.language = language;

        Begin();
        // A script that ends here does not loop forever: ParseControl takes the end token and
        // reports the missing END.
        while (!AtEnd()) {
            d.items.push_back(ParseControl(extended));
        }
        Take();
        script_.dialogs.push_back(std::move(d));
    }

    // Gives predefined classes in upper case however they are spelled: 0x80, button and "Button"
    // all yield BUTTON. Another quoted name is returned unchanged as a custom class, while an
    // unknown bare word is an error.
    std::u16string ControlClass() {
        Token t = Take();
        if (t.kind == TokenKind::Number) {
            for (const auto& c : kPredefinedClasses) {
                if (c.ordinal == t.number) {
                    return Ascii(c.name);
                }
            }
            Fail(t, "unknown control class number " + t.text);
        }
        std::u16string name;
        if (t.kind == TokenKind::String) {
            name = t.value;
        } else if (t.kind == TokenKind::Identifier) {
            name = Ascii(t.text);
        } else {
            Fail(t, "a control class expected before '" + t.text + "'");
        }
        for (const auto& c : kPredefinedClasses) {
            if (EqualsIgnoringAsciiCase(name, c.name)) {
                return Ascii(c.name);
            }
        }
        if (t.kind == TokenKind::Identifier) {
            Fail(t, "unknown control class '" + t.text + "' (a class name is written in quotes)");
        }
        return name;
    }

    // DIALOGEX identifiers have 32 bits and DIALOG ones 16, so -1 becomes 0xFFFFFFFF in the first
    // and 0xFFFF in the second.
    uint32_t ControlId(bool extended) {
        int64_t id = ValueIn(extended ? -0x80000000LL : -0xFFFF, extended ? 0xFFFFFFFFLL : 0xFFFF,
                             "control identifier");
        return extended ? static_cast<uint32_t>(id) : (static_cast<uint32_t>(id) & 0xFFFF);
    }

    // Handles two operand orders. CONTROL has the class and style ahead of the position; the short
    // statements have the position first and an optional style after it. Both then share the
    // trailing extended style and help identifier.
    DialogItem ParseControl(bool extended) {
        Token keyword = Take();
        DialogItem item;
        if (keyword.IsKeyword("CONTROL")) {
            item.text = Text("the control's text");
            Expect(",");
            item.id = ControlId(extended);
            Expect(",");
            item.windowClass = ControlClass();
            Expect(",");
            // The base bits come first so that the script can remove them, for instance with NOT
            // on the visible bit.
            item.style = Style(kChild | kVisible);
            Expect(",");
            Position(item);
        } else {
            const ControlKind* kind = nullptr;
            for (const auto& k : kControlKinds) {
                if (keyword.IsKeyword(k.keyword)) {
                    kind = &k;
                }
            }
            if (kind == nullptr) {
                Fail(keyword, keyword.kind == TokenKind::End
                                  ? "END of the dialog missing"
                                  : "unsupported control statement '" + keyword.text + "'");
            }
            if (kind->hasText) {
                item.text = Text("the control's text");
                Expect(",");
            }
            item.id = ControlId(extended);
            Expect(",");
            Position(item);
            item.windowClass = kind->windowClass;
            item.style = kChild | kVisible | kind->defaultStyle;
            if (TakeIf(",")) {
                // The defaults serve as the base: a listed style adds to them, and NOT takes one
                // away.
                item.style = Style(item.style);
            } else {
                // An extended style can only follow a style, so there is nothing more to read.
                return item;
            }
        }
        if (TakeIf(",")) {
            item.exStyle = Style(0);
            if (extended && TakeIf(",")) {
                item.helpId = Dword();
            }
        }
        // An opening here would start the control's data block, which DialogItem has no field for.
        if (AtBegin()) {
            Fail(Peek(), "control data blocks are not supported");
        }
        return item;
    }

    void Position(DialogItem& item) {
        item.x = Coordinate();
        Expect(",");
        item.y = Coordinate();
        Expect(",");
        item.cx = Coordinate();
        Expect(",");
        item.cy = Coordinate();
    }

    Preprocessor pp_;
    // The token read from pp_ but not yet taken; empty when the next Peek() has to fetch one.
    std::optional<Token> lookahead_;
    ResourceScript script_;
    // Identifier and language of the strings read so far, across the whole script, so a repeat in
    // a later STRINGTABLE is caught too. Used as a set; the bool carries no meaning.
    std::map<std::pair<uint32_t, uint16_t>, bool> stringKeys_;
};

}  // namespace

// Uses a new Parser per call, so the duplicate checks and the language start afresh for each
// script.
ResourceScript ParseResourceScript(const std::string& path, const ParseOptions& options) {
    Parser parser(path, options);
    return parser.Parse();
}

}  // namespace qvx::rcgen
