/*
 * Turns a resource script and the headers it includes into one stream of tokens, with directives
 * carried out and macros expanded on the way. Open puts the script on a stack of cursors, and Next
 * is then called until the end token comes back. Next draws raw tokens from the top cursor and
 * rescans macro bodies through a queue of pending tokens, while #include pushes a cursor and the
 * end of a file pops it. Macros, open conditionals and the code page belong to the whole run and
 * not to one file, so what a header sets stays in force after it. Faults leave as ScriptError with
 * a file and line.
 */
#include "rc_preprocessor.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "qvxwin/codepage.h"
#include "rc_expression.h"

namespace qvx::rcgen {

namespace {

// Counts the main script as well. The limit ends the recursion of a header that includes itself
// without a guard.
constexpr size_t kMaxIncludeDepth = 32;
constexpr uint32_t kDefaultCodePage = 1252;

// The cast to unsigned char is needed here and below: script text holds bytes from 0x80 up, which
// are negative where char is signed, and the ctype functions are undefined for those.
bool IsIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}
bool IsIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\f\v");
    if (b == std::string::npos) {
        return {};
    }
    size_t e = s.find_last_not_of(" \t\r\f\v");
    return s.substr(b, e - b + 1);
}

// Gives the directory that quoted includes are joined to: "/s/test.rc" gives "/s" and "test.rc"
// gives ".". A file in the root gives "", which still joins correctly because the caller adds the
// slash.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Headers and C files carry no resources: the resource compiler reads only their directives.
bool IsDirectivesOnly(const std::string& path) {
    size_t dot = path.find_last_of('.');
    // A dot that lies before the last slash belongs to a directory, as in "/a.h/script", and is no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return false;
    }
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".h" || ext == ".c";
}

// Tokens of one line, for #if, as an expression source.
class VectorSource : public TokenSource {
  public:
    explicit VectorSource(std::vector<Token> tokens, Token end) : tokens_(std::move(tokens)) {
        end_ = std::move(end);
    }
    // Past the last token both Peek and Take keep returning the end token, so an expression that
    // stops short meets an end and not an index out of range.
    const Token& Peek() override { return next_ < tokens_.size() ? tokens_[next_] : end_; }
    Token Take() override { return next_ < tokens_.size() ? tokens_[next_++] : end_; }
    bool AtEnd() const { return next_ >= tokens_.size(); }

  private:
    std::vector<Token> tokens_;
    size_t next_ = 0;
    Token end_;
};

}  // namespace

// Only the token's text is upper-cased, so word must be given in capitals: "begin" and "Begin"
// both match "BEGIN". A number or a string does not match, whatever its text.
bool Token::IsKeyword(const char* word) const {
    if (kind != TokenKind::Identifier || text.size() != std::char_traits<char>::length(word)) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) {
            return false;
        }
    }
    return true;
}

// Binary mode keeps the bytes as they are, since they are converted later by code page and a
// carriage return is skipped as a blank. The output is assigned only on success, and an empty file
// counts as a success with empty text.
bool ReadFileFromDisk(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    if (in.bad()) {
        return false;
    }
    *bytes = all.str();
    return true;
}

// RC_INVOKED is defined as 1 before any file is read, so headers can tell the resource compiler
// from a C compiler. No other macro is predefined here, so #ifdef _WIN32 is false unless a script
// defines it.
Preprocessor::Preprocessor(FileReader reader, std::vector<std::string> includeDirs)
    : reader_(std::move(reader)), includeDirs_(std::move(includeDirs)) {
    Macro invoked;
    Token one;
    one.kind = TokenKind::Number;
    one.text = "1";
    one.number = 1;
    invoked.body.push_back(one);
    macros_["RC_INVOKED"] = invoked;
}

void Preprocessor::Open(const std::string& path) {
    std::string bytes;
    if (!reader_(path, &bytes)) {
        throw ScriptError(path, 0, "cannot read the file");
    }
    auto cursor = std::make_unique<Cursor>();
    cursor->file = path;
    cursor->dir = DirectoryOf(path);
    cursor->bytes = std::move(bytes);
    cursor->directivesOnly = IsDirectivesOnly(path);
    files_.push_back(path);
    stack_.push_back(std::move(cursor));
}

// Gives a null pointer both for an unknown name and for a function-like macro, but an empty list
// for a macro defined without a body. The pointer refers into the macro table, so it must not be
// kept across a redefinition or #undef of that name.
const std::vector<Token>* Preprocessor::FindMacro(const std::string& name) const {
    auto it = macros_.find(name);
    return it == macros_.end() || it->second.functionLike ? nullptr : &it->second.body;
}

// Always throws. Callers depend on this: LexToken, for one, ends in a call to Fail and has no
// return after it.
void Preprocessor::Fail(const Cursor& c, const std::string& message) const {
    throw ScriptError(c.file, c.line, message);
}

// Tells whether a two-byte character begins at pos, which lets the scanners step over its second
// byte. In code page 932 the pair 95 5C ends in the code of a backslash and would otherwise be
// taken for an escape.
bool Preprocessor::StartsPair(const std::string& bytes, size_t pos) const {
    // No double-byte code page has a trail byte below 0x40, so a lead byte before a quote
    // or a line end stands alone (and is refused when the text is converted).
    return IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(bytes[pos])) != FALSE &&
           pos + 1 < bytes.size() && static_cast<unsigned char>(bytes[pos + 1]) >= 0x40;
}

// Looking at the innermost conditional is enough, since a branch becomes active only if the text
// around its #if was active.
bool Preprocessor::Active() const {
    return conditionals_.empty() || conditionals_.back().active;
}

// Expansion is done by rescanning: a macro's body goes back to the front of the queue and the loop
// starts over, so names inside the body are looked up when they are reached. A macro with an empty
// body simply disappears.
Token Preprocessor::Next() {
    for (;;) {
        Token t;
        if (!pending_.empty()) {
            t = std::move(pending_.front());
            pending_.pop_front();
        } else {
            t = NextRaw();
        }
        if (t.kind != TokenKind::Identifier) {
            return t;
        }
        auto it = macros_.find(t.text);
        // A token carries the names of the macros it came from, and those are not expanded again.
        // With A defined as B and B as A, the text A becomes B, then A, and stops there.
        if (it == macros_.end() || (t.hidden && t.hidden->count(t.text) != 0)) {
            return t;
        }
        if (it->second.functionLike) {
            throw ScriptError(t.file, t.line,
                              "the function-like macro '" + t.text + "' cannot be used here");
        }
        // A new set is built for each expansion, because the old one is shared with the other
        // tokens of the same body.
        auto hidden = std::make_shared<std::set<std::string>>();
        if (t.hidden) {
            *hidden = *t.hidden;
        }
        hidden->insert(t.text);
        const std::vector<Token>& body = it->second.body;
        // Pushing to the front in reverse leaves the first body token at the head. The copies take
        // the place where the macro was used, so a fault points at the script line and not at the
        // #define.
        for (auto b = body.rbegin(); b != body.rend(); ++b) {
            Token copy = *b;
            copy.file = t.file;
            copy.line = t.line;
            copy.hidden = hidden;
            pending_.push_front(std::move(copy));
        }
    }
}

// Works on the top of the stack and looks it up again on each turn, because a directive may have
// pushed an included file. Once the stack is empty, further calls return an end token again.
Token Preprocessor::NextRaw() {
    while (!stack_.empty()) {
        Cursor& c = *stack_.back();
        SkipBlanks(c, true);
        if (c.pos >= c.bytes.size()) {
            // Conditionals must balance within each file: at its end there may be no more open
            // than when it was entered. The fault names the line of the innermost open #if.
            if (conditionals_.size() != c.conditionalDepth) {
                throw ScriptError(c.file, conditionals_.back().line, "#if without #endif");
            }
            stack_.pop_back();
            continue;
        }
        // Directives are handled before the test for inactive text, otherwise the #else or #endif
        // that ends a skipped part would be skipped with it. They also take effect in headers
        // whose other text is ignored.
        if (c.atLineStart && c.bytes[c.pos] == '#') {
            ++c.pos;
            Directive(c);
            continue;
        }
        if (!Active() || c.directivesOnly) {
            SkipRestOfLine(c);
            continue;
        }
        c.atLineStart = false;
        return LexToken(c);
    }
    Token end;
    end.file = files_.empty() ? std::string() : files_.front();
    return end;
}

// Moves past blanks and comments and keeps the line count. With acrossLines false it stops at a
// newline, but a block comment is still crossed as a whole, even over several lines.
void Preprocessor::SkipBlanks(Cursor& c, bool acrossLines) {
    const std::string& b = c.bytes;
    while (c.pos < b.size()) {
        char ch = b[c.pos];
        if (ch == '\n') {
            if (!acrossLines) {
                return;
            }
            ++c.line;
            ++c.pos;
            // Only a newline outside a comment marks a line start, so a # that follows a comment
            // begun in the middle of a line does not become a directive.
            c.atLineStart = true;
        } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
            ++c.pos;
        } else if (ch == '/' && c.pos + 1 < b.size() && b[c.pos + 1] == '*') {
            size_t end = b.find("*/", c.pos + 2);
            if (end == std::string::npos) {
                Fail(c, "comment without its end");
            }
            c.line += static_cast<int>(std::count(b.begin() + static_cast<long>(c.pos),
                                                  b.begin() + static_cast<long>(end), '\n'));
            c.pos = end + 2;
        } else if (ch == '/' && c.pos + 1 < b.size() && b[c.pos + 1] == '/') {
            size_t end = b.find('\n', c.pos);
            c.pos = end == std::string::npos ? b.size() : end;
        } else if (ch == '\\' && c.pos + 1 < b.size() &&
                   (b[c.pos + 1] == '\n' || b[c.pos + 1] == '\r')) {
            // A continued line outside a directive changes nothing.
            ++c.pos;
        } else {
            return;
        }
    }
}

// Used for inactive text and for the C text of headers. It stops in front of the newline and
// leaves that to SkipBlanks, which counts the line and marks the next line start.
void Preprocessor::SkipRestOfLine(Cursor& c) {
    const std::string& b = c.bytes;
    while (c.pos < b.size() && b[c.pos] != '\n') {
        char ch = b[c.pos];
        if (ch == '/' && c.pos + 1 < b.size() && (b[c.pos + 1] == '*' || b[c.pos + 1] == '/')) {
            SkipBlanks(c, false);
            continue;
        }
        if (ch == '"' || ch == '\'') {
            // Skipped C text may hold quotes with comment-like contents.
            ++c.pos;
            // The quoted part also ends at the newline, so a lone apostrophe in skipped text costs
            // at most the rest of its line. For the same reason a backslash does not take a
            // newline along with it.
            while (c.pos < b.size() && b[c.pos] != ch && b[c.pos] != '\n') {
                c.pos += (b[c.pos] == '\\' && c.pos + 1 < b.size() && b[c.pos + 1] != '\n') ? 2 : 1;
            }
            if (c.pos < b.size() && b[c.pos] == ch) {
                ++c.pos;
            }
            continue;
        }
        ++c.pos;
    }
    c.atLineStart = false;
}

// Returns the directive as one line: continued lines are joined and comments replaced by a space
// each. Quoted parts are copied unchanged, so "a//b" keeps its slashes. The quote state is local
// and ends with the line, so the apostrophe in "#error don't" does no harm to the lines below.
std::string Preprocessor::ReadDirectiveLine(Cursor& c) {
    const std::string& b = c.bytes;
    std::string line;
    char quote = 0;
    while (c.pos < b.size()) {
        char ch = b[c.pos];
        if (ch == '\\' && c.pos + 1 < b.size() &&
            (b[c.pos + 1] == '\n' ||
             (b[c.pos + 1] == '\r' && c.pos + 2 < b.size() && b[c.pos + 2] == '\n'))) {
            // Takes two characters for backslash and newline, three when a carriage return stands
            // between them. The space added keeps the words on both sides apart.
            c.pos += b[c.pos + 1] == '\n' ? 2 : 3;
            ++c.line;
            line += ' ';
            continue;
        }
        if (ch == '\n') {
            break;
        }
        if (quote != 0) {
            // Tested before the backslash and the closing quote, so that the second byte of a pair
            // is taken for neither.
            if (StartsPair(b, c.pos)) {
                line += b.substr(c.pos, 2);
                c.pos += 2;
                continue;
            }
            if (ch == '\\' && c.pos + 1 < b.size() && b[c.pos + 1] != '\n') {
                line += b.substr(c.pos, 2);
                c.pos += 2;
                continue;
            }
            if (ch == quote) {
                quote = 0;
            }
            line += ch;
            ++c.pos;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '/' && c.pos + 1 < b.size() &&
                   (b[c.pos + 1] == '*' || b[c.pos + 1] == '/')) {
            SkipBlanks(c, false);
            line += ' ';
            continue;
        }
        line += ch;
        ++c.pos;
    }
    if (c.pos < b.size()) {
        ++c.pos;  // the newline
        ++c.line;
    }
    c.atLineStart = true;
    return line;
}

// Tokenizes text that was already cut out of a file, through a cursor of its own. Each token gets
// the line of the directive, also when the directive was continued over several lines.
std::vector<Token> Preprocessor::LexLine(const Cursor& at, const std::string& text) {
    Cursor line;
    line.file = at.file;
    line.line = at.line;
    line.bytes = text;
    std::vector<Token> tokens;
    for (;;) {
        SkipBlanks(line, false);
        if (line.pos >= line.bytes.size()) {
            return tokens;
        }
        tokens.push_back(LexToken(line));
    }
}

// Reads the whole directive first, so the cursor already stands on the following line when
// #include pushes a new file; reading resumes there once that file ends. Conditionals are handled
// before the test for inactive text, the other directives after it.
void Preprocessor::Directive(Cursor& c) {
    const int line = c.line;
    std::string text = ReadDirectiveLine(c);
    // Report faults of the directive at its own line, not the one after it.
    Cursor at;
    at.file = c.file;
    at.dir = c.dir;
    at.line = line;

    size_t p = text.find_first_not_of(" \t\r");
    if (p == std::string::npos) {
        return;  // a lone '#'
    }
    size_t e = p;
    while (e < text.size() && IsIdentChar(text[e])) {
        ++e;
    }
    const std::string name = text.substr(p, e - p);
    const std::string rest = Trim(text.substr(e));

    // Serves #ifdef and #ifndef for the answer, and #undef only for the check that a name is
    // given. Function-like macros count as defined.
    auto defined = [&](const std::string& arg) {
        std::string macro = Trim(arg);
        if (macro.empty() || !IsIdentStart(macro[0])) {
            Fail(at, "#" + name + " needs a macro name");
        }
        return macros_.count(macro) != 0;
    };

    if (name == "ifdef" || name == "ifndef" || name == "if") {
        Conditional cond;
        // A conditional is recorded in skipped text as well, so that its #endif pairs up
        // correctly. Its expression is not evaluated there, so a fault in it does not matter.
        cond.parentActive = Active();
        cond.line = line;
        if (cond.parentActive) {
            if (name == "if") {
                cond.active = EvaluateCondition(at, rest);
            } else {
                cond.active = defined(rest) == (name == "ifdef");
            }
        }
        cond.anyTaken = cond.active;
        conditionals_.push_back(cond);
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        // The depth recorded when the file was entered is the lower bound, so a header cannot
        // continue or close an #if of the file that includes it.
        if (conditionals_.size() <= c.conditionalDepth) {
            Fail(at, "#" + name + " without #if");
        }
        Conditional& cond = conditionals_.back();
        if (name == "endif") {
            conditionals_.pop_back();
            return;
        }
        if (cond.elseSeen) {
            Fail(at, "#" + name + " after #else");
        }
        if (name == "else") {
            cond.elseSeen = true;
            cond.active = cond.parentActive && !cond.anyTaken;
        } else {
            // The condition is evaluated only if it can decide something. After a taken branch an
            // #elif is not looked at, as in C.
            cond.active = cond.parentActive && !cond.anyTaken && EvaluateCondition(at, rest);
        }
        cond.anyTaken = cond.anyTaken || cond.active;
        return;
    }
    if (!Active()) {
        return;
    }
    if (name == "include") {
        Include(at, rest);
    } else if (name == "define") {
        Define(at, rest);
    } else if (name == "undef") {
        defined(rest);
        macros_.erase(Trim(rest));
    } else if (name == "pragma") {
        // The call to rfind with position 0 is a test for the beginning of the text, and 9 is the
        // length of "code_page".
        if (rest.rfind("code_page", 0) == 0) {
            PragmaCodePage(at, rest.substr(9));
        } else if (rest == "once") {
            // The path is stored as it was composed for opening. Include compares its candidates
            // with it as plain strings, so two spellings of one file count as two files.
            onceFiles_.insert(c.file);
        }
        // Other pragmas belong to other compilers.
    } else if (name == "error") {
        Fail(at, "#error " + rest);
    } else if (name == "line" || name == "warning") {
        // Nothing to do for the resource table.
    } else {
        Fail(at, "unknown directive #" + name);
    }
}

// Tries the possible paths in order and opens the first that can be read: for the quoted form the
// directory of the including file and then the include directories, for the <> form the include
// directories alone. An absolute name is tried only as it stands. Backslashes in the name are
// accepted as slashes.
void Preprocessor::Include(Cursor& c, const std::string& rest) {
    if (rest.size() < 2 || (rest[0] != '"' && rest[0] != '<')) {
        Fail(c, "#include needs \"file\" or <file>");
    }
    const char close = rest[0] == '"' ? '"' : '>';
    size_t end = rest.find(close, 1);
    if (end == std::string::npos) {
        Fail(c, "#include: the file name is not closed");
    }
    std::string name = rest.substr(1, end - 1);
    std::replace(name.begin(), name.end(), '\\', '/');

    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        if (close == '"') {
            candidates.push_back(c.dir + "/" + name);
        }
        for (const std::string& dir : includeDirs_) {
            candidates.push_back(dir + "/" + name);
        }
    }
    for (const std::string& path : candidates) {
        if (onceFiles_.count(path) != 0) {
            return;
        }
        std::string bytes;
        if (!reader_(path, &bytes)) {
            continue;
        }
        if (stack_.size() >= kMaxIncludeDepth) {
            Fail(c, "#include nested too deeply");
        }
        auto cursor = std::make_unique<Cursor>();
        cursor->file = path;
        cursor->dir = DirectoryOf(path);
        cursor->bytes = std::move(bytes);
        cursor->directivesOnly = IsDirectivesOnly(path);
        // Remembers how many conditionals were open on entry, which NextRaw and Directive need to
        // keep the file's own #if and #endif balanced.
        cursor->conditionalDepth = conditionals_.size();
        if (std::find(files_.begin(), files_.end(), path) == files_.end()) {
            files_.push_back(path);
        }
        stack_.push_back(std::move(cursor));
        return;
    }
    Fail(c, "#include: cannot find " + name);
}

// Stores the body as tokens, so a string in it is converted with the code page in force at the
// #define and not at the use. A later definition of the same name replaces the earlier one.
void Preprocessor::Define(Cursor& c, const std::string& rest) {
    if (rest.empty() || !IsIdentStart(rest[0])) {
        Fail(c, "#define needs a macro name");
    }
    size_t e = 0;
    while (e < rest.size() && IsIdentChar(rest[e])) {
        ++e;
    }
    Macro macro;
    const std::string name = rest.substr(0, e);
    // Only a parenthesis directly after the name makes a macro function-like: F(x) is one, while
    // "F (x)" has the body (x). Its body is not kept; the name alone is enough for #ifdef and for
    // refusing its use.
    if (e < rest.size() && rest[e] == '(') {
        macro.functionLike = true;
    } else {
        macro.body = LexLine(c, rest.substr(e));
    }
    macros_[name] = std::move(macro);
}

// Works in three passes: defined is replaced by 1 or 0, the remaining macros are expanded, and the
// result is evaluated. The order matters, because otherwise the name after defined would be
// expanded before it could be looked up.
bool Preprocessor::EvaluateCondition(Cursor& c, const std::string& rest) {
    std::vector<Token> raw = LexLine(c, rest);
    // defined X and defined(X) are answered before macros are expanded.
    std::deque<Token> work;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i].kind == TokenKind::Identifier && raw[i].text == "defined") {
            bool paren = i + 1 < raw.size() && raw[i + 1].IsPunct("(");
            // The name stands one place after defined, or two with a parenthesis. For "defined ( X
            // )" at index 0 the name is at 2, and the loop goes on after index 3.
            size_t nameAt = i + (paren ? 2 : 1);
            if (nameAt >= raw.size() || raw[nameAt].kind != TokenKind::Identifier ||
                (paren && (nameAt + 1 >= raw.size() || !raw[nameAt + 1].IsPunct(")")))) {
                Fail(c, "defined needs a macro name");
            }
            Token value;
            value.kind = TokenKind::Number;
            value.number = macros_.count(raw[nameAt].text) != 0 ? 1 : 0;
            value.text = value.number != 0 ? "1" : "0";
            value.file = c.file;
            value.line = c.line;
            work.push_back(value);
            i = nameAt + (paren ? 1 : 0);
            continue;
        }
        work.push_back(raw[i]);
    }
    std::vector<Token> expanded;
    while (!work.empty()) {
        Token t = std::move(work.front());
        work.pop_front();
        auto it = t.kind == TokenKind::Identifier ? macros_.find(t.text) : macros_.end();
        // Uses the same hiding rule as Next, so macros that refer to each other come to an end. A
        // function-like macro is left as a plain name here instead of being refused.
        if (it == macros_.end() || it->second.functionLike ||
            (t.hidden && t.hidden->count(t.text) != 0)) {
            expanded.push_back(std::move(t));
            continue;
        }
        auto hidden = std::make_shared<std::set<std::string>>();
        if (t.hidden) {
            *hidden = *t.hidden;
        }
        hidden->insert(t.text);
        for (auto b = it->second.body.rbegin(); b != it->second.body.rend(); ++b) {
            Token copy = *b;
            copy.hidden = hidden;
            work.push_front(std::move(copy));
        }
    }
    if (expanded.empty()) {
        Fail(c, "#if needs an expression");
    }
    Token end;
    end.file = c.file;
    end.line = c.line;
    VectorSource source(std::move(expanded), end);
    int64_t value = EvaluateExpression(source, ExpressionMode::Condition);
    // The evaluator stops after a complete expression, so tokens left over, as in "#if 1 2", have
    // to be refused here.
    if (!source.AtEnd()) {
        Fail(c, "unexpected '" + source.Peek().text + "' in #if");
    }
    return value != 0;
}

// The page applies to the strings read after it, in the including files too. DEFAULT returns to
// 1252.
void Preprocessor::PragmaCodePage(Cursor& c, const std::string& rest) {
    std::string arg = Trim(rest);
    if (arg.size() < 2 || arg.front() != '(' || arg.back() != ')') {
        Fail(c, "#pragma code_page needs (number) or (DEFAULT)");
    }
    arg = Trim(arg.substr(1, arg.size() - 2));
    if (arg == "DEFAULT") {
        codePage_ = kDefaultCodePage;
        return;
    }
    // Five digits are enough for page numbers such as 65001, and the limit keeps stoul from
    // overflowing.
    if (arg.empty() || arg.size() > 5 || !std::all_of(arg.begin(), arg.end(), [](unsigned char ch) {
            return std::isdigit(ch) != 0;
        })) {
        Fail(c, "#pragma code_page needs (number) or (DEFAULT)");
    }
    uint32_t page = static_cast<uint32_t>(std::stoul(arg));
    // CP_ACP and CP_OEMCP stand for whatever page the machine is set to, so accepting them would
    // make the result depend on where the generator runs.
    if (IsValidCodePage(page) == FALSE || page == CP_ACP || page == CP_OEMCP) {
        Fail(c, "code page " + arg + " is not supported");
    }
    codePage_ = page;
}

// Reads one token at the cursor. The caller must have skipped blanks and made sure that a byte is
// left, since the first one is read without a check.
Token Preprocessor::LexToken(Cursor& c) {
    const std::string& b = c.bytes;
    Token t;
    t.file = c.file;
    t.line = c.line;
    const char ch = b[c.pos];

    if (IsIdentStart(ch)) {
        size_t e = c.pos;
        while (e < b.size() && IsIdentChar(b[e])) {
            ++e;
        }
        t.text = b.substr(c.pos, e - c.pos);
        c.pos = e;
        // An L is a string prefix only when the quote follows directly; otherwise it is an
        // ordinary name.
        if (t.text == "L" && c.pos < b.size() && b[c.pos] == '"') {
            t.wide = true;
            LexString(c, t);
            return t;
        }
        t.kind = TokenKind::Identifier;
        return t;
    }
    if (std::isdigit(static_cast<unsigned char>(ch)) != 0) {
        size_t e = c.pos;
        int base = 10;
        if (ch == '0' && e + 1 < b.size() && (b[e + 1] == 'x' || b[e + 1] == 'X')) {
            base = 16;
            e += 2;
        }
        const size_t digitsAt = e;
        uint64_t value = 0;
        while (e < b.size() && std::isxdigit(static_cast<unsigned char>(b[e])) != 0 &&
               (base == 16 || std::isdigit(static_cast<unsigned char>(b[e])) != 0)) {
            int digit = std::isdigit(static_cast<unsigned char>(b[e])) != 0
                            ? b[e] - '0'
                            : std::tolower(static_cast<unsigned char>(b[e])) - 'a' + 10;
            // The range is checked after each digit, so the 64-bit value cannot wrap however long
            // the number is: 4294967295 passes and 4294967296 is refused. A leading zero does not
            // mean octal, so 010 is ten.
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFu) {
                Fail(c, "number too large for 32 bits");
            }
            ++e;
        }
        if (e == digitsAt) {
            Fail(c, "hexadecimal digits expected");
        }
        while (e < b.size() && (b[e] == 'L' || b[e] == 'l' || b[e] == 'U' || b[e] == 'u')) {
            ++e;
        }
        // Catches letters glued to a number, such as 12F without 0x, which would otherwise split
        // into a number and a name.
        if (e < b.size() && IsIdentChar(b[e])) {
            Fail(c, "malformed number");
        }
        t.kind = TokenKind::Number;
        t.text = b.substr(c.pos, e - c.pos);
        t.number = static_cast<uint32_t>(value);
        c.pos = e;
        return t;
    }
    if (ch == '"') {
        LexString(c, t);
        return t;
    }
    // Pairs are tried before single characters, or "<<" would come out as two "<" tokens.
    static const char* const kPairs[] = {"<<", ">>", "<=", ">=", "==", "!=", "&&", "||"};
    for (const char* pair : kPairs) {
        if (b.compare(c.pos, 2, pair) == 0) {
            t.kind = TokenKind::Punct;
            t.text = pair;
            c.pos += 2;
            return t;
        }
    }
    if (std::string_view(",|(){}+-*/%~&^!<>=").find(ch) != std::string_view::npos) {
        t.kind = TokenKind::Punct;
        t.text = std::string(1, ch);
        ++c.pos;
        return t;
    }
    if (static_cast<unsigned char>(ch) >= 0x20 && static_cast<unsigned char>(ch) < 0x7F) {
        Fail(c, std::string("unexpected character '") + ch + "'");
    }
    Fail(c, "unexpected byte outside a string");
}

// Reads a literal from its opening quote to a closing one on the same line. Plain bytes gather in
// raw and are converted together, because a character may take several bytes and these may also
// come from several narrow escapes.
void Preprocessor::LexString(Cursor& c, Token& t) {
    const std::string& b = c.bytes;
    t.kind = TokenKind::String;
    std::u16string out;
    std::string raw;  // bytes of the script's code page not yet converted
    auto flush = [&]() {
        if (raw.empty()) {
            return;
        }
        const int size = static_cast<int>(raw.size());
        // The first call only measures and the second converts. The flag makes bytes that do not
        // exist in the page a fault instead of a replacement character.
        int n = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, raw.data(), size, nullptr, 0);
        if (n <= 0) {
            Fail(c, "text that is not valid in code page " + std::to_string(codePage_));
        }
        std::u16string wide(static_cast<size_t>(n), u'\0');
        MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, raw.data(), size, wide.data(), n);
        out += wide;
        raw.clear();
    };
    // A narrow string's escapes are bytes of the code page; a wide one's are UTF-16 units.
    auto emit = [&](uint32_t value) {
        if (t.wide) {
            // The bytes gathered so far must be converted first, or the escape would land in front
            // of the text that precedes it.
            flush();
            out += static_cast<char16_t>(value);
        } else {
            raw += static_cast<char>(value & 0xFF);
        }
    };

    ++c.pos;  // the opening quote
    for (;;) {
        if (c.pos >= b.size() || b[c.pos] == '\n') {
            Fail(c, "string without its closing quote");
        }
        const unsigned char ch = static_cast<unsigned char>(b[c.pos]);
        if (ch == '"') {
            // A doubled quote stands for one quote, so "a""b" is the text a"b, while "a" "b" with
            // a blank between is two literals joined to ab.
            if (c.pos + 1 < b.size() && b[c.pos + 1] == '"') {
                raw += '"';
                c.pos += 2;
                continue;
            }
            ++c.pos;
            break;
        }
        if (StartsPair(b, c.pos)) {
            raw += b.substr(c.pos, 2);
            c.pos += 2;
            continue;
        }
        if (ch != '\\' || c.pos + 1 >= b.size()) {
            raw += static_cast<char>(ch);
            ++c.pos;
            continue;
        }
        const char e = b[c.pos + 1];
        c.pos += 2;
        switch (e) {
            case 'n':
                emit('\n');
                break;
            case 't':
                emit('\t');
                break;
            case 'r':
                emit('\r');
                break;
            case 'a':
                emit('\a');
                break;
            case 'b':
                emit('\b');
                break;
            case 'f':
                emit('\f');
                break;
            case 'v':
                emit('\v');
                break;
            case '\\':
                emit('\\');
                break;
            case '"':
                emit('"');
                break;
            case '\'':
                emit('\'');
                break;
            case 'x':
            case 'X': {
                // The digit count is limited, so what follows is ordinary text: in a narrow string
                // \x414 is the byte 41 and then the character 4, in a wide one it is the single
                // unit 0x0414.
                const size_t maxDigits = t.wide ? 4 : 2;
                uint32_t value = 0;
                size_t digits = 0;
                while (digits < maxDigits && c.pos < b.size() &&
                       std::isxdigit(static_cast<unsigned char>(b[c.pos])) != 0) {
                    char d = b[c.pos];
                    value = value * 16 +
                            static_cast<uint32_t>(
                                std::isdigit(static_cast<unsigned char>(d)) != 0
                                    ? d - '0'
                                    : std::tolower(static_cast<unsigned char>(d)) - 'a' + 10);
                    ++digits;
                    ++c.pos;
                }
                if (digits == 0) {
                    Fail(c, "\\x needs hexadecimal digits");
                }
                emit(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint32_t value = static_cast<uint32_t>(e - '0');
                    // Takes up to two more octal digits after the first. In a narrow string emit
                    // keeps the low eight bits of the result.
                    for (int i = 0; i < 2 && c.pos < b.size() && b[c.pos] >= '0' && b[c.pos] <= '7';
                         ++i, ++c.pos) {
                        value = value * 8 + static_cast<uint32_t>(b[c.pos] - '0');
                    }
                    emit(value);
                } else {
                    // The resource compiler keeps an unknown escape as it is written.
                    raw += '\\';
                    // Steps back onto the character after the backslash, so the loop reads it as
                    // normal text, including as the first byte of a pair.
                    c.pos -= 1;
                }
                break;
        }
    }
    flush();
    // Adjacent literals make one text, as in C.
    SkipBlanks(c, false);
    size_t at = c.pos;
    // Each literal follows its own prefix, so L"..." after a narrow literal has wide escapes only
    // in its own part. The nested call reads the next literal and through it those after that, so
    // the pieces are joined from the last one back.
    bool nextWide = at + 1 < b.size() && b[at] == 'L' && b[at + 1] == '"';
    if (at < b.size() && (b[at] == '"' || nextWide)) {
        Token next;
        next.wide = nextWide;
        if (nextWide) {
            ++c.pos;
        }
        LexString(c, next);
        out += next.value;
    }
    t.value = std::move(out);
}

}  // namespace qvx::rcgen
