// A small module for the module tests: one export of its own, and a dependency
// (the platform library) whose exports must not be taken for its own.
#include "qvxwin/modules.h"

QVXWIN_EXTERN_C __attribute__((visibility("default"))) int QvxModulesTestValue() {
    // Uses the dependency, so that it is really linked.
    return GetCurrentProcess() != nullptr ? 42 : 0;
}
