// The two password prompts: OPEN_SESSION_DLG asks for the engine's user ID and password,
// TABLE_PASSWORD_DLG for an attached table's password. Both are modal dialogs from the resource
// module, owned by the active window, shown through the platform's DialogBoxParamA (terminal,
// script or none), and they talk to the rest of the driver only through the remembered logon
// (engine/remembered_logon.h): they start from it and, on OK only, write what was typed into it.
//
// OK with a text longer than its 127-character buffer does not end the dialog: a cut user ID
// or password would be a different one. The person shortens it or cancels.
#pragma once

#include "qvxwin/user.h"

enum class PromptAnswer { kOk, kCancel };

// Shows OPEN_SESSION_DLG: the user ID field starts with the remembered user ID, the password
// field empty; OK stores both fields as the remembered user ID and password. Cancel, or a
// dialog that cannot be shown, is kCancel.
PromptAnswer PromptLogon() noexcept;

// Shows TABLE_PASSWORD_DLG with the prompted table name; OK stores the password field as the
// remembered table password.
PromptAnswer PromptTablePassword() noexcept;

// The dialog procedures, for tests that drive them directly.
INT_PTR CALLBACK OpenSessionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK TablePasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
