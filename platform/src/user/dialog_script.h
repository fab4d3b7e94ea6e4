// The dialog script: its line format (described in qvxwin/user.h), parsed into one answer
// per dialog, and the texts of the dialog record.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "window_table.h"

namespace qvx::user {

struct ScriptAction {
    enum class Kind { SetText, Press, Enter, Escape };
    Kind kind = Kind::Press;
    int id = 0;
    std::string value;  // UTF-8
};

struct ScriptAnswer {
    std::string templateName;  // as written: a name, digits, or "*"
    int line = 0;
    std::vector<ScriptAction> actions;

    bool Matches(const TemplateIdentity& identity) const;
};

// Parses a script; false with `error` ("line N: ...") when a line does not parse, and then
// `answers` is unchanged. Throws bad_alloc.
bool ParseDialogScript(const std::string& text, std::vector<ScriptAnswer>* answers,
                       std::string* error);

// The answers of a script in the order the dialogs come.
struct ScriptQueue {
    std::vector<ScriptAnswer> answers;
    size_t next = 0;
};

// QvxSetDialogScript's argument as a queue, none for a null script; false when it does not
// parse, and then `queue` is unchanged. Throws bad_alloc.
bool ParseScriptQueue(const char* script, std::optional<ScriptQueue>* queue);

// Appends `line` and a line end to the dialog record, which keeps its newest megabyte of
// lines. Throws bad_alloc.
void AppendRecordLine(std::string* record, const std::string& line);

// QvxGetDialogRecord's copy: at most bufferMax-1 bytes and a terminator (nothing for a null
// buffer); returns the record's full length.
int CopyRecord(const std::string& record, char* buffer, int bufferMax) noexcept;

// A text for the record in the script's quoting: "..." with \" and \\; control
// characters become "?".
std::string QuoteForRecord(const std::string& utf8);

// What the dialog shows, as a record line without its result: the template, the caption,
// the edit fields and the labels that have an identifier (password fields hidden).
std::string DescribeForRecord(const DialogWindow& dialog);

}  // namespace qvx::user
