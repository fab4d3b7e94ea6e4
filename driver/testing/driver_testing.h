// The test hooks of the driver's test build, libqvxdao_test.so (in the tests' folder, never in
// out/): the same sources as libqvxdao.so compiled with QVX_DRIVER_TESTING, exporting the 44
// exports and these C functions. A test loads that library by its path and reaches the hooks by
// dlsym, as a host reaches the exports. Every hook's name starts with "DriverTest": the test
// build's export list takes them by that prefix.
//
// The hooks are plain C functions (the platform's default calling convention), process-wide and
// for the host's one thread, like the driver.
#pragma once

#if defined(_WIN32)
#define QVX_DRIVER_TEST_HOOK extern "C" __declspec(dllexport)
#else
#define QVX_DRIVER_TEST_HOOK extern "C" __attribute__((visibility("default")))
#endif

// The nth allocation of the driver's heap from now (1: the next) is refused, and with a nonzero
// `fromThenOn` every later one too; replaces a fault armed before.
QVX_DRIVER_TEST_HOOK void DriverTestFailAllocation(long nth, int fromThenOn);
// No allocation is refused any more; the count of refusals stays.
QVX_DRIVER_TEST_HOOK void DriverTestClearAllocationFaults(void);
// Allocations refused since the last DriverTestFailAllocation.
QVX_DRIVER_TEST_HOOK long DriverTestAllocationFaultsFired(void);
// Blocks of the driver's heap allocated and not yet freed, the host's included.
QVX_DRIVER_TEST_HOOK long DriverTestLiveHeapBlocks(void);

// The hooks' names, for a test of the test build's export list.
inline constexpr const char* kDriverTestHooks[] = {
    "DriverTestFailAllocation",
    "DriverTestClearAllocationFaults",
    "DriverTestAllocationFaultsFired",
    "DriverTestLiveHeapBlocks",
};
