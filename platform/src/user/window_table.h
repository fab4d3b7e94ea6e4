// The windows of the dialogs that are shown: a dialog and its controls, built from a
// template, and the process-wide table that turns window handles into them. Handles are
// numbers that are never reused while the process lives, so a handle kept after its dialog
// ended finds nothing. Every access to a window's state goes through the table's lock; the
// dialog procedure is always called without it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "qvxwin/user.h"

namespace qvx::user {

struct ControlWindow {
    HWND handle = nullptr;
    DWORD id = 0;
    std::string windowClass;  // upper case: BUTTON, EDIT, STATIC, ...
    DWORD style = 0;
    DWORD exStyle = 0;
    SHORT x = 0;
    SHORT y = 0;
    SHORT cx = 0;
    SHORT cy = 0;
    std::string text;  // process ANSI code page

    bool IsEdit() const { return windowClass == "EDIT"; }
    bool IsStatic() const { return windowClass == "STATIC"; }
    bool IsButton() const { return windowClass == "BUTTON"; }
    DWORD ButtonType() const { return style & BS_TYPEMASK; }
    bool IsPushButton() const {
        return IsButton() && (ButtonType() == BS_PUSHBUTTON || ButtonType() == BS_DEFPUSHBUTTON);
    }
    bool IsDefaultButton() const { return IsButton() && ButtonType() == BS_DEFPUSHBUTTON; }
    bool IsGroupBox() const { return IsButton() && ButtonType() == BS_GROUPBOX; }
    bool IsPassword() const { return IsEdit() && (style & ES_PASSWORD) != 0; }
    bool IsVisible() const { return (style & WS_VISIBLE) != 0; }
    bool IsEnabled() const { return (style & WS_DISABLED) == 0; }
    // A button a person can press: it sends BN_CLICKED.
    bool IsPressable() const { return IsButton() && !IsGroupBox() && IsVisible() && IsEnabled(); }
};

// How DialogBoxParamA named the template: a number, or a name.
struct TemplateIdentity {
    bool numeric = false;
    WORD number = 0;
    std::string name;  // as given (ANSI)

    // "#123" for a numeric template, else the name.
    std::string Display() const { return numeric ? "#" + std::to_string(number) : name; }
};

struct DialogWindow {
    HWND handle = nullptr;
    HWND owner = nullptr;
    DLGPROC proc = nullptr;
    TemplateIdentity identity;
    bool extended = false;  // DIALOGEX: control identifiers have 32 bits
    DWORD style = 0;
    std::string caption;
    std::vector<ControlWindow> controls;
    bool ended = false;
    INT_PTR result = 0;

    // The control with the identifier (16 bits of it in a DIALOG template), else null.
    ControlWindow* FindControl(int id);
};

class WindowTable {
  public:
    static WindowTable& Instance();

    // Gives the dialog and its controls their handles and makes them findable.
    void Add(DialogWindow& dialog);
    // Makes them unfindable; after this no caller holds the dialog.
    void Remove(const DialogWindow& dialog);

    // Runs `f` under the table's lock with the window's dialog and control (null when the
    // window is the dialog itself); false when the handle names no window.
    bool With(HWND window, const std::function<void(DialogWindow&, ControlWindow*)>& f);

  private:
    WindowTable() = default;
    struct Impl;
    Impl& impl();
};

}  // namespace qvx::user
