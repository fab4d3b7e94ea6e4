// The picture of a dialog on a character terminal: its caption, then its labels and edit
// fields in rows at the columns their dialog units give (4 units a column, 8 a row), then
// its push buttons and a line of keys. Works on UTF-16 text and counts East Asian wide
// characters as two columns.
#pragma once

#include <string>
#include <vector>

#include "qvxwin/base.h"

namespace qvx::user {

struct LayoutItem {
    enum class Kind { Label, Field, Button };
    Kind kind = Kind::Label;
    std::u16string text;  // what is shown (a password field passes its "*"s)
    SHORT x = 0;
    SHORT y = 0;
    SHORT cx = 0;
    SHORT cy = 0;
    bool isDefault = false;  // a button pressed by Enter
    bool current = false;    // the field typed into; the cursor stands at its end
};

struct Screen {
    std::vector<std::u16string> lines;
    size_t cursorLine = 0;
    size_t cursorColumn = 0;
};

// Lays out the dialog; no line is wider than width - 1 columns.
Screen LayOut(const std::u16string& caption, const std::vector<LayoutItem>& items,
              const std::u16string& keysLine, size_t width);

// Columns a character takes: 2 for East Asian wide ones, else 1.
size_t DisplayWidth(char16_t c);
size_t DisplayWidth(const std::u16string& text);

// A label's text as shown: "&x" shows "x", "&&" shows "&".
std::u16string RemoveMnemonics(const std::u16string& text);

// Control characters, which could drive the terminal, replaced by "?".
std::u16string Printable(std::u16string text);

}  // namespace qvx::user
