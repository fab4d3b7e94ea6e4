#include "driver/frame.h"

#include <cstring>

#include "driver/driver_module.h"
#include "driver/handed_out.h"
#include "driver/heap.h"
#include "driver/resource_module.h"
#include "engine/engine_session.h"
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

namespace {

// The starts (InitPhysicalDatabase) not stopped yet, and how many of them initialised COM and so
// owe a CoUninitialize. Plain statics: the host starts and stops the driver on its one thread.
struct DriverStarts {
    unsigned open = 0;
    unsigned comInitialised = 0;
    unsigned stopsPending = 0;  // of `open`: stops waiting for the last DataFile to close
};
DriverStarts starts;

void ApplyStop() noexcept {
    ReleaseResourceModule(ResourceLibrarySlot());
    --starts.open;
    if (starts.open == 0) {
        // The engine lives in a server library that the last CoUninitialize frees: a session
        // kept past it would release into, and lend out, an engine that is gone.
        (void)CloseEngineSession();
    }
    if (starts.comInitialised > 0) {
        --starts.comInitialised;
        CoUninitialize();
    }
}

}  // namespace

ResultCode StartDriver() noexcept {
    SetResourceModule(AcquireResourceModule(DriverModule(), "QVXDAO", ResourceLibrarySlot()));
    ++starts.open;
    // S_FALSE (already initialised alike) counts as a success that must be balanced too. A
    // failure, such as another threading model chosen by the host, is not reported: the engine
    // session reports what it cannot create later.
    if (SUCCEEDED(CoInitialize(nullptr))) {
        ++starts.comInitialised;
    }
    return kResultSuccess;
}

ResultCode StopDriver() noexcept {
    if (starts.open == starts.stopsPending) {
        // Nothing of ours to give back; above all not the host's own COM initialisation.
        return kResultSuccess;
    }
    if (starts.open - starts.stopsPending == 1 && HandedOutDataFiles().size() != 0) {
        // The open DataFiles hold objects of the engine's library, which this stop's
        // CoUninitialize may unload under them: the stop waits for the last CloseDataFile.
        ++starts.stopsPending;
        return kResultSuccess;
    }
    ApplyStop();
    return kResultSuccess;
}

void ApplyPendingStops() noexcept {
    if (HandedOutDataFiles().size() != 0) {
        return;
    }
    for (; starts.stopsPending > 0; --starts.stopsPending) {
        ApplyStop();
    }
}

BOOL WINAPI DriverMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) noexcept {
    SetDriverModule(instance);
    return TRUE;
}
