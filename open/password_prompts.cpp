#include "open/password_prompts.h"

#include "driver/driver_module.h"
#include "engine/remembered_logon.h"
#include "resources/resource_ids.h"

namespace {

// Whether the control's text fits a remembered buffer with its terminator.
bool FitsRemembered(HWND dialog, int id) noexcept {
    return GetWindowTextLengthA(GetDlgItem(dialog, id)) < static_cast<int>(kRememberedCapacity);
}

void ReadRemembered(HWND dialog, int id, char* buffer) noexcept {
    GetDlgItemTextA(dialog, id, buffer, static_cast<int>(kRememberedCapacity));
}

PromptAnswer ShowPrompt(const char* templateName, DLGPROC procedure) noexcept {
    // Before InitPhysicalDatabase there is no resource module; the driver's own module carries
    // the same templates.
    HMODULE module = ResourceModule() != nullptr ? ResourceModule() : DriverModule();
    const INT_PTR ended = DialogBoxParamA(module, templateName, GetActiveWindow(), procedure, 0);
    return ended == IDOK ? PromptAnswer::kOk : PromptAnswer::kCancel;
}

}  // namespace

INT_PTR CALLBACK OpenSessionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_USER_ID, RememberedUserId());
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
        case IDOK:
            if (!FitsRemembered(dialog, IDC_USER_ID) || !FitsRemembered(dialog, IDC_PASSWORD)) {
                return TRUE;  // stays open: nothing is cut
            }
            ReadRemembered(dialog, IDC_USER_ID, RememberedUserId());
            ReadRemembered(dialog, IDC_PASSWORD, RememberedPassword());
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK TablePasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, IDC_TABLE_NAME, PromptedTableName());
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
        case IDOK:
            if (!FitsRemembered(dialog, IDC_PASSWORD)) {
                return TRUE;
            }
            ReadRemembered(dialog, IDC_PASSWORD, RememberedTablePassword());
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return FALSE;
        default:
            return FALSE;
    }
}

PromptAnswer PromptLogon() noexcept {
    return ShowPrompt(OPEN_SESSION_DLG_NAME, OpenSessionDialogProc);
}

PromptAnswer PromptTablePassword() noexcept {
    return ShowPrompt(TABLE_PASSWORD_DLG_NAME, TablePasswordDialogProc);
}
