/*
 * Allocates a read's state on the driver heap and tears it down dependents first.
 */
#include "read/read_context.h"

namespace {

void DestroyReadContext(ReadContext* context) noexcept { DriverDelete(context); }

}  // namespace

ReadContext::~ReadContext() {
    // Kept fields are released while their recordset is still open; member destruction would come
    // too late.
    fieldObjects.clear();
    if (recordset) {
        (void)recordset->Close();
        recordset.Reset();
    }
    // After the recordset: the bookmarks are the recordset's.
    DriverDelete(memoBookmarks);
}

ReadContextPtr NewReadContext() noexcept {
    return ReadContextPtr(DriverNew<ReadContext>(), ReadContextDeleter{&DestroyReadContext});
}
