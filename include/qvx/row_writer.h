// Ours: a row writer, which writes planned fields of a recordset's current record straight into
// a host's two record buffers in their host forms (qvx/host_forms.h), each value decoded once,
// without a VARIANT or a BSTR per value. A Recordset of our engine answers QueryInterface for it,
// sharing the recordset's reference count; an engine that does not leaves its client to read
// each Field's Value, which gives the same bytes.
#pragma once

#include <cstdint>

#include "qvx/dao.h"
#include "qvx/dao_types.h"

inline constexpr IID IID_RowWriter = QvxGuid("{5C1E7A07-2B4D-4F60-9A3C-8E0D1B6F4A21}");

// The plan's layout; SetPlan refuses any other.
inline constexpr long kRowPlanVersion = 1;

// Which of the buffers a planned field goes to, and in which form.
enum RowPlanFlag : uint16_t {
    kRowPlanToRecord = 0x1,        // the host record buffer, at recordOffset
    kRowPlanToEngineRecord = 0x2,  // the engine-form buffer, at engineOffset
    kRowPlanDatesAsText = 0x4,     // a date in the host record buffer as its date-time text
    // Of a field of a type RowWriterWrites does not take: only whether it has a value, in its
    // null flags, its engine-form bytes cleared when it has; the client writes the rest (a
    // memo's reference). Told without decoding the value (a memo by its length field), so a
    // long value damaged further in its pages shows when the client reads it.
    kRowPlanPresenceOnly = 0x8,
};

// One planned field, as the host described it.
struct RowFieldPlan {
    uint16_t fieldNumber;  // position in the recordset's Fields
    uint16_t engineType;   // the DAO type the host was given
    uint16_t engineSize;   // the field's engine size: a text's room is engineSize + 1
    uint16_t flags;        // RowPlanFlag
    uint16_t recordOffset;
    uint16_t recordNull;  // index of its null flag in the host record buffer's flags
    uint16_t engineOffset;
    uint16_t engineNull;  // index of its null flag in the engine-form buffer's flags
};

// The types whose values a row writer writes: of the others (memo, long binary, binary, GUID,
// the unknown) it tells only whether they have a value (kRowPlanPresenceOnly).
constexpr bool RowWriterWrites(uint16_t engineType) {
    switch (engineType) {
        case dbBoolean:
        case dbByte:
        case dbInteger:
        case dbLong:
        case dbCurrency:
        case dbSingle:
        case dbDouble:
        case dbDate:
        case dbText:
            return true;
        default:
            return false;
    }
}

struct RowWriter : IUnknown {
    // The fields each WriteRow writes, replacing the earlier plan (the plan is copied).
    // E_INVALIDARG for another version, a negative count or a type RowWriterWrites does not
    // take without kRowPlanPresenceOnly, E_POINTER for a null plan with a count above 0, 3265 for a field outside the
    // recordset's Fields; a refused plan is empty.
    virtual HRESULT STDMETHODCALLTYPE SetPlan(long version, long count,
                                              const RowFieldPlan* plan) = 0;
    // Writes each planned field of the current record into the buffers its flags name and sets
    // its null flags (1: no value, nothing written). S_OK. S_FALSE when a value is not in the
    // form its field's type promises (a value to be converted): nothing is written, and the
    // client takes this record through Field.Value. On a failure (Field.Value's of the field
    // that failed, such as 3021 without a current record) the buffers are in no defined state.
    // A buffer the plan does not write into may be null.
    virtual HRESULT STDMETHODCALLTYPE WriteRow(uint8_t* record, uint16_t* recordNulls,
                                               uint8_t* engineRecord,
                                               uint16_t* engineRecordNulls) = 0;

    // The current record's bookmark, the bytes get_Bookmark's array would hold, into `bytes`
    // (room for `capacity`), without an array made for it: *size is its length. S_OK when it
    // fits; S_FALSE when it does not, nothing written and *size the room it needs; E_POINTER
    // for a null size, or null bytes with room; Bookmark's failures (3021 without a current
    // record).
    virtual HRESULT STDMETHODCALLTYPE CopyBookmark(uint8_t* bytes, ULONG capacity,
                                                   ULONG* size) = 0;

protected:
    ~RowWriter() = default;
};
