// The front of the resource generator: reads a resource script and the headers it
// includes and hands out its tokens, with the preprocessor's work done the way the Windows
// resource compiler does it for the subset our scripts use:
// - #include "file" (the including file's folder, then the include folders) and <file>
//   (the include folders); #pragma once and include guards;
// - #define and #undef of object-like macros, expanded in the script; function-like
//   macros are kept but refused where used;
// - #if, #ifdef, #ifndef, #elif, #else, #endif with defined() and C operators; #error;
// - #pragma code_page(N | DEFAULT): the code page of the text that follows (default 1252),
//   which string literals are converted from, stepping over double-byte characters so that
//   a trail byte 0x5C is never taken for a backslash;
// - files ending in .h or .c contribute their directives only, as with the resource
//   compiler; comments are skipped everywhere.
// RC_INVOKED is predefined, _WIN32 is not. Errors are thrown as ScriptError.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qvx::rcgen {

// A fault in the script, with where it was found.
class ScriptError : public std::runtime_error {
  public:
    ScriptError(const std::string& file, int line, const std::string& message)
        : std::runtime_error(file + ":" + std::to_string(line) + ": error: " + message) {}
};

enum class TokenKind { End, Identifier, Number, String, Punct };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;      // spelling of identifiers, numbers and punctuators
    uint32_t number = 0;   // value of a number
    std::u16string value;  // text of a string, converted
    bool wide = false;     // an L"..." string
    std::string file;
    int line = 0;
    // Macros whose expansion produced this token: not expanded again inside themselves.
    std::shared_ptr<const std::set<std::string>> hidden;

    bool Is(TokenKind k, const char* spelling) const { return kind == k && text == spelling; }
    bool IsPunct(const char* spelling) const { return Is(TokenKind::Punct, spelling); }
    // Keywords of the resource language are not case-sensitive.
    bool IsKeyword(const char* word) const;
};

// Reads a whole file; false when it cannot be read.
using FileReader = std::function<bool(const std::string& path, std::string* bytes)>;

// Reads files from the file system.
bool ReadFileFromDisk(const std::string& path, std::string* bytes);

class Preprocessor {
  public:
    Preprocessor(FileReader reader, std::vector<std::string> includeDirs);

    // Starts reading the script. Throws ScriptError when it cannot be read.
    void Open(const std::string& path);

    // The next token of the script; an End token at its end.
    Token Next();

    // Every file read so far, the script first.
    const std::vector<std::string>& Files() const { return files_; }

    // Looks up an object-like macro (for tests of style headers); null when undefined.
    const std::vector<Token>* FindMacro(const std::string& name) const;

  private:
    struct Cursor {
        std::string file;
        std::string dir;
        std::string bytes;
        size_t pos = 0;
        int line = 1;
        bool directivesOnly = false;
        bool atLineStart = true;
        size_t conditionalDepth = 0;  // of the conditional stack when the file was opened
    };
    struct Conditional {
        bool active = false;       // this branch is taken
        bool anyTaken = false;     // some branch of this #if was taken
        bool parentActive = true;  // the enclosing region is active
        bool elseSeen = false;
        int line = 0;
    };
    struct Macro {
        bool functionLike = false;
        std::vector<Token> body;
    };

    bool Active() const;
    // A double-byte character of the current code page starts at bytes[pos].
    bool StartsPair(const std::string& bytes, size_t pos) const;
    Token NextRaw();
    Token LexToken(Cursor& c);
    void LexString(Cursor& c, Token& token);
    void SkipBlanks(Cursor& c, bool acrossLines);
    void SkipRestOfLine(Cursor& c);
    std::string ReadDirectiveLine(Cursor& c);
    void Directive(Cursor& c);
    void Include(Cursor& c, const std::string& rest);
    void Define(Cursor& c, const std::string& rest);
    bool EvaluateCondition(Cursor& c, const std::string& rest);
    void PragmaCodePage(Cursor& c, const std::string& rest);
    std::vector<Token> LexLine(const Cursor& at, const std::string& text);
    std::string Resolve(const Cursor& from, const std::string& name, bool quoted);
    [[noreturn]] void Fail(const Cursor& c, const std::string& message) const;

    FileReader reader_;
    std::vector<std::string> includeDirs_;
    std::vector<std::unique_ptr<Cursor>> stack_;
    std::vector<Conditional> conditionals_;
    std::map<std::string, Macro> macros_;
    std::set<std::string> onceFiles_;
    std::vector<std::string> files_;
    std::deque<Token> pending_;
    uint32_t codePage_ = 1252;
};

}  // namespace qvx::rcgen
