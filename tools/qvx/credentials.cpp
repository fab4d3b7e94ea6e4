#include "credentials.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "qvxwin/kernel.h"
#include "qvxwin/qvxext.h"
#include "utf8_text.h"

namespace qvx::host {

void Wipe(std::string* text) {
    // Nothing reads the zeros afterwards, so the compiler could drop plain stores; volatile keeps
    // them. clear() must come last, since size() bounds the loop.
    volatile char* bytes = text->data();
    for (size_t i = 0; i < text->size(); ++i) {
        bytes[i] = '\0';
    }
    text->clear();
}

bool SomeoneAtTerminal() {
    if (const char* dialogs = std::getenv("QVX_DIALOGS");
        dialogs != nullptr && std::string_view(dialogs) == "none") {
        return false;
    }
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE ||
           GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

Credentials::~Credentials() {
    Wipe(&password_);
    Wipe(&logonPassword_);
}

namespace {

// The next line of `text` from `*at`, without its LF or CR LF.
std::string NextLine(const std::string& text, size_t* at) {
    if (*at >= text.size()) {
        return {};
    }
    // A last line may lack its LF. "ab\r\ncd" gives "ab" and moves *at to 4, then gives "cd" and
    // moves it to 7, past the end, so a further call returns an empty line.
    size_t end = text.find('\n', *at);
    if (end == std::string::npos) {
        end = text.size();
    }
    size_t stop = end;
    if (stop > *at && text[stop - 1] == '\r') {
        --stop;
    }
    std::string line = text.substr(*at, stop - *at);
    *at = end + 1;
    return line;
}

}  // namespace

std::optional<Credentials> Credentials::ReadFile(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the password file " + path;
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        Wipe(&content);
        *error = "cannot read the password file " + path;
        return std::nullopt;
    }
    size_t at = 0;
    std::string first = NextLine(content, &at);
    std::string second = NextLine(content, &at);
    // Wiped before the result of the conversion is tested, so that both ways out are covered; the
    // same goes for first and second below.
    Wipe(&content);
    std::optional<std::string> password = AnsiFromUtf8(first);
    std::optional<std::string> logonPassword = AnsiFromUtf8(second);
    Wipe(&first);
    Wipe(&second);
    if (!password || !logonPassword) {
        // One password may have been converted although the other failed, so the one that exists
        // is wiped before the return.
        if (password) {
            Wipe(&*password);
        }
        if (logonPassword) {
            Wipe(&*logonPassword);
        }
        *error = "a password of " + path +
                 " has a character the ANSI code page cannot hold (see QVX_ACP)";
        return std::nullopt;
    }
    Credentials credentials;
    credentials.given_ = true;
    credentials.password_ = std::move(*password);
    credentials.logonPassword_ = std::move(*logonPassword);
    return credentials;
}

std::optional<Credentials> Credentials::Ask(const std::string& prompt, std::string* error) {
    // The longest password the driver's records take, and a byte to tell a longer one.
    char typed[256];
    const int length = QvxReadSecret(prompt.c_str(), typed, sizeof typed);
    if (length < 0) {
        *error = "no password was typed";
        return std::nullopt;
    }
    std::string utf8(typed, static_cast<size_t>(length));
    volatile char* bytes = typed;
    for (size_t i = 0; i < sizeof typed; ++i) {
        bytes[i] = '\0';
    }
    std::optional<std::string> password = AnsiFromUtf8(utf8);
    Wipe(&utf8);
    if (!password) {
        *error = "the password has a character the ANSI code page cannot hold (see QVX_ACP)";
        return std::nullopt;
    }
    Credentials credentials;
    credentials.given_ = true;
    credentials.password_ = std::move(*password);
    return credentials;
}

}  // namespace qvx::host
