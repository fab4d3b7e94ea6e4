#include "driver/export_guard.h"

#include "driver/host_records.h"
#include "engine/text.h"

void ReportUnexpectedFailure(char* errorText) noexcept {
    CopyTextBounded(errorText, kUnexpectedFailureText, kErrorTextCapacity);
}
