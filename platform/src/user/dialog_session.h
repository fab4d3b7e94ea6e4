// What a front end may do with a dialog that is shown: read what it shows, change control
// texts as a person typing would, and press buttons. Pressing calls the dialog procedure
// on the calling thread, which may end the dialog, change texts or open another dialog.
#pragma once

#include <string>

#include "window_table.h"

namespace qvx::user {

// Presses button `id` of a shown dialog: WM_COMMAND(MAKEWPARAM(id, BN_CLICKED), button).
// False when the dialog has ended or has no visible, enabled button with that identifier.
bool PressButton(HWND dialog, int id);

class DialogSession {
  public:
    DialogSession(HWND dialog, TemplateIdentity identity, HWND initialFocus)
        : dialog_(dialog), identity_(std::move(identity)), initialFocus_(initialFocus) {}

    HWND Handle() const { return dialog_; }
    const TemplateIdentity& Identity() const { return identity_; }
    // The control that had the focus after WM_INITDIALOG (null when none).
    HWND InitialFocus() const { return initialFocus_; }

    // A copy of the dialog as it is now. Throws bad_alloc.
    DialogWindow Snapshot() const;
    bool Ended() const;

    // Replaces a control's text; false when the control is gone.
    bool SetText(HWND control, const std::string& ansiText) const;

    bool Press(int id) const { return PressButton(dialog_, id); }
    // The Enter key: the default push button, else IDOK; nothing when it is disabled.
    void PressDefault() const;
    // The Escape key: IDCANCEL; nothing when that button is disabled.
    void PressCancel() const;

  private:
    void SendCommand(int id, HWND control) const;

    HWND dialog_;
    TemplateIdentity identity_;
    HWND initialFocus_;
};

}  // namespace qvx::user
