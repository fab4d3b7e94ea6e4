#include "read/index_positioning.h"

#include "engine/text.h"

ResultCode ApplyIndexRanges(DataFile*, const DataFileInfo*, DataFileIndexInfo*, RangeList**,
                            uint16_t rangeListCount, char* errorText) noexcept {
    if (rangeListCount == 0) {
        return kResultSuccess;
    }
    CopyTextBounded(errorText, kRangesNotSupportedText, kErrorTextCapacity);
    return kResultNotSupported;
}
