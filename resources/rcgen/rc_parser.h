// Reads the resource statements of a script: LANGUAGE, STRINGTABLE, and DIALOG / DIALOGEX
// with STYLE, EXSTYLE, CAPTION, FONT, LANGUAGE, MENU, CLASS, CHARACTERISTICS and VERSION,
// and the control statements CONTROL, EDITTEXT, LTEXT, RTEXT, CTEXT, PUSHBUTTON,
// DEFPUSHBUTTON and GROUPBOX. Values are what the Windows resource compiler stores:
// - a control's style is WS_CHILD | WS_VISIBLE | the statement's default style, with the
//   script's style ORed in term by term, and a "NOT x" term clearing x;
// - a dialog without STYLE is WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds WS_CAPTION
//   and FONT adds DS_SETFONT;
// - names are upper-cased; resources without LANGUAGE get 0x0409;
// - a DIALOG control identifier is 16 bits (IDC_STATIC is 0xFFFF).
// Anything else in a script is refused with its file and line, rather than ignored.
#pragma once

#include <string>
#include <vector>

#include "rc_model.h"
#include "rc_preprocessor.h"

namespace qvx::rcgen {

struct ParseOptions {
    std::vector<std::string> includeDirs;
    FileReader reader = ReadFileFromDisk;
};

// Throws ScriptError for a fault in the script or a file that cannot be read.
ResourceScript ParseResourceScript(const std::string& path, const ParseOptions& options);

}  // namespace qvx::rcgen
