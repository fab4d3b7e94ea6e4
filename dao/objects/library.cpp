// libqvxengine.so is qvxengine_core with an export list (engine.map); this file gives the
// shared library a source of its own and its unload path.
#include "objects/engine_exports.h"
#include "objects/unload.h"

namespace {

// Runs when the library is unloaded (the last CoUninitialize) and at process exit, after the
// host's own static destructors.
__attribute__((destructor)) void FreeEngineState() {
    qvx::dao::FreeProcessStateIfUnused();
}

}  // namespace
