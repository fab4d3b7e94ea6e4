// The backends this engine is built with. Access files ("" and "MS Access") go to the Access
// backend; in the test build the memory backend is asked first for every name. Connect types nobody
// registers here (the ISAMs, ODBC) give 3170 until their backends exist.
#include <atomic>
#include <memory>

#include "access/access_backend.h"
#include "backend/backend_registry.h"
#include "objects/unload.h"
#if QVX_ENGINE_TESTING
#include "memory/memory_backend.h"
#include "testing/file_faults.h"
#endif

namespace qvx::dao {

namespace {

// Made at first use; freed only when the library goes with nothing left to reach it
// (engine/unload.cpp), since engine objects may be released during other modules' teardown.
std::atomic<BackendRegistry*> registry{nullptr};

}  // namespace

BackendRegistry& Backends() {
    if (BackendRegistry* current = registry.load(std::memory_order_acquire)) {
        return *current;
    }
    auto made = std::make_unique<BackendRegistry>();
#if QVX_ENGINE_TESTING
    made->RegisterClaiming(std::make_shared<memory::MemoryBackend>());
    made->Register(u"MS Access",
                   std::make_shared<access::AccessBackend>(&enginetest::FileFaults(), made.get()));
#else
    made->Register(u"MS Access", std::make_shared<access::AccessBackend>(nullptr, made.get()));
#endif
    BackendRegistry* expected = nullptr;
    if (registry.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        return *made.release();
    }
    return *expected;
}

void FreeBackends() {
    delete registry.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace qvx::dao
