// The backends this engine is built with. The memory backend (tests) is asked first for every
// name; Access files ("" and "MS Access") go to the Access backend. Connect types nobody
// registers here (the ISAMs, ODBC) give 3170 until their backends exist.
#include "access/access_backend.h"
#include "backend/backend_registry.h"
#include "memory/memory_backend.h"

namespace qvx::dao {

BackendRegistry& Backends() {
    // Never destroyed: engine objects may be released during other modules' static teardown.
    static BackendRegistry* registry = [] {
        auto* made = new BackendRegistry();
        made->RegisterClaiming(std::make_shared<memory::MemoryBackend>());
        made->Register(u"MS Access", std::make_shared<access::AccessBackend>());
        return made;
    }();
    return *registry;
}

}  // namespace qvx::dao
