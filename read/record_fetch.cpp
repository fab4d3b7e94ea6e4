#include "read/record_fetch.h"

#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "engine/engine_error_map.h"
#include "engine/engine_session.h"
#include "engine/variant_holder.h"
#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"
#include "qvxwin/kernel.h"
#include "read/field_by_number.h"
#include "read/value_conversion.h"

namespace {

bool IsMemoEngineType(uint16_t engineType) noexcept {
    return engineType == dbMemo || engineType == dbLongBinary;
}

template <typename T>
void Put(uint8_t* at, T value) noexcept {
    std::memcpy(at, &value, sizeof value);
}

// Delivers a memo or long-binary field as its field number and the index at which the current
// record's bookmark is kept in the read's list. False (the field counts as null) when the
// bookmark cannot be read or kept.
bool WriteMemoReference(ReadContext* context, const FieldSlot& slot, uint8_t* record) noexcept {
    uint8_t* at = record + slot.bufferOffset;
    Put<uint16_t>(at, slot.fieldNumber);
    uint32_t index = 0;
    if (context->rowWriter) {
        // The bookmark's bytes straight into the list: no array made for each memo value.
        uint8_t bytes[64];
        ULONG size = 0;
        if (context->rowWriter->CopyBookmark(bytes, sizeof bytes, &size) == S_OK) {
            if (context->memoBookmarks == nullptr ||
                !context->memoBookmarks->AppendBytes(bytes, size, &index)) {
                return false;
            }
            Put<uint32_t>(at + sizeof(uint16_t), index);
            return true;
        }
    }
    SAFEARRAY* bookmark = nullptr;
    if (FAILED(context->recordset->get_Bookmark(&bookmark)) || bookmark == nullptr) {
        return false;
    }
    if (context->memoBookmarks == nullptr || !context->memoBookmarks->Append(bookmark, &index)) {
        (void)SafeArrayDestroy(bookmark);
        return false;
    }
    Put<uint32_t>(at + sizeof(uint16_t), index);
    return true;
}

// The Field of `fieldNumber` for the read's values: kept from FieldByNumber's first answer in
// this read, so that a value costs one engine call rather than the seven of asking anew. The
// set-up makes a place for every field the lists can name. Null when FieldByNumber fails.
Field* ReadField(ReadContext* context, uint16_t fieldNumber) noexcept {
    if (fieldNumber >= context->fieldObjects.size()) {
        return nullptr;
    }
    ComPtr<Field>& kept = context->fieldObjects[fieldNumber];
    if (!kept) {
        kept = FieldByNumber(context->recordset.Get(), fieldNumber);
    }
    return kept.Get();
}

// The current record's value of `slot`'s field into `value`. False when the Field cannot be
// obtained; a value the engine does not give counts as empty.
bool ReadValue(ReadContext* context, const FieldSlot& slot, VARIANT* value) noexcept {
    Field* field = ReadField(context, slot.fieldNumber);
    if (field == nullptr) {
        return false;
    }
    (void)field->get_Value(value);  // not examined: a value not read counts as empty
    return true;
}

// Walks the two lists together in field order: visit(recordSlot, r, engineSlot, e) with the
// slot of each list that the step's field has (null for a list without it) and its place in its
// list, so that a field both buffers ask for comes once. A list out of field order still has
// each of its slots visited, only without the sharing. Stops when visit answers false.
template <typename Visit>
void WalkBothLists(std::span<const FieldSlot> recordSlots, std::span<const FieldSlot> engineSlots,
                   Visit&& visit) noexcept(noexcept(visit(nullptr, 0, nullptr, 0))) {
    size_t r = 0;
    size_t e = 0;
    while (r < recordSlots.size() || e < engineSlots.size()) {
        const bool inRecord =
            r < recordSlots.size() &&
            (e == engineSlots.size() || recordSlots[r].fieldNumber <= engineSlots[e].fieldNumber);
        const bool inEngine =
            e < engineSlots.size() &&
            (r == recordSlots.size() || engineSlots[e].fieldNumber <= recordSlots[r].fieldNumber);
        if (!visit(inRecord ? &recordSlots[r] : nullptr, r, inEngine ? &engineSlots[e] : nullptr,
                   e)) {
            return;
        }
        r += inRecord ? 1 : 0;
        e += inEngine ? 1 : 0;
    }
}

// Both fills in one walk: the lists are in field order, so a field both buffers ask for meets
// itself and is read from the record once, its two forms written from that value (each form
// brings the value to the same read type first). A list out of field order still has each of
// its slots read and written, only without the sharing. Stops at the first field that cannot
// be obtained, the slots before it written.
ResultCode FillBuffers(ReadContext* context, std::span<const FieldSlot> recordSlots,
                       std::span<const FieldSlot> engineSlots, const RecordBuffers& buffers,
                       uint16_t datesAsText, char* errorText) noexcept {
    bool obtained = true;
    WalkBothLists(recordSlots, engineSlots, [&](const FieldSlot* inRecord, size_t r,
                                                const FieldSlot* inEngine, size_t e) {
        VariantHolder holder;
        VARIANT* value = holder.Receive();
        if (!ReadValue(context, inRecord != nullptr ? *inRecord : *inEngine, value)) {
            obtained = false;
            return false;
        }
        const bool empty = IsNoValue(*value);
        if (inRecord != nullptr) {
            const bool written =
                !empty && (IsMemoEngineType(inRecord->engineType)
                               ? WriteMemoReference(context, *inRecord, buffers.record)
                               : WriteRecordValue(value, *inRecord, datesAsText, buffers.record));
            buffers.recordNulls[r] = written ? 0 : 1;
        }
        if (inEngine != nullptr) {
            const bool written =
                !empty && WriteEngineRecordValue(value, *inEngine, buffers.engineRecord);
            buffers.engineRecordNulls[e] = written ? 0 : 1;
        }
        return true;
    });
    if (!obtained) {
        return ReportEngineError(errorText);
    }
    return kResultSuccess;
}

// Characters of `text`, at most `limit`, as the code page steps them; *bytes their bytes.
size_t CountCharacters(const char* text, size_t limit, size_t* bytes) noexcept {
    size_t characters = 0;
    const char* p = text;
    while (*p != '\0' && characters < limit) {
        p = CharNextA(p);
        ++characters;
    }
    *bytes = static_cast<size_t>(p - text);
    return characters;
}

// Compares the record's text with the bound as a prefix of engineSize characters at most.
// False when the part cannot be compared.
bool CompareText(const char* recordText, const uint8_t* bound, size_t boundRoom,
                 const FieldSlot& slot, uint16_t caseSensitive, int* comparison) noexcept {
    const void* end = std::memchr(bound, '\0', boundRoom);
    if (end == nullptr) {
        return false;  // a bound without its terminator inside the stop key
    }
    size_t boundBytes = 0;
    const size_t boundCharacters =
        CountCharacters(reinterpret_cast<const char*>(bound), slot.engineSize, &boundBytes);
    char boundText[kStopKeyCapacity + 1];
    std::memcpy(boundText, bound, boundBytes);
    boundText[boundBytes] = '\0';

    size_t recordBytes = 0;
    (void)CountCharacters(recordText, boundCharacters, &recordBytes);
    // A text field holds at most 255 characters of at most two bytes.
    char cut[2 * kStopKeyCapacity + 1];
    if (recordBytes >= sizeof cut) {
        return false;
    }
    std::memcpy(cut, recordText, recordBytes);
    cut[recordBytes] = '\0';
    *comparison = caseSensitive != 0 ? lstrcmpA(cut, boundText) : lstrcmpiA(cut, boundText);
    return true;
}

template <typename T>
bool ReadBound(const ReadContext& context, const FieldSlot& slot, T* bound) noexcept {
    if (static_cast<size_t>(slot.stopValueOffset) + sizeof(T) > kStopKeyCapacity) {
        return false;
    }
    std::memcpy(bound, context.stopKey + slot.stopValueOffset, sizeof(T));
    return true;
}

// The sign of `value` against the part's bound, read from the stop key as a Bound and brought to
// the value's form by `toValueForm`; false when the bound lies outside the stop key.
template <typename Bound, typename Value, typename Map>
bool CompareWithBound(const ReadContext& context, const FieldSlot& slot, Value value,
                      Map toValueForm, int* comparison) noexcept {
    Bound read{};
    if (!ReadBound(context, slot, &read)) {
        return false;
    }
    const auto bound = toValueForm(read);
    *comparison = value > bound ? 1 : value < bound ? -1 : 0;
    return true;
}

// The sign of record value against bound for one stop part; false when the part's type cannot
// be compared. Sets *hasValue to false for a record without a value (never beyond).
bool ComparePart(const ReadContext& context, const FieldSlot& slot, VARIANT* record,
                 bool* hasValue, int* comparison) noexcept {
    if (!IsConvertedType(slot.engineType)) {
        return false;
    }
    *hasValue = !IsNoValue(*record);
    if (!*hasValue) {
        return true;
    }
    if (!ToReadType(record, slot.engineType)) {
        return false;
    }
    const auto same = [](auto bound) { return bound; };
    switch (slot.engineType) {
        case dbBoolean:
            // In the engine's index order true (-1) comes before false (0); the bound's byte is
            // the host's 1 or 0.
            return CompareWithBound<uint8_t>(
                context, slot, record->boolVal != 0 ? -1 : 0,
                [](uint8_t bound) { return bound != 0 ? -1 : 0; }, comparison);
        case dbByte:
            return CompareWithBound<uint8_t>(context, slot, int{static_cast<uint8_t>(record->iVal)},
                                             [](uint8_t bound) { return int{bound}; }, comparison);
        case dbInteger:
            return CompareWithBound<int16_t>(context, slot, record->iVal, same, comparison);
        case dbLong:
            return CompareWithBound<int32_t>(context, slot, record->lVal, same, comparison);
        case dbCurrency:
            // Counts of ten-thousandths: amounts as doubles put 0.29 beyond itself.
            return CompareWithBound<int64_t>(context, slot, record->cyVal.int64, same, comparison);
        case dbSingle:
            // The host's form on both sides, so that a delivered value is its own bound.
            return CompareWithBound<double>(context, slot,
                                            static_cast<double>(record->fltVal) * 100.0, same,
                                            comparison);
        case dbDouble:
            return CompareWithBound<double>(context, slot, record->dblVal * 100.0, same,
                                            comparison);
        case dbDate:
            return CompareWithBound<double>(context, slot, record->date, same, comparison);
        case dbText: {
            const char* text =
                record->bstrVal != nullptr ? reinterpret_cast<const char*>(record->bstrVal) : "";
            if (*text == '\0') {
                *hasValue = false;  // an empty text is never beyond
                return true;
            }
            if (slot.stopValueOffset >= kStopKeyCapacity) {
                return false;
            }
            return CompareText(text, context.stopKey + slot.stopValueOffset,
                               kStopKeyCapacity - slot.stopValueOffset, slot,
                               context.indexCaseSensitive, comparison);
        }
        default:
            return false;
    }
}

bool gRowWriterAllowed = true;

// The record through the row writer, and the memo references of the memo and long-binary
// fields it found a value in (a bookmark that cannot be kept makes the memo null, as on the
// Field path). False when the writer did not write the record (a value to be converted, or a
// failure, which the Field path reports for the field that fails).
bool FillByRowWriter(ReadContext* context, const RecordBuffers& buffers) noexcept {
    if (context->rowWriter->WriteRow(buffers.record, buffers.recordNulls, buffers.engineRecord,
                                     buffers.engineRecordNulls) != S_OK) {
        return false;
    }
    const std::span<const FieldSlot> slots = context->recordFields;
    for (size_t r = 0; r < slots.size(); ++r) {
        if (IsMemoEngineType(slots[r].engineType) && buffers.recordNulls[r] == 0 &&
            !WriteMemoReference(context, slots[r], buffers.record)) {
            buffers.recordNulls[r] = 1;
        }
    }
    return true;
}

bool IsBeyond(int comparison, uint16_t ascending, uint16_t inclusive) noexcept {
    if (ascending != 0) {
        return inclusive != 0 ? comparison > 0 : comparison >= 0;
    }
    return inclusive != 0 ? comparison < 0 : comparison <= 0;
}

}  // namespace

bool MissingBuffers(const ReadContext& context, const RecordBuffers& buffers) noexcept {
    return (!context.recordFields.empty() &&
            (buffers.record == nullptr || buffers.recordNulls == nullptr)) ||
           (!context.engineRecordFields.empty() &&
            (buffers.engineRecord == nullptr || buffers.engineRecordNulls == nullptr));
}

ResultCode FillRecordBuffer(ReadContext* context, uint8_t* record, uint16_t* recordNulls,
                            uint16_t datesAsText, char* errorText) noexcept {
    RecordBuffers buffers;
    buffers.record = record;
    buffers.recordNulls = recordNulls;
    return FillBuffers(context, context->recordFields, {}, buffers, datesAsText, errorText);
}

ResultCode FillEngineRecordBuffer(ReadContext* context, uint8_t* engineRecord,
                                  uint16_t* engineRecordNulls, char* errorText) noexcept {
    RecordBuffers buffers;
    buffers.engineRecord = engineRecord;
    buffers.engineRecordNulls = engineRecordNulls;
    return FillBuffers(context, {}, context->engineRecordFields, buffers, 0, errorText);
}

ResultCode StopTest(DataFile* dataFile, uint16_t* beyond, char* errorText) noexcept {
    *beyond = 0;
    ReadContext* context = dataFile != nullptr ? dataFile->readContext.get() : nullptr;
    if (context == nullptr || context->stopKeyLength == 0) {
        return kResultSuccess;
    }
    const size_t parts = context->stopKeyPartCount < context->stopKeyParts.size()
                             ? context->stopKeyPartCount
                             : context->stopKeyParts.size();
    for (size_t k = 0; k < parts; ++k) {
        const FieldSlot& slot = context->stopKeyParts[k];
        VariantHolder value;
        VARIANT* record = value.Receive();
        {
            ComPtr<Field> field = FieldByNumber(context->recordset.Get(), slot.fieldNumber);
            if (!field) {
                return ReportEngineError(errorText);
            }
            (void)field->get_Value(record);
        }
        bool hasValue = false;
        int comparison = 0;
        if (!ComparePart(*context, slot, record, &hasValue, &comparison)) {
            return kResultEngineFailure;
        }
        if (hasValue && IsBeyond(comparison, context->indexAscending, slot.stopInclusive)) {
            *beyond = 1;
            return kResultSuccess;
        }
    }
    return kResultSuccess;
}

ResultCode ReadNextRecord(DataFile* dataFile, const RecordBuffers& buffers, uint16_t* gotRecord,
                          char* errorText) noexcept {
    *gotRecord = 0;
    if (dataFile == nullptr || !dataFile->readContext || !dataFile->readContext->recordset) {
        return kResultMalformedArgument;
    }
    ReadContext* context = dataFile->readContext.get();
    if (MissingBuffers(*context, buffers)) {
        return kResultMalformedArgument;
    }
    Recordset* recordset = context->recordset.Get();
    HRESULT moved = S_OK;
    if (context->firstReadPending == 0) {
        moved = recordset->MoveNext();
    } else if (dataFile->positioned == 0 && dataFile->isOdbc == 0) {
        moved = recordset->MoveFirst();
    }
    VARIANT_BOOL eof = VARIANT_FALSE;
    const HRESULT tested = recordset->get_EOF(&eof);
    if (FAILED(tested)) {
        return EngineFailure(tested, errorText);  // a record delivered now might be none
    }
    if (eof != VARIANT_FALSE) {
        return kResultSuccess;  // a move past the end fails too: the end is what it says
    }
    if (FAILED(moved)) {
        // Not at the end and not moved: delivering now would give the last record again.
        return EngineFailure(moved, errorText);
    }
    context->firstReadPending = 0;
    if (dataFile->positioned != 0) {
        uint16_t beyond = 0;
        // A failing test delivers the record as inside the ranges.
        if (StopTest(dataFile, &beyond, errorText) == kResultSuccess && beyond != 0) {
            return kResultSuccess;
        }
    }
    *gotRecord = 1;
    if (context->rowWriter && FillByRowWriter(context, buffers)) {
        return kResultSuccess;
    }
    return FillBuffers(context, context->recordFields, context->engineRecordFields, buffers,
                       dataFile->datesAsText, errorText);
}

void PlanRowWriting(ReadContext* context, uint16_t datesAsText) noexcept {
    context->rowWriter.Reset();
    if (!gRowWriterAllowed || !context->recordset) {
        return;
    }
    ComPtr<RowWriter> writer;
    if (FAILED(context->recordset->QueryInterface(IID_RowWriter, writer.PutVoid())) || !writer) {
        return;  // an engine of DAO's interfaces alone
    }
    // One entry per field in the walk's order, so that a field in both lists is decoded once.
    // The engine copies the plan: it lives on the process heap only for the call.
    std::vector<RowFieldPlan> plan;
    try {
        plan.reserve(context->recordFields.size() + context->engineRecordFields.size());
    } catch (const std::bad_alloc&) {
        return;  // the Field path needs no plan
    }
    WalkBothLists(context->recordFields, context->engineRecordFields,
                  [&](const FieldSlot* inRecord, size_t r, const FieldSlot* inEngine,
                      size_t e) noexcept {
                      const FieldSlot& slot = inRecord != nullptr ? *inRecord : *inEngine;
                      RowFieldPlan field{};
                      field.fieldNumber = slot.fieldNumber;
                      field.engineType = slot.engineType;
                      field.engineSize = slot.engineSize;
                      // Of the other types the driver writes what it delivers itself (a memo's
                      // reference) where the writer found a value.
                      field.flags = RowWriterWrites(slot.engineType) ? 0 : kRowPlanPresenceOnly;
                      if (inRecord != nullptr) {
                          field.flags |= kRowPlanToRecord;
                          field.flags |= datesAsText != 0 ? kRowPlanDatesAsText : 0;
                          field.recordOffset = inRecord->bufferOffset;
                          field.recordNull = static_cast<uint16_t>(r);
                      }
                      if (inEngine != nullptr) {
                          field.flags |= kRowPlanToEngineRecord;
                          field.engineOffset = inEngine->bufferOffset;
                          field.engineNull = static_cast<uint16_t>(e);
                      }
                      plan.push_back(field);  // within the reserved room
                      return true;
                  });
    if (plan.empty() ||
        FAILED(writer->SetPlan(kRowPlanVersion, static_cast<long>(plan.size()), plan.data()))) {
        return;  // every value from its Field
    }
    context->rowWriter = std::move(writer);
}

void AllowRowWriterForTests(bool allowed) noexcept { gRowWriterAllowed = allowed; }
