#include "driver/frame.h"

#include <cstring>

#include "driver/driver_module.h"
#include "driver/heap.h"
#include "driver/resource_module.h"
#include "qvxwin/com.h"

ResultCode CopyDatabaseName(char** name) noexcept {
    if (name == nullptr) {
        return kResultSuccess;
    }
    auto* copy = static_cast<char*>(DriverAlloc(sizeof kDatabaseName));
    *name = copy;
    if (copy == nullptr) {
        return kResultOutOfMemory;
    }
    std::memcpy(copy, kDatabaseName, sizeof kDatabaseName);
    return kResultSuccess;
}

ResultCode ReleaseDatabaseName(char** name) noexcept {
    if (name != nullptr) {
        DriverFree(*name);
    }
    return kResultSuccess;
}

ResultCode StartDriver() noexcept {
    SetResourceModule(AcquireResourceModule(DriverModule(), "QVXDAO", ResourceLibrarySlot()));
    // A failure (for instance another threading model on this thread) is not reported: the
    // engine session reports what it cannot create later.
    (void)CoInitialize(nullptr);
    return kResultSuccess;
}

ResultCode StopDriver() noexcept {
    ReleaseResourceModule(ResourceLibrarySlot());
    CoUninitialize();
    return kResultSuccess;
}

BOOL WINAPI DriverMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) noexcept {
    SetDriverModule(instance);
    return TRUE;
}
