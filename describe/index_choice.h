// The open with an index choice: the table opened again as the open export opens it, with the
// name of the index the host chose from an earlier index description kept in the new
// DataFile, so that reading follows that index. Single-threaded, on the host's thread.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// The operation behind OpenDataFileAndIndexChoiceVer113, with the export's arguments (the
// unused one left out; noPrompt is the argument's low 16 bits). Opens like
// OpenDataFileIfRecognized (the dates-as-text bit in *dataFileSlot included) and stores a copy
// of the name of entry chosenIndex of `indexInfo` as the DataFile's indexName. 0 with the
// DataFile in *dataFileSlot; the open's failures unchanged; 1 with ErrorText as the open left
// it when the table was not recognized; 2 when the name cannot be copied; 7, before anything is
// opened, when `indexInfo` is null or its chosenIndex names no described index (or
// `dataFileSlot` is null). On every failure *dataFileSlot is null.
ResultCode OpenDataFileAndIndexChoice(const char* dataFileName, const DataFileIndexInfo* indexInfo,
                                      DataFile** dataFileSlot, uint16_t noPrompt,
                                      TableLocation* tableLocation, const char* btrieveDictionary,
                                      SessionLogon* sessionLogon, const char* tablePassword,
                                      char* errorText) noexcept;
