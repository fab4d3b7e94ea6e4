#include "dialog_script.h"

#include <algorithm>
#include <cstring>

#include "ansi_text.h"
#include "qvxwin/codepage.h"

namespace qvx::user {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool ParseId(const std::string& text, int* id) {
    size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (i == text.size() || text.size() - i > 9) {
        return false;
    }
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    *id = static_cast<int>(text[0] == '-' ? -value : value);
    return true;
}

bool IsValidUtf8(const std::string& text) {
    return text.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                               static_cast<int>(text.size()), nullptr, 0) > 0;
}

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the script. False with the reason in `why`.
bool ParseLine(const std::string& line, ScriptAnswer* answer, std::string* why) {
    size_t pos = 0;
    auto skipBlanks = [&]() {
        while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
        }
    };
    skipBlanks();
    size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) {
        ++pos;
    }
    answer->templateName = line.substr(start, pos - start);

    for (;;) {
        skipBlanks();
        if (pos >= line.size()) {
            return true;
        }
        start = pos;
        while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=') {
            ++pos;
        }
        const std::string key = line.substr(start, pos - start);
        if (pos >= line.size() || line[pos] != '=') {
            ScriptAction action;
            if (EqualsIgnoringAsciiCase(key, "enter")) {
                action.kind = ScriptAction::Kind::Enter;
            } else if (EqualsIgnoringAsciiCase(key, "escape")) {
                action.kind = ScriptAction::Kind::Escape;
            } else {
                *why = "unknown action '" + key + "'";
                return false;
            }
            answer->actions.push_back(action);
            continue;
        }
        ++pos;  // '='
        std::string value;
        if (pos < line.size() && line[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < line.size()) {
                char c = line[pos++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\') {
                    if (pos >= line.size() || (line[pos] != '"' && line[pos] != '\\')) {
                        *why = "only \\\" and \\\\ may follow a backslash";
                        return false;
                    }
                    c = line[pos++];
                }
                value += c;
            }
            if (!closed) {
                *why = "a quoted value is not closed";
                return false;
            }
            if (pos < line.size() && !IsBlank(line[pos])) {
                *why = "a blank must follow a quoted value";
                return false;
            }
        } else {
            start = pos;
            while (pos < line.size() && !IsBlank(line[pos])) {
                ++pos;
            }
            value = line.substr(start, pos - start);
        }
        if (!IsValidUtf8(value)) {
            *why = "a value that is not UTF-8";
            return false;
        }
        ScriptAction action;
        if (EqualsIgnoringAsciiCase(key, "press")) {
            action.kind = ScriptAction::Kind::Press;
            if (!ParseId(value, &action.id)) {
                *why = "press needs a control identifier";
                return false;
            }
        } else if (ParseId(key, &action.id)) {
            action.kind = ScriptAction::Kind::SetText;
            action.value = std::move(value);
        } else {
            *why = "unknown action '" + key + "='";
            return false;
        }
        answer->actions.push_back(std::move(action));
    }
}

std::string AnsiToUtf8(const std::string& ansi) {
    return FromWide(CP_UTF8, AnsiToWide(ansi));
}

}  // namespace

bool ScriptAnswer::Matches(const TemplateIdentity& identity) const {
    if (templateName == "*") {
        return true;
    }
    int number = 0;
    if (ParseId(templateName, &number) && templateName[0] != '-') {
        return identity.numeric && identity.number == number;
    }
    return !identity.numeric && EqualsIgnoringAsciiCase(templateName, identity.name);
}

bool ParseDialogScript(const std::string& text, std::vector<ScriptAnswer>* answers,
                       std::string* error) {
    std::vector<ScriptAnswer> parsed;
    size_t start = 0;
    int lineNumber = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        ScriptAnswer answer;
        answer.line = lineNumber;
        std::string why;
        if (!ParseLine(line, &answer, &why)) {
            *error = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        parsed.push_back(std::move(answer));
    }
    *answers = std::move(parsed);
    return true;
}

std::string QuoteForRecord(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            out += '?';
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string DescribeForRecord(const DialogWindow& dialog) {
    std::string line = dialog.identity.Display();
    line += " caption=" + QuoteForRecord(AnsiToUtf8(dialog.caption));
    const DWORD unnamed = dialog.extended ? 0xFFFFFFFFu : 0xFFFFu;
    for (const ControlWindow& c : dialog.controls) {
        if (!c.IsEdit() && !(c.IsStatic() && c.id != unnamed)) {
            continue;
        }
        line += ' ';
        line += dialog.extended ? std::to_string(static_cast<int>(c.id)) : std::to_string(c.id);
        line += '=';
        line += c.IsPassword() ? std::string("<hidden>") : QuoteForRecord(AnsiToUtf8(c.text));
    }
    return line;
}

bool ParseScriptQueue(const char* script, std::optional<ScriptQueue>* queue) {
    if (script == nullptr) {
        queue->reset();
        return true;
    }
    ScriptQueue parsed;
    std::string error;
    if (!ParseDialogScript(script, &parsed.answers, &error)) {
        return false;
    }
    *queue = std::move(parsed);
    return true;
}

void AppendRecordLine(std::string* record, const std::string& line) {
    constexpr size_t kRecordLimit = 1 << 20;
    *record += line;
    *record += '\n';
    if (record->size() > kRecordLimit) {
        const size_t cut = record->find('\n', record->size() - kRecordLimit);
        record->erase(0, cut == std::string::npos ? record->size() : cut + 1);
    }
}

int CopyRecord(const std::string& record, char* buffer, int bufferMax) noexcept {
    if (buffer != nullptr && bufferMax > 0) {
        const size_t n = std::min(record.size(), static_cast<size_t>(bufferMax) - 1);
        std::memcpy(buffer, record.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(record.size());
}

}  // namespace qvx::user
