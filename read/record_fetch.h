// The record fetch: the operations behind ReadNextRecurringRecordVer15 and ReadFlatRecordVer15,
// which move the read's recordset to the next record, decide whether the read has ended, and
// deliver the record into the host's two buffers with a 16-bit null flag per field (1: no
// value). Memo and long-binary fields in the host record buffer become MemoReferences to the
// read's bookmark list. The two fills and the stop test are also the lookup's.
//
// The driver writes only at the offsets the host gave in its DataFileInfo, each value within
// its field's host length. Single-threaded.
#pragma once

#include <cstdint>

#include "driver/result_code.h"
#include "open/data_file.h"
#include "read/read_context.h"

// The host's buffers of one record. A buffer whose list is empty may be null.
struct RecordBuffers {
    uint8_t* record = nullptr;
    uint16_t* recordNulls = nullptr;
    uint8_t* engineRecord = nullptr;
    uint16_t* engineRecordNulls = nullptr;
};

// Whether a buffer (or its null flags) that the read delivers into is null.
bool MissingBuffers(const ReadContext& context, const RecordBuffers& buffers) noexcept;

// Moves to the next record of the read (the first one on the first call) and delivers it.
// *gotRecord is 1 when a record was delivered, 0 when the read has ended. 0; 1 with the
// engine's descriptions when the recordset cannot tell its end or failed to move while not at
// its end (*gotRecord 0), or when a field cannot be obtained (*gotRecord already 1: the fields
// before it are written in both buffers); 7 when the DataFile is null, has no read, or a
// buffer the read delivers into is null. A field both buffers ask for is read once.
ResultCode ReadNextRecord(DataFile* dataFile, const RecordBuffers& buffers,
                          uint16_t* gotRecord, char* errorText) noexcept;

// Writes every field of the context's recordFields into the host record buffer by the host's
// encodings (dates as the date-time text when datesAsText is nonzero). 0, or 1 with the
// engine's descriptions when a field cannot be obtained.
ResultCode FillRecordBuffer(ReadContext* context, uint8_t* record, uint16_t* recordNulls,
                            uint16_t datesAsText, char* errorText) noexcept;
// The same for engineRecordFields into the engine-form buffer.
ResultCode FillEngineRecordBuffer(ReadContext* context, uint8_t* engineRecord,
                                  uint16_t* engineRecordNulls, char* errorText) noexcept;

// Hands the engine's row writer, when the recordset offers one, the plan of the lists' fields:
// the values of the types it writes (dates as text when datesAsText is nonzero), whether the
// others have one, and the driver writes the memo references. Without one, when it refuses the
// plan or the plan cannot be made, every value comes from its Field.
void PlanRowWriting(ReadContext* context, uint16_t datesAsText) noexcept;
// Tests of the Field path turn the row writer off (it is on by default).
void AllowRowWriterForTests(bool allowed) noexcept;

// Whether the current record lies beyond the upper bounds of a positioned read's ranges
// (*beyond 1). Nothing to test without a stop key. 0, or 1 when a field cannot be obtained or
// a part's type cannot be compared.
ResultCode StopTest(DataFile* dataFile, uint16_t* beyond, char* errorText) noexcept;
