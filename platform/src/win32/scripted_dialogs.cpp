// Scripted dialogs on Windows (qvxwin/user.h): the system builds and runs the dialog box, and
// two hooks of the thread that set the script answer it, one when WM_INITDIALOG has returned
// and one when the dialog window goes. The script's format, its parser and the record's text
// are the Linux layer's own (src/user/dialog_script).
#include <algorithm>
#include <cwctype>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../user/ansi_text.h"
#include "../user/dialog_script.h"
#include "../user/window_table.h"
#include "qvxwin/user.h"

namespace qvx::user {
namespace {

constexpr UINT_PTR kStillOpenTimer = 0x5156;

struct Settings {
    std::mutex mutex;
    std::optional<ScriptQueue> script;
    std::string record;

    // Never destroyed: a dialog may be shown from a module's destructor.
    static Settings& Instance() {
        alignas(Settings) static unsigned char storage[sizeof(Settings)];
        static Settings* settings = new (storage) Settings;
        return *settings;
    }
};

// A dialog answered and not yet gone: its record line waits for how it ends.
struct Answered {
    HWND dialog = nullptr;
    std::string shown;
    std::string notes;
    bool endedByScript = false;
};

// The hooks and the dialogs of this thread.
struct ThreadHooks {
    HHOOK initDialog = nullptr;
    HHOOK windowGone = nullptr;
    std::vector<Answered> answered;

    ~ThreadHooks() { Remove(); }
    void Remove() {
        if (initDialog != nullptr) UnhookWindowsHookEx(initDialog);
        if (windowGone != nullptr) UnhookWindowsHookEx(windowGone);
        initDialog = windowGone = nullptr;
    }
};
thread_local ThreadHooks t_hooks;

void AppendRecord(const std::string& line) {
    Settings& s = Settings::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    AppendRecordLine(&s.record, line);
}

std::string TextOf(HWND window) {
    const int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
    text.resize(static_cast<size_t>(std::max(GetWindowTextA(window, text.data(), length + 1), 0)));
    return text;
}

std::u16string WideTextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(std::max(length, 0)) + 1, L'\0');
    text.resize(static_cast<size_t>(std::max(GetWindowTextW(window, text.data(), length + 1), 0)));
    return std::u16string(text.begin(), text.end());
}

// A dialog template's caption and control count, from its resource bytes (DIALOG or DIALOGEX).
struct TemplateSummary {
    bool extended = false;
    size_t controls = 0;
    std::u16string caption;
};

bool Summarize(const BYTE* bytes, DWORD size, TemplateSummary* out) {
    auto word = [&](DWORD at, WORD* value) {
        if (at + 2 > size) return false;
        *value = static_cast<WORD>(bytes[at] | (bytes[at + 1] << 8));
        return true;
    };
    WORD first = 0, second = 0, count = 0;
    if (!word(0, &first) || !word(2, &second)) return false;
    out->extended = first == 1 && second == 0xFFFF;
    DWORD at = out->extended ? 26 : 18;
    if (!word(out->extended ? 16 : 8, &count)) return false;
    out->controls = count;
    // The menu and the class: none, an ordinal, or a terminated name.
    for (int field = 0; field < 2; ++field) {
        WORD w = 0;
        if (!word(at, &w)) return false;
        if (w == 0xFFFF) {
            at += 4;
            continue;
        }
        while (w != 0) {
            at += 2;
            if (!word(at, &w)) return false;
        }
        at += 2;
    }
    for (WORD w = 0; word(at, &w) && w != 0; at += 2) {
        out->caption += static_cast<char16_t>(w);
    }
    return true;
}

struct Search {
    HWND dialog = nullptr;
    std::u16string caption;
    size_t controls = 0;
    std::optional<TemplateIdentity> found;
    bool extended = false;
};

BOOL CALLBACK MatchTemplate(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
    auto* search = reinterpret_cast<Search*>(context);
    HRSRC resource = FindResourceA(module, name, type);
    HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
    const auto* bytes = loaded != nullptr ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    TemplateSummary summary;
    if (bytes == nullptr || !Summarize(bytes, SizeofResource(module, resource), &summary) ||
        summary.caption != search->caption || summary.controls != search->controls) {
        return TRUE;
    }
    TemplateIdentity identity;
    if (IS_INTRESOURCE(name)) {
        identity.numeric = true;
        identity.number = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        identity.name = name;
    }
    search->found = identity;
    search->extended = summary.extended;
    return FALSE;
}

// What the dialog shows now, named by the template of its module that it was built from.
DialogWindow Snapshot(HWND dialog) {
    DialogWindow d;
    d.handle = dialog;
    d.caption = TextOf(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ControlWindow c;
        c.handle = child;
        c.id = static_cast<DWORD>(GetDlgCtrlID(child));
        char name[64] = "";
        GetClassNameA(child, name, sizeof name);
        c.windowClass = name;
        std::transform(c.windowClass.begin(), c.windowClass.end(), c.windowClass.begin(),
                       [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch; });
        c.style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
        c.text = TextOf(child);
        d.controls.push_back(std::move(c));
    }
    Search search;
    search.dialog = dialog;
    search.caption = WideTextOf(dialog);
    search.controls = d.controls.size();
    const auto module = reinterpret_cast<HMODULE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
    EnumResourceNamesA(module, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MatchTemplate,
                       reinterpret_cast<LONG_PTR>(&search));
    if (search.found) {
        d.identity = *search.found;
        d.extended = search.extended;
    } else {
        d.identity.name = "?";
    }
    if (!d.extended) {
        for (ControlWindow& c : d.controls) c.id &= 0xFFFF;
    }
    return d;
}

// The control by its identifier as the system gives it (GetDlgCtrlID; 16 bits in a DIALOG).
ControlWindow* Control(DialogWindow& dialog, int id) {
    HWND handle = GetDlgItem(dialog.handle, id);
    for (ControlWindow& c : dialog.controls) {
        if (c.handle == handle) return &c;
    }
    return nullptr;
}

void Press(DialogWindow& dialog, int id) {
    ControlWindow* c = Control(dialog, id);
    if (c == nullptr || !c->IsPressable() || !IsWindowEnabled(c->handle)) return;
    SendMessageA(dialog.handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(c->handle));
}

void Type(DialogWindow& dialog, const ScriptAction& action, std::string* notes) {
    ControlWindow* c = Control(dialog, action.id);
    if (c == nullptr || !c->IsEdit() || !c->IsVisible() || !IsWindowEnabled(c->handle) ||
        (c->style & ES_READONLY) != 0) {
        *notes += (notes->empty() ? "" : "; ") + std::to_string(action.id) + " is no edit field";
        return;
    }
    const std::u16string text = ToWide(CP_UTF8, action.value);
    SetWindowTextW(c->handle, std::wstring(text.begin(), text.end()).c_str());
}

VOID CALLBACK StillOpen(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    for (Answered& a : t_hooks.answered) {
        if (a.dialog == dialog) {
            a.endedByScript = true;
            a.notes += (a.notes.empty() ? "" : "; ") +
                       std::string("still open after the script's actions");
        }
    }
    EndDialog(dialog, -1);
}

void Refuse(HWND dialog, const TemplateIdentity& identity, const std::string& why) {
    AppendRecord(identity.Display() + " error=" + QuoteForRecord(why) + " result=-1");
    EndDialog(dialog, -1);
}

void Answer(HWND dialog) {
    DialogWindow shown = Snapshot(dialog);
    ScriptAnswer answer;
    {
        Settings& s = Settings::Instance();
        std::unique_lock<std::mutex> lock(s.mutex);
        if (!s.script) return;  // a person answers
        if (s.script->next >= s.script->answers.size()) {
            lock.unlock();
            Refuse(dialog, shown.identity, "the dialog script has no answer left");
            return;
        }
        answer = s.script->answers[s.script->next++];
    }
    if (!answer.Matches(shown.identity)) {
        Refuse(dialog, shown.identity, "the script's line " + std::to_string(answer.line) +
                                           " answers " + answer.templateName);
        return;
    }
    Answered record;
    record.dialog = dialog;
    record.shown = DescribeForRecord(shown);
    for (const ScriptAction& action : answer.actions) {
        DialogWindow now = Snapshot(dialog);
        switch (action.kind) {
            case ScriptAction::Kind::SetText:
                Type(now, action, &record.notes);
                break;
            case ScriptAction::Kind::Press:
                Press(now, action.id);
                break;
            case ScriptAction::Kind::Enter: {
                const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
                Press(now, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
                break;
            }
            case ScriptAction::Kind::Escape:
                SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
                break;
        }
    }
    t_hooks.answered.push_back(std::move(record));
    // The timer fires only while the dialog's message loop runs, that is when no action ended
    // it; a dialog ended during WM_INITDIALOG never enters the loop.
    SetTimer(dialog, kStillOpenTimer, USER_TIMER_MINIMUM, StillOpen);
}

bool IsDialog(HWND window) {
    char name[16] = "";
    return GetParent(window) == nullptr && GetClassNameA(window, name, sizeof name) > 0 &&
           std::string(name) == "#32770";
}

LRESULT CALLBACK AfterInitDialog(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_INITDIALOG && IsDialog(message->hwnd)) {
        try {
            Answer(message->hwnd);
        } catch (const std::bad_alloc&) {
            EndDialog(message->hwnd, -1);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK WhenWindowGoes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND) {
        const auto window = reinterpret_cast<HWND>(wParam);
        auto& answered = t_hooks.answered;
        const auto it = std::find_if(answered.begin(), answered.end(),
                                     [&](const Answered& a) { return a.dialog == window; });
        if (it != answered.end()) {
            std::string line = it->shown + (it->endedByScript ? " result=-1" : " ended");
            if (!it->notes.empty()) line += " error=" + QuoteForRecord(it->notes);
            answered.erase(it);
            AppendRecord(line);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace
}  // namespace qvx::user

using namespace qvx::user;

BOOL WINAPI QvxSetDialogScript(LPCSTR script) {
    try {
        std::optional<ScriptQueue> queue;
        if (!ParseScriptQueue(script, &queue)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        {
            Settings& s = Settings::Instance();
            std::lock_guard<std::mutex> lock(s.mutex);
            s.script = std::move(queue);
            s.record.clear();
        }
        if (script == nullptr) {
            t_hooks.Remove();
            return TRUE;
        }
        const DWORD thread = GetCurrentThreadId();
        if (t_hooks.initDialog == nullptr) {
            t_hooks.initDialog = SetWindowsHookExA(WH_CALLWNDPROCRET, AfterInitDialog, nullptr, thread);
        }
        if (t_hooks.windowGone == nullptr) {
            t_hooks.windowGone = SetWindowsHookExA(WH_CBT, WhenWindowGoes, nullptr, thread);
        }
        return t_hooks.initDialog != nullptr && t_hooks.windowGone != nullptr;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

int WINAPI QvxGetDialogRecord(LPSTR buffer, int bufferMax) {
    Settings& s = Settings::Instance();
    std::lock_guard<std::mutex> lock(s.mutex);
    return CopyRecord(s.record, buffer, bufferMax);
}
