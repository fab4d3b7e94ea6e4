// The window functions of the dialog windows: texts, controls by identifier.
#include <new>
#include <string>

#include "ansi_text.h"
#include "qvxwin/modules.h"
#include "qvxwin/user.h"
#include "window_table.h"

namespace {

using qvx::user::ControlWindow;
using qvx::user::DialogWindow;
using qvx::user::WindowTable;

// Copies the text while the table's lock is held, so the caller can use it after the lock is
// released. An unknown handle gives false and leaves *text as it was.
bool GetText(HWND window, std::string* text) {
    return WindowTable::Instance().With(window, [&](DialogWindow& d, ControlWindow* c) {
        *text = c != nullptr ? c->text : d.caption;
    });
}

bool SetText(HWND window, LPCSTR text) {
    // A null text is stored as an empty one. The copy is made before the lock is taken, so running
    // out of memory here leaves the old text in place and the lock is held only for a move.
    std::string value = text == nullptr ? std::string() : std::string(text);
    return WindowTable::Instance().With(window, [&](DialogWindow& d, ControlWindow* c) {
        (c != nullptr ? c->text : d.caption) = std::move(value);
    });
}

HWND ControlOf(HWND dialog, int id) {
    HWND found = nullptr;
    WindowTable::Instance().With(dialog, [&](DialogWindow& d, ControlWindow* self) {
        // A control has no controls of its own, so its handle finds nothing here.
        if (self != nullptr) {
            return;
        }
        ControlWindow* c = d.FindControl(id);
        // The handle leaves the lambda, not the ControlWindow pointer, which may be used only
        // under the lock. If the dialog is removed in the meantime, a later lookup of the handle
        // simply fails.
        found = c == nullptr ? nullptr : c->handle;
    });
    return found;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI IsWindow(HWND window) {
    // The empty callback makes this a pure lookup, true for dialogs and controls alike. The answer
    // can be outdated as soon as the lock is released.
    return WindowTable::Instance().With(window, [](DialogWindow&, ControlWindow*) {}) ? TRUE
                                                                                      : FALSE;
}

QVXWIN_EXTERN_C QVXWIN_API HWND WINAPI GetDlgItem(HWND dialog, int id) {
    HWND control = ControlOf(dialog, id);
    if (control == nullptr) {
        // IsWindow takes the table's lock again, which works only because ControlOf has released
        // it: the mutex is not recursive. A control's handle passed as the dialog is a known
        // window, so it reports the missing identifier.
        SetLastError(IsWindow(dialog) != FALSE ? ERROR_CONTROL_ID_NOT_FOUND
                                               : ERROR_INVALID_WINDOW_HANDLE);
    }
    return control;
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetDlgCtrlID(HWND control) {
    int id = 0;
    if (!WindowTable::Instance().With(control, [&](DialogWindow&, ControlWindow* c) {
            // A dialog gives 0 without an error, while an unknown handle gives 0 and sets one.
            id = c == nullptr ? 0 : static_cast<int>(c->id);
        })) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return id;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    try {
        if (!SetText(window, text)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        // The exception is turned into an error code here, since callers of this C interface
        // cannot be expected to handle a C++ exception.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int bufferMax) {
    if (buffer == nullptr || bufferMax < 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Terminated before the lookup, so that an unknown handle or a lack of memory leaves an empty
    // string in the buffer.
    buffer[0] = '\0';
    try {
        std::string text;
        if (!GetText(window, &text)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        return qvx::user::CopyAnsiTruncated(text, buffer, bufferMax);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

QVXWIN_EXTERN_C QVXWIN_API int WINAPI GetWindowTextLengthA(HWND window) {
    size_t length = 0;
    if (!WindowTable::Instance().With(window, [&](DialogWindow& d, ControlWindow* c) {
            // Counts bytes of the ANSI text, so a double-byte character counts as two. Nothing is
            // copied, hence no handler for a failed allocation.
            length = (c != nullptr ? c->text : d.caption).size();
        })) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return static_cast<int>(length);
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    // When the control is missing, GetDlgItem has already set the last error.
    return control == nullptr ? FALSE : SetWindowTextA(control, text);
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GetDlgItemTextA(HWND dialog, int id, LPSTR buffer,
                                                       int bufferMax) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // GetWindowTextA, which would empty the buffer, is not reached on this path. The buffer is
        // tested first because it may be null or have no room for the terminator.
        if (buffer != nullptr && bufferMax > 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, bufferMax));
}
