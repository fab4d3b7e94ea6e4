// Process-wide module handles of the driver: its own module, recorded by the process entry
// point, and the module its strings and dialogs are taken from.
#pragma once

#include "qvxwin/base.h"

// The driver's own module handle; null before the process entry point ran.
HMODULE DriverModule() noexcept;
void SetDriverModule(HMODULE module) noexcept;

// The module string-table entries and dialog templates are loaded from; null until
// InitPhysicalDatabase has run.
HMODULE ResourceModule() noexcept;
void SetResourceModule(HMODULE module) noexcept;
