// The matching-record lookup: the operation behind LookupMatchingRecurringRecVer15, which
// delivers, one record a call, the records whose leading key fields in the chosen index equal
// a key the host supplies, and MatchCurrentRecord, its test of the current record.
//
// The read was started by InitDataFileAndIndexForRead (read_setup.h), which set the
// recordset's index and laid the key out in the ReadContext: the key fields' engine-form values
// end to end, each engineSize bytes wide, of which the parts that begin within the host's
// keyLength are used. A part of a type without a key form (binary, memo, ...) ends the used
// parts before it: the engine-form buffer, where the host's keys come from, holds nothing for
// such a field. A text last part may be matched as a prefix when the host asked for it.
//
// The lookup keeps no state of its own: the recordset's current record is where a following
// call goes on. Single-threaded.
#pragma once

#include <cstdint>

#include "driver/result_code.h"
#include "open/data_file.h"
#include "read/read_context.h"
#include "read/record_fetch.h"

// With `firstCall` nonzero, seeks the first record matching the key at `matchKey` and
// delivers it into the host's buffers as ReadNextRecord does; with it zero, delivers the next
// record in index order if it still matches. Nothing is looked up for a key whose null flag
// (`keyNull`, may be null) is set. *gotRecord is 1 when a record was delivered. 0 whether or
// not one was; 1 with the engine's descriptions when the seek, a move, a flag, or a field of
// the current record fails (*gotRecord 1 when only the engine-form buffer failed); 2 out of
// memory; 7 when the DataFile has no lookup read, the key is null, or a buffer the read
// delivers into is null.
ResultCode LookupMatchingRecord(DataFile* dataFile, const uint8_t* matchKey,
                                const uint16_t* keyNull, uint16_t firstCall,
                                const RecordBuffers& buffers, uint16_t* gotRecord,
                                char* errorText) noexcept;

// Whether the current record's used key fields equal the key at `matchKey` (*match 1): texts
// by the index's case rule, everything else byte for byte, each part over the bytes of it
// that lie within the host's keyLength. A record without a value in a part does not match. 0,
// or 1 with the engine's descriptions when a field cannot be obtained; 2 out of memory.
ResultCode MatchCurrentRecord(ReadContext* context, const uint8_t* matchKey, uint16_t* match,
                              char* errorText) noexcept;
