// The driver frame: start-up and shut-down, the database name, and the process entry point.
#pragma once

#include "driver/result_code.h"
#include "qvxwin/base.h"

// The driver's database name, as the host shows it.
inline constexpr char kDatabaseName[] = "Microsoft DAO Database DLL";

// Stores a driver-heap copy of kDatabaseName in *name (null when the copy cannot be made,
// result 2). A null `name` is accepted: nothing is allocated and the result is 0.
ResultCode CopyDatabaseName(char** name) noexcept;
// Releases the text *name designates (null accepted); leaves *name as it was.
ResultCode ReleaseDatabaseName(char** name) noexcept;

// Chooses the resource module and initialises COM on the calling thread. Starts nest.
ResultCode StartDriver() noexcept;
// Undoes one start: gives the resource module back and balances that start's CoInitialize when
// it succeeded. The stop of the last start ends the engine session first, since COM may unload
// the engine with it; while the host still holds DataFiles, that stop waits for the last of
// them to close (ApplyPendingStops). A stop without a start changes nothing.
ResultCode StopDriver() noexcept;
// Applies the stops that waited for the DataFiles once none is open; nothing otherwise.
void ApplyPendingStops() noexcept;

// The process entry point: records the instance handle on every notification, touches nothing
// else, and reports success.
BOOL WINAPI DriverMain(HINSTANCE instance, DWORD reason, LPVOID reserved) noexcept;
