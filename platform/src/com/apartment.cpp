// CoInitialize counts per thread; the process-wide count of initialised threads
// decides when COM shuts down (revokes registrations, frees server libraries).
#include "apartment.h"

#include <mutex>

#include "class_table.h"
#include "qvxwin/com.h"
#include "server_libraries.h"

namespace qvx::com {

namespace {

// A count of 0 means not initialised; multithreaded has a meaning only while the count is above 0.
struct ThreadState {
    ULONG count = 0;
    bool multithreaded = false;
};

thread_local ThreadState thisThread;

// Counts threads, not calls, and is guarded by the mutex. Each multithreaded thread is in both
// counts.
struct ProcessState {
    std::mutex mutex;
    ULONG initializedThreads = 0;
    ULONG multithreadedThreads = 0;
};

ProcessState& Process() {
    // Never destroyed: threads may uninitialise from other modules' destructors.
    static auto* state = new ProcessState;
    return *state;
}

}  // namespace

bool IsComUsable() noexcept {
    // The thread's own count needs no lock; only the process-wide count does.
    if (thisThread.count > 0) {
        return true;
    }
    ProcessState& process = Process();
    std::lock_guard lock(process.mutex);
    return process.multithreadedThreads > 0;
}

}  // namespace qvx::com

using qvx::com::Process;
using qvx::com::thisThread;

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved != nullptr) {
        return E_INVALIDARG;
    }
    // Multithreaded is the absence of the apartment bit, so other flags do not affect the model.
    const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    if (thisThread.count > 0) {
        // A refused call is not counted, so the caller must not match it with CoUninitialize.
        if (thisThread.multithreaded != multithreaded) {
            return RPC_E_CHANGED_MODE;
        }
        ++thisThread.count;
        return S_FALSE;
    }
    auto& process = Process();
    {
        std::lock_guard lock(process.mutex);
        ++process.initializedThreads;
        if (multithreaded) {
            ++process.multithreadedThreads;
        }
    }
    thisThread = {1, multithreaded};
    return S_OK;
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

QVXWIN_EXTERN_C QVXWIN_API void WINAPI CoUninitialize() {
    // The test for 0 comes first, so a surplus call cannot wrap the unsigned count.
    if (thisThread.count == 0 || --thisThread.count > 0) {
        return;
    }
    auto& process = Process();
    bool last = false;
    {
        std::lock_guard lock(process.mutex);
        --process.initializedThreads;
        if (thisThread.multithreaded) {
            --process.multithreadedThreads;
        }
        // Decided under the lock but acted on after it is released: a server that calls back into
        // COM during the cleanup would otherwise lock the same mutex twice.
        last = process.initializedThreads == 0;
    }
    thisThread.multithreaded = false;
    if (last) {
        // Objects first: their code lives in the libraries freed next.
        qvx::com::Classes().RevokeAll();
        qvx::com::Servers().FreeAll();
    }
}
