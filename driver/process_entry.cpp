// Linux has no DllMain: the loader runs ELF constructors and destructors instead, which pass on
// the attach and detach notifications with the module's handle (its load address).
#include "driver/frame.h"
#include "qvxwin/qvxext.h"

namespace {

constexpr DWORD kProcessDetach = 0;
constexpr DWORD kProcessAttach = 1;

HINSTANCE ThisModule() noexcept {
    static const char anchor = 0;
    return QvxModuleFromAddress(&anchor);
}

__attribute__((constructor)) void OnProcessAttach() {
    DriverMain(ThisModule(), kProcessAttach, nullptr);
}

__attribute__((destructor)) void OnProcessDetach() {
    DriverMain(ThisModule(), kProcessDetach, nullptr);
}

}  // namespace
