#include "driver/testing/driver_testing.h"

#include "driver/heap.h"

#if !defined(QVX_DRIVER_TESTING)
#error "the test hooks belong to the driver's test build only"
#endif

void DriverTestFailAllocation(long nth, int fromThenOn) {
    DriverHeapFailAt(nth, fromThenOn != 0);
}

void DriverTestClearAllocationFaults(void) { DriverHeapClearFaults(); }

long DriverTestAllocationFaultsFired(void) { return DriverHeapFaultsFired(); }

long DriverTestLiveHeapBlocks(void) { return DriverHeapLiveBlocks(); }
