// Inside the test build of the engine: the Env through which its Access backend opens files,
// where FailFileRead arms its faults. Not exported.
#pragma once

#include "jet/fault_env.h"

namespace qvx::enginetest {

jet::testing::FaultEnv& FileFaults();

}  // namespace qvx::enginetest
