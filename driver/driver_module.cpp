#include "driver/driver_module.h"

namespace {
HMODULE driverModule = nullptr;
HMODULE resourceModule = nullptr;
}  // namespace

HMODULE DriverModule() noexcept { return driverModule; }
void SetDriverModule(HMODULE module) noexcept { driverModule = module; }

HMODULE ResourceModule() noexcept { return resourceModule; }
void SetResourceModule(HMODULE module) noexcept { resourceModule = module; }
