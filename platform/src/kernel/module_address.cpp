/*
 * Maps an address inside a loaded module to its load base, else null.
 */
#include <dlfcn.h>

#include "qvxwin/qvxext.h"

QVXWIN_EXTERN_C QVXWIN_API HMODULE WINAPI QvxModuleFromAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) {
        return nullptr;
    }
    return static_cast<HMODULE>(info.dli_fbase);
}
