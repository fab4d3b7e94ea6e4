// libqvxengine.so is qvxengine_core with an export list (engine.map); this file only gives
// the shared library a source of its own.
#include "engine/engine_exports.h"
