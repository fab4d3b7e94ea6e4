#include "window_table.h"

#include <map>
#include <mutex>
#include <new>

namespace qvx::user {

namespace {

// Even numbers above the range of small integers, so that a handle never looks like an
// identifier or a null-ish value.
constexpr uintptr_t kFirstHandle = 0x00010000;
constexpr uintptr_t kHandleStep = 4;

}  // namespace

struct WindowTable::Impl {
    std::mutex mutex;
    uintptr_t next = kFirstHandle;
    struct Entry {
        DialogWindow* dialog;
        size_t control;  // index, or kSelf
    };
    static constexpr size_t kSelf = static_cast<size_t>(-1);
    std::map<HWND, Entry> windows;

    HWND NewHandle() {
        HWND h = reinterpret_cast<HWND>(next);
        next += kHandleStep;
        if (next < kFirstHandle) {
            next = kFirstHandle;  // wrapped after a billion windows
        }
        return h;
    }
};

ControlWindow* DialogWindow::FindControl(int id) {
    for (ControlWindow& c : controls) {
        const bool match = extended ? c.id == static_cast<DWORD>(id)
                                    : (c.id & 0xFFFF) == (static_cast<DWORD>(id) & 0xFFFF);
        if (match) {
            return &c;
        }
    }
    return nullptr;
}

WindowTable& WindowTable::Instance() {
    static WindowTable table;  // no state of its own: nothing to destroy
    return table;
}

WindowTable::Impl& WindowTable::impl() {
    // Never destroyed: a dialog may still be open while the process exits.
    alignas(Impl) static unsigned char storage[sizeof(Impl)];
    static Impl* state = new (storage) Impl;
    return *state;
}

void WindowTable::Add(DialogWindow& dialog) {
    Impl& s = impl();
    std::lock_guard<std::mutex> lock(s.mutex);
    dialog.handle = s.NewHandle();
    s.windows[dialog.handle] = {&dialog, Impl::kSelf};
    for (size_t i = 0; i < dialog.controls.size(); ++i) {
        dialog.controls[i].handle = s.NewHandle();
        s.windows[dialog.controls[i].handle] = {&dialog, i};
    }
}

void WindowTable::Remove(const DialogWindow& dialog) {
    Impl& s = impl();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.windows.erase(dialog.handle);
    for (const ControlWindow& c : dialog.controls) {
        s.windows.erase(c.handle);
    }
}

bool WindowTable::With(HWND window, const std::function<void(DialogWindow&, ControlWindow*)>& f) {
    if (window == nullptr) {
        return false;
    }
    Impl& s = impl();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.windows.find(window);
    if (it == s.windows.end()) {
        return false;
    }
    DialogWindow& dialog = *it->second.dialog;
    f(dialog, it->second.control == Impl::kSelf ? nullptr : &dialog.controls[it->second.control]);
    return true;
}

}  // namespace qvx::user
