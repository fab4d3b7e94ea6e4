#include "terminal_charset.h"

#include <cctype>
#include <string>

#include "qvxwin/codepage.h"

namespace qvx::user {

namespace {

struct Charset {
    const char* name;  // lower case, without '-' and '_'
    UINT codePage;
};

constexpr Charset kCharsets[] = {
    {"utf8", CP_UTF8},     {"iso88591", 28591}, {"latin1", 28591},  {"cp1252", 1252},
    {"windows1252", 1252}, {"cp437", 437},      {"ibm437", 437},    {"cp850", 850},
    {"ibm850", 850},       {"sjis", 932},       {"shiftjis", 932},  {"cp932", 932},
    {"windows31j", 932},   {"gbk", 936},        {"gb2312", 936},    {"cp936", 936},
    {"euckr", 949},        {"uhc", 949},        {"cp949", 949},     {"big5", 950},
    {"cp950", 950},        {"ascii", 20127},    {"usascii", 20127}, {"ansix341968", 20127},
};

}  // namespace

UINT TerminalCodePage(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* locale = nullptr;
    for (const char* v : {lcAll, lcCtype, lang}) {
        if (v != nullptr && *v != '\0') {
            locale = v;
            break;
        }
    }
    if (locale == nullptr) {
        return CP_UTF8;
    }
    std::string value = locale;
    size_t dot = value.find('.');
    if (dot == std::string::npos) {
        return CP_UTF8;
    }
    std::string charset;
    for (size_t i = dot + 1; i < value.size() && value[i] != '@'; ++i) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        if (c != '-' && c != '_') {
            charset += static_cast<char>(std::tolower(c));
        }
    }
    for (const Charset& known : kCharsets) {
        if (charset == known.name) {
            return known.codePage == CP_UTF8 || IsValidCodePage(known.codePage) != FALSE
                       ? known.codePage
                       : CP_UTF8;
        }
    }
    return CP_UTF8;
}

}  // namespace qvx::user
