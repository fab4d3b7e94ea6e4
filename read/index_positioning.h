// The range push-down of a read in the order of the chosen index: the recordset is positioned
// with Seek on the first record of the host's ranges, and a stop key is prepared that ends the
// read at the first record beyond them (StopTest, record_fetch.h).
//
// The host gives one RangeList per leading key field of the chosen index; of a list that is
// enabled and holds exactly one range, that range is used. The lists are walked in key order
// up to the first one that is not used, and never beyond the index's key fields or the 13 key
// values Seek takes. Key values are made while every position so far had a lower bound; stop
// parts are added while every position so far had an upper bound and, but for the last part,
// equal bounds, and while they fit the stop key. For a descending index the host's bounds are
// exchanged in place, low with high, before anything reads them: the host sees its records
// changed. Single-threaded.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// The texts of the failures the engine has no words for; the read set-up reports them as 1.
inline constexpr char kRangesMalformedText[] =
    "The ranges cannot be applied: the chosen index or one of its key fields is not described, "
    "an integer key field has a width other than 1, 2 or 4 bytes, or a text bound is not ended "
    "within 255 characters.";
inline constexpr char kRangesOutOfMemoryText[] = "Not enough memory to apply the ranges.";

// Applies the host's range lists to the read of `dataFile`, whose recordset is open. With no
// list it does nothing and answers 0. Otherwise it sets the recordset's index to the
// DataFile's indexName, then, as the ranges call for, fills the stop key, seeks the first
// record and sets the DataFile's positioned flag; *rangeApplied (may be null) becomes 1 when at
// least the first list was used. 0 whether or not a range was applied; 1 with the engine's
// descriptions when the engine refuses the index or the seek, or cannot say where the seek
// ended; 2 out of memory; 7 when the index description or one of the key fields read is not
// there, or an integer key field is not 1, 2 or 4 bytes wide. 2 and 7 come with their texts.
ResultCode ApplyIndexRanges(DataFile* dataFile, const DataFileInfo* info,
                            DataFileIndexInfo* indexInfo, RangeList** rangeLists,
                            uint16_t rangeListCount, char* errorText,
                            uint16_t* rangeApplied = nullptr) noexcept;
