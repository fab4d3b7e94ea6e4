#include "resource_registry.h"

#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "ansi_text.h"
#include "qvxwin/modules.h"

namespace qvx::user {

namespace {

// Module constructors and destructors run before and after static objects of this library
// may be constructed or destroyed, so the registry is never destroyed.
class Registry {
  public:
    static Registry& Instance() {
        alignas(Registry) static unsigned char storage[sizeof(Registry)];
        static Registry* instance = new (storage) Registry;
        return *instance;
    }

    bool Add(HMODULE module, const QvxResourceTable* table) {
        std::lock_guard<std::mutex> lock(mutex_);
        return tables_.emplace(module, table).second;
    }

    bool Remove(HMODULE module) {
        std::lock_guard<std::mutex> lock(mutex_);
        return tables_.erase(module) != 0;
    }

    const QvxResourceTable* Find(HMODULE module) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = tables_.find(module);
        return it == tables_.end() ? nullptr : it->second;
    }

  private:
    std::mutex mutex_;
    std::map<HMODULE, const QvxResourceTable*> tables_;
};

const QvxResourceTable* TableOf(HMODULE module) noexcept {
    const QvxResourceTable* table = Registry::Instance().Find(ResolveModule(module));
    if (table == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    return table;
}

bool EqualsIgnoringAsciiCase(const WCHAR* a, const std::u16string& b) {
    size_t i = 0;
    for (; a[i] != 0 && i < b.size(); ++i) {
        auto fold = [](char16_t c) {
            return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
        };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return a[i] == 0 && i == b.size();
}

// "#123" names the template with identifier 123, as FindResource reads it.
std::optional<WORD> NumberInName(LPCSTR name) {
    if (name[0] != '#' || name[1] == '\0') {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char* p = name + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<WORD>(value);
}

}  // namespace

HMODULE ResolveModule(HMODULE module) noexcept {
    return module != nullptr ? module : GetModuleHandleA(nullptr);
}

const QvxStringResource* FindStringResource(HMODULE module, UINT id) noexcept {
    const QvxResourceTable* table = TableOf(module);
    if (table == nullptr) {
        return nullptr;
    }
    for (UINT i = 0; i < table->stringCount; ++i) {
        if (table->strings[i].id == id) {
            return &table->strings[i];
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

const QvxDialogResource* FindDialogResource(HMODULE module, LPCSTR name) noexcept {
    if (name == nullptr) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const QvxResourceTable* table = TableOf(module);
    if (table == nullptr) {
        return nullptr;
    }
    try {
        std::optional<WORD> number;
        std::u16string wideName;
        if (IS_INTRESOURCE(name)) {
            number = LOWORD(reinterpret_cast<ULONG_PTR>(name));
        } else {
            number = NumberInName(name);
            if (!number) {
                wideName = AnsiToWide(name);
            }
        }
        for (UINT i = 0; i < table->dialogCount; ++i) {
            const QvxDialogResource& d = table->dialogs[i];
            if (number ? (d.name == nullptr && d.numericId == *number)
                       : (d.name != nullptr && EqualsIgnoringAsciiCase(d.name, wideName))) {
                return &d;
            }
        }
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

}  // namespace qvx::user

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxRegisterModuleResources(HMODULE module,
                                                                  const QvxResourceTable* table) {
    if (module == nullptr || table == nullptr || table->version != QVX_RESOURCE_TABLE_VERSION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        if (!qvx::user::Registry::Instance().Add(module, table)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

QVXWIN_EXTERN_C QVXWIN_API BOOL WINAPI QvxUnregisterModuleResources(HMODULE module) {
    return qvx::user::Registry::Instance().Remove(module) ? TRUE : FALSE;
}

QVXWIN_EXTERN_C QVXWIN_API const QvxResourceTable* WINAPI QvxFindModuleResources(HMODULE module) {
    return qvx::user::Registry::Instance().Find(qvx::user::ResolveModule(module));
}
