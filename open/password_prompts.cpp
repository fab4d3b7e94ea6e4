#include "open/password_prompts.h"

#include <cstddef>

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

// A control and the remembered buffer it is read into, or shown from.
struct TypedField {
    int id;
    char* remembered;
};

// Both procedures: on WM_INITDIALOG the `shown` control gets its remembered text; OK reads every
// field into its remembered buffer, only when all of them fit, and ends the dialog with 1;
// Cancel ends it with 0.
template <size_t Count>
INT_PTR PromptProcedure(HWND dialog, UINT message, WPARAM wParam, TypedField shown,
                        const TypedField (&fields)[Count]) noexcept {
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, shown.id, shown.remembered);
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    switch (LOWORD(wParam)) {
        case IDOK:
            for (const TypedField& field : fields) {
                if (!FitsRemembered(dialog, field.id)) {
                    return TRUE;  // stays open: nothing is cut
                }
            }
            for (const TypedField& field : fields) {
                ReadRemembered(dialog, field.id, field.remembered);
            }
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, 0);
            return FALSE;
        default:
            return FALSE;
    }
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
    const TypedField fields[] = {{IDC_USER_ID, RememberedUserId()},
                                 {IDC_PASSWORD, RememberedPassword()}};
    return PromptProcedure(dialog, message, wParam, {IDC_USER_ID, RememberedUserId()}, fields);
}

INT_PTR CALLBACK TablePasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    const TypedField fields[] = {{IDC_PASSWORD, RememberedTablePassword()}};
    return PromptProcedure(dialog, message, wParam, {IDC_TABLE_NAME, PromptedTableName()}, fields);
}

PromptAnswer PromptLogon() noexcept {
    return ShowPrompt(OPEN_SESSION_DLG_NAME, OpenSessionDialogProc);
}

PromptAnswer PromptTablePassword() noexcept {
    return ShowPrompt(TABLE_PASSWORD_DLG_NAME, TablePasswordDialogProc);
}
