// The range push-down of a read in the order of the chosen index: positioning the recordset on
// the first record of the host's ranges and preparing the stop key that ends the read.
//
// Positioning by ranges is not built yet: a read without range lists is all it serves.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// The text a read with range lists gets until positioning is built.
inline constexpr char kRangesNotSupportedText[] =
    "Reading a range of index values is not supported by this driver yet.";

// Applies the host's range lists to the read of `dataFile`. With no range list it does nothing
// and answers 0. With range lists it answers 8 with kRangesNotSupportedText in errorText, which
// the read set-up reports as a failure of its positioning step.
ResultCode ApplyIndexRanges(DataFile* dataFile, const DataFileInfo* info,
                            DataFileIndexInfo* indexInfo, RangeList** rangeLists,
                            uint16_t rangeListCount, char* errorText) noexcept;
