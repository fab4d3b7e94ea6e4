// The read set-up and its end: the operations behind InitDataFileForReadingVer17,
// InitDataFileAndIndexForReadV115, TermDataFileForReading and NRecurringRecordsToRead.
//
// A set-up opens a read-only recordset on the DataFile's source (table-type for a native or
// ISAM table, a snapshot for a saved query or an ODBC table), builds the field lists of the
// two host buffers from the host's marks in its DataFileInfo, and makes the memo bookmark list
// when memo or long-binary fields go into the host record buffer. It leaves the DataFile
// reading on success and idle on every failure. Single-threaded.
#pragma once

#include <cstdint>

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "open/data_file.h"

// Starts a read in table order (with range lists, in the chosen index's order: see
// index_positioning.h), replacing any read the DataFile had. 0; 2 out of memory; 1 with the
// engine's descriptions when the recordset cannot be opened, and 1 whenever the positioning
// fails; 7 for a null DataFile or DataFileInfo. `indexInfo` is used only with range lists.
// The host's applied flag is never written.
ResultCode InitDataFileForReading(DataFile* dataFile, const DataFileInfo* info,
                                  DataFileIndexInfo* indexInfo, RangeList** rangeLists,
                                  uint16_t rangeListCount, char* errorText) noexcept;

// Starts a read by the chosen index for the matching-record lookup: the read set-up, then the
// chosen index's key layout and the recordset's Index. 0; the set-up's results; 5 when
// `indexInfo` lists no index; 7 when the chosen index or one of its key fields is not there;
// 2 out of memory; 1 with the engine's descriptions when the recordset refuses the index.
ResultCode InitDataFileAndIndexForRead(DataFile* dataFile, const DataFileInfo* info,
                                       const DataFileIndexInfo* indexInfo,
                                       const LookupKeyDescription* lookupKey,
                                       char* errorText) noexcept;

// Ends the read, if any (a null DataFile is accepted); 0.
ResultCode TermDataFileRead(DataFile* dataFile) noexcept;

// The records the host should expect: the table's RecordCount when it is above 0, else 1 (a
// saved query, a count the engine cannot give, a null DataFile). *count is skipped when null.
ResultCode RecurringRecordsToRead(DataFile* dataFile, int32_t* count) noexcept;

// The source's record count: the TableDef's RecordCount, 1 for a saved query, -1 when the
// engine cannot say.
long SourceRecordCount(const DataFile& dataFile) noexcept;
