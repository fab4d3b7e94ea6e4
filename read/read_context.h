// ReadContext: the state of one read of a DataFile, from the read set-up to its end. It holds
// the read-only recordset the read walks, the field lists of the two host buffers, the chosen
// index's key layout for lookups, the stop key of a positioned read, and the bookmark list
// behind the memo references the read delivers.
//
// Ownership: the DataFile's readContext is the only pointer to it. It owns one reference to the
// recordset (closed before it is released) and to each kept Field, its lists (driver heap) and the bookmark list,
// which is destroyed after the recordset. Single-threaded: calls on one DataFile must not
// overlap.
#pragma once

#include <cstdint>

#include "driver/heap.h"
#include "memo/memo_bookmark_list.h"
#include "open/data_file.h"
#include "qvx/dao.h"
#include "qvx/row_writer.h"
#include "qvxwin/comptr.h"
#include "read/field_slot.h"

// Bytes of the stop key, where each part's upper bound lies at its stopValueOffset.
inline constexpr size_t kStopKeyCapacity = 255;

struct ReadContext {
    ReadContext() = default;
    ~ReadContext();
    ReadContext(const ReadContext&) = delete;
    ReadContext& operator=(const ReadContext&) = delete;

    ComPtr<Recordset> recordset;
    // By field number, each field's Field as FieldByNumber first gave it in this read, kept
    // for the next values: the engine hands out one Field per column for a recordset's life.
    DriverVector<ComPtr<Field>> fieldObjects;
    DriverVector<FieldSlot> recordFields;        // delivered in the host record buffer
    DriverVector<FieldSlot> engineRecordFields;  // delivered in the engine-form buffer
    // The engine's row writer, when it offers one and took the plan of every field of the
    // lists; the driver adds the memo references. Null when every value comes from its Field.
    ComPtr<RowWriter> rowWriter;
    uint16_t indexUnique = 0;                    // the chosen index's isUnique (lookups)
    uint16_t indexCaseSensitive = 1;             // 0: text keys compare without regard to case
    uint16_t indexAscending = 1;
    DriverVector<FieldSlot> indexKeyParts;  // the chosen index's key fields, laid out as the key
    uint16_t firstReadPending = 1;          // the next read is the first
    DriverVector<FieldSlot> stopKeyParts;   // one per range list, for the stop test
    uint16_t stopKeyPartCount = 0;          // parts of stopKeyParts in use
    uint8_t stopKey[kStopKeyCapacity] = {};
    uint32_t stopKeyLength = 0;  // bytes of stopKey in use; 0: no stop test
    uint16_t lookupKeyPartsUsed = 0;  // leading key parts that begin within the lookup key
    uint16_t lookupKeyLength = 0;     // the host's keyLength
    uint16_t lookupPartialText = 0;   // 1: the last key part is text matched as a prefix
    MemoBookmarkList* memoBookmarks = nullptr;  // driver heap; null without memo fields read
};

// A new context with the initial values above, held with its destroyer; null when the heap
// refuses.
ReadContextPtr NewReadContext() noexcept;
