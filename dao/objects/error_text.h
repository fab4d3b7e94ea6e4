// The engine's own description of an engine error number, for errors raised without a more
// specific text (injected faults, argument checks).
#pragma once

#include <cstdint>
#include <string>

#include "base/status.h"

namespace qvx::dao {

std::string DescribeError(int32_t number);
// Status::Error(number, DescribeError(number)).
Status EngineError(int32_t number);

}  // namespace qvx::dao
