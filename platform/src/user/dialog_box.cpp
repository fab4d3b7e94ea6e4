// DialogBoxParamA and the functions that act on the dialog it shows.
#include <memory>
#include <new>
#include <vector>

#include "ansi_text.h"
#include "dialog_session.h"
#include "front_end.h"
#include "qvxwin/modules.h"
#include "resource_registry.h"
#include "window_table.h"

namespace qvx::user {

namespace {

// The dialogs shown on this thread, innermost last: GetActiveWindow answers from it.
thread_local std::vector<HWND> tShown;

class ShownScope {
  public:
    explicit ShownScope(HWND dialog) { tShown.push_back(dialog); }
    ~ShownScope() { tShown.pop_back(); }
    ShownScope(const ShownScope&) = delete;
    ShownScope& operator=(const ShownScope&) = delete;
};

class TableScope {
  public:
    explicit TableScope(DialogWindow& dialog) : dialog_(dialog) {
        WindowTable::Instance().Add(dialog_);
    }
    ~TableScope() { WindowTable::Instance().Remove(dialog_); }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;

  private:
    DialogWindow& dialog_;
};

INT_PTR CallProcedure(DLGPROC proc, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc == nullptr ? FALSE : proc(dialog, message, wParam, lParam);
}

DLGPROC ProcedureOf(HWND dialog) {
    DLGPROC proc = nullptr;
    WindowTable::Instance().With(dialog, [&](DialogWindow& d, ControlWindow* control) {
        if (control == nullptr) {
            proc = d.proc;
        }
    });
    return proc;
}

std::string ClassName(const WCHAR* windowClass) {
    if (windowClass == nullptr) {
        return {};
    }
    std::string name = WideToAnsi(std::u16string(windowClass));
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

std::unique_ptr<DialogWindow> BuildDialog(const QvxDialogResource& t, TemplateIdentity identity,
                                          HWND owner, DLGPROC proc) {
    auto d = std::make_unique<DialogWindow>();
    d->owner = owner;
    d->proc = proc;
    d->identity = std::move(identity);
    d->extended = t.extended != FALSE;
    d->style = t.style;
    d->caption = t.caption == nullptr ? std::string() : WideToAnsi(std::u16string(t.caption));
    d->controls.reserve(t.itemCount);
    for (UINT i = 0; i < t.itemCount; ++i) {
        const QvxDialogItemResource& item = t.items[i];
        ControlWindow c;
        c.id = item.id;
        c.windowClass = ClassName(item.windowClass);
        c.style = item.style;
        c.exStyle = item.exStyle;
        c.x = item.x;
        c.y = item.y;
        c.cx = item.cx;
        c.cy = item.cy;
        c.text = item.text == nullptr ? std::string() : WideToAnsi(std::u16string(item.text));
        d->controls.push_back(std::move(c));
    }
    return d;
}

TemplateIdentity IdentityOf(LPCSTR name) {
    TemplateIdentity identity;
    if (IS_INTRESOURCE(name)) {
        identity.numeric = true;
        identity.number = LOWORD(reinterpret_cast<ULONG_PTR>(name));
        return identity;
    }
    identity.name = name;
    if (name[0] == '#' && name[1] != '\0') {
        unsigned long value = 0;
        for (const char* p = name + 1; *p >= '0' && *p <= '9' && value <= 0xFFFF; ++p) {
            value = value * 10 + static_cast<unsigned long>(*p - '0');
            if (p[1] == '\0' && value <= 0xFFFF) {
                identity.numeric = true;
                identity.number = static_cast<WORD>(value);
            }
        }
    }
    return identity;
}

// What Windows gives WM_INITDIALOG: the first visible, enabled tab stop.
HWND FirstTabStop(const DialogWindow& d) {
    for (const ControlWindow& c : d.controls) {
        if ((c.style & WS_TABSTOP) != 0 && c.IsVisible() && c.IsEnabled()) {
            return c.handle;
        }
    }
    return nullptr;
}

INT_PTR RunDialog(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                  LPARAM initParam) {
    if (owner != nullptr && IsWindow(owner) == FALSE) {
        // Windows answers 0, not -1, for an owner that is no window.
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const QvxDialogResource* t = FindDialogResource(instance, templateName);
    if (t == nullptr) {
        return -1;
    }
    TemplateIdentity identity = IdentityOf(templateName);
    std::unique_ptr<DialogFrontEnd> frontEnd = ChooseFrontEnd();
    if (!frontEnd) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    if (!frontEnd->Prepare(identity)) {
        return -1;
    }

    std::unique_ptr<DialogWindow> dialog = BuildDialog(*t, identity, owner, proc);
    TableScope inTable(*dialog);
    const HWND handle = dialog->handle;
    const HWND focus = FirstTabStop(*dialog);
    CallProcedure(proc, handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), initParam);

    DialogSession session(handle, identity, focus);
    {
        ShownScope shown(handle);
        frontEnd->Run(session);
    }
    INT_PTR result = -1;
    WindowTable::Instance().With(handle, [&](DialogWindow& d, ControlWindow*) {
        if (d.ended) {
            result = d.result;
        }
    });
    CallProcedure(proc, handle, WM_DESTROY, 0, 0);
    frontEnd->Finish(session, result);
    if (result == -1) {
        SetLastError(ERROR_CANCELLED);
    }
    return result;
}

}  // namespace

DialogWindow DialogSession::Snapshot() const {
    DialogWindow copy;
    WindowTable::Instance().With(dialog_, [&](DialogWindow& d, ControlWindow*) { copy = d; });
    return copy;
}

bool DialogSession::Ended() const {
    bool ended = true;
    WindowTable::Instance().With(dialog_,
                                 [&](DialogWindow& d, ControlWindow*) { ended = d.ended; });
    return ended;
}

bool DialogSession::SetText(HWND control, const std::string& ansiText) const {
    bool done = false;
    WindowTable::Instance().With(control, [&](DialogWindow&, ControlWindow* c) {
        if (c != nullptr) {
            c->text = ansiText;
            done = true;
        }
    });
    return done;
}

void DialogSession::SendCommand(int id, HWND control) const {
    DLGPROC proc = ProcedureOf(dialog_);
    CallProcedure(proc, dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(control));
}

void DialogSession::PressDefault() const {
    bool send = false;
    int id = IDOK;
    HWND control = nullptr;
    WindowTable::Instance().With(dialog_, [&](DialogWindow& d, ControlWindow*) {
        if (d.ended) {
            return;
        }
        for (ControlWindow& c : d.controls) {
            if (c.IsDefaultButton()) {
                send = c.IsEnabled();
                id = static_cast<int>(c.id);
                control = c.handle;
                return;
            }
        }
        ControlWindow* ok = d.FindControl(IDOK);
        send = ok == nullptr || ok->IsEnabled();
        control = ok == nullptr ? nullptr : ok->handle;
    });
    if (send) {
        SendCommand(id, control);
    }
}

void DialogSession::PressCancel() const {
    bool send = false;
    HWND control = nullptr;
    WindowTable::Instance().With(dialog_, [&](DialogWindow& d, ControlWindow*) {
        if (d.ended) {
            return;
        }
        ControlWindow* cancel = d.FindControl(IDCANCEL);
        send = cancel == nullptr || cancel->IsEnabled();
        control = cancel == nullptr ? nullptr : cancel->handle;
    });
    if (send) {
        SendCommand(IDCANCEL, control);
    }
}

bool PressButton(HWND dialog, int id) {
    bool pressable = false;
    HWND control = nullptr;
    DLGPROC proc = nullptr;
    WindowTable::Instance().With(dialog, [&](DialogWindow& d, ControlWindow* self) {
        if (self != nullptr || d.ended) {
            return;
        }
        ControlWindow* c = d.FindControl(id);
        if (c != nullptr && c->IsPressable()) {
            pressable = true;
            control = c->handle;
            proc = d.proc;
        }
    });
    if (!pressable) {
        return false;
    }
    CallProcedure(proc, dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                  reinterpret_cast<LPARAM>(control));
    return true;
}

}  // namespace qvx::user

QVXWIN_EXTERN_C QVXWIN_API INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName,
                                                          HWND owner, DLGPROC dialogProc,
                                                          LPARAM initParam) {
    try {
        return qvx::user::RunDialog(instance, templateName, owner, dialogProc, initParam);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    } catch (...) {
        SetLastError(ERROR_NOT_SUPPORTED);
    }
    return -1;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    bool done = false;
    qvx::user::WindowTable::Instance().With(
        dialog, [&](qvx::user::DialogWindow& d, qvx::user::ControlWindow* control) {
            if (control == nullptr) {
                d.ended = true;
                d.result = result;
                done = true;
            }
        });
    if (!done) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

QVXWIN_EXTERN_C QVXWIN_API HWND WINAPI GetActiveWindow(void) {
    return qvx::user::tShown.empty() ? nullptr : qvx::user::tShown.back();
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxPressDialogButton(HWND dialog, int id) {
    try {
        return qvx::user::PressButton(dialog, id) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}
