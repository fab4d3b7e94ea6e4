// The backends this engine is built with. Access files ("" and "MS Access") go to the Access
// backend, "ODBC" to the ODBC backend, the dBASE and FoxPro connect types to the xbase backend,
// the Paradox ones to the Paradox backend; in the test build the memory backend is asked first
// for every name. Connect types nobody registers here (Btrieve) give 3170, the engine's error
// for an ISAM that is not installed.
#include <atomic>
#include <memory>

#include "access/access_backend.h"
#include "paradox/paradox_backend.h"
#include "xbase/xbase_backend.h"
#include "backend/backend_registry.h"
#include "objects/unload.h"
#include "odbc/odbc_backend.h"
#if QVX_ENGINE_TESTING
#include "memory/memory_backend.h"
#include "testing/file_faults.h"
#endif

namespace qvx::dao {

namespace {

// The connect types of the engine's dBASE and FoxPro drivers.
constexpr const char16_t* kDbaseTypes[] = {u"dBASE III", u"dBASE IV", u"dBASE 5.0"};
constexpr const char16_t* kFoxProTypes[] = {u"FoxPro 2.0", u"FoxPro 2.5", u"FoxPro 2.6",
                                            u"FoxPro 3.0"};
constexpr const char16_t* kParadoxTypes[] = {u"Paradox 3.X", u"Paradox 4.X", u"Paradox 5.X",
                                             u"Paradox 7.X"};

void RegisterIsams(BackendRegistry* registry, jet::Env* env) {
    auto dbase = std::make_shared<xbase::XbaseBackend>(false, env);
    auto foxPro = std::make_shared<xbase::XbaseBackend>(true, env);
    for (const char16_t* type : kDbaseTypes) {
        registry->Register(type, dbase);
    }
    for (const char16_t* type : kFoxProTypes) {
        registry->Register(type, foxPro);
    }
    auto paradox = std::make_shared<paradox::ParadoxBackend>(env);
    for (const char16_t* type : kParadoxTypes) {
        registry->Register(type, paradox);
    }
}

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
    RegisterIsams(made.get(), &enginetest::FileFaults());
#else
    made->Register(u"MS Access", std::make_shared<access::AccessBackend>(nullptr, made.get()));
    RegisterIsams(made.get(), nullptr);
#endif
    made->Register(u"ODBC", std::make_shared<odbc::OdbcBackend>());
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
