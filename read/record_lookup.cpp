#include "read/record_lookup.h"

#include <algorithm>
#include <cstring>

#include "driver/heap.h"
#include "engine/engine_error_map.h"
#include "engine/engine_session.h"
#include "engine/variant_holder.h"
#include "qvx/dao_types.h"
#include "qvxwin/codepage.h"
#include "read/field_by_number.h"
#include "read/index_calls.h"
#include "read/value_conversion.h"

namespace {

// The key parts the lookup seeks and matches by: those that begin within the host's key, up
// to the first without a key form, and no more than Seek takes.
size_t PartsUsed(const ReadContext& context) noexcept {
    size_t used = context.lookupKeyPartsUsed;
    used = used < context.indexKeyParts.size() ? used : context.indexKeyParts.size();
    used = used < kSeekKeyCount ? used : kSeekKeyCount;
    for (size_t k = 0; k < used; ++k) {
        if (!IsConvertedType(context.indexKeyParts[k].engineType)) {
            return k;
        }
    }
    return used;
}

// A full key on every key field: Seek "=" finds it, and no match test is needed.
bool IsFullKey(const ReadContext& context, size_t used) noexcept {
    return context.lookupPartialText == 0 && used >= context.indexKeyParts.size();
}

// A value of the key part at `at`, `engineSize` bytes wide (a narrower part fills the low
// bytes).
template <typename T>
T PartValue(const uint8_t* at, uint16_t engineSize) noexcept {
    T value{};
    std::memcpy(&value, at, engineSize < sizeof value ? engineSize : sizeof value);
    return value;
}

ResultCode MakeKeyValue(const FieldSlot& part, const uint8_t* matchKey,
                        VariantHolder* key) noexcept {
    const uint8_t* at = matchKey + part.bufferOffset;
    switch (part.engineType) {
        case dbBoolean: {
            bool set = false;
            for (uint16_t i = 0; i < part.engineSize; ++i) {
                set = set || at[i] != 0;
            }
            key->SetBool(set);
            return kResultSuccess;
        }
        case dbByte:
            key->SetShort(PartValue<uint8_t>(at, part.engineSize));
            return kResultSuccess;
        case dbInteger:
            key->SetShort(PartValue<int16_t>(at, part.engineSize));
            return kResultSuccess;
        case dbLong:
            key->SetLong(PartValue<int32_t>(at, part.engineSize));
            return kResultSuccess;
        case dbCurrency:
            key->SetCurrency(PartValue<int64_t>(at, part.engineSize));
            return kResultSuccess;
        case dbSingle:
            key->SetSingle(PartValue<float>(at, part.engineSize));
            return kResultSuccess;
        case dbDouble:
            key->SetDouble(PartValue<double>(at, part.engineSize));
            return kResultSuccess;
        case dbDate:
            key->SetDate(PartValue<double>(at, part.engineSize));
            return kResultSuccess;
        case dbText: {
            // The part's text ends at its first NUL or after its engineSize bytes.
            DriverHeapPtr<char> text(
                static_cast<char*>(DriverAllocZeroed(static_cast<size_t>(part.engineSize) + 1)));
            if (!text) {
                return kResultOutOfMemory;
            }
            std::memcpy(text.get(), at, part.engineSize);
            key->SetText(text.get());
            return key->TextOrEmpty() != nullptr ? kResultSuccess : kResultOutOfMemory;
        }
        default:
            return kResultSuccess;  // PartsUsed stops before such a part
    }
}

// Whether `length` bytes of two texts are the same, without regard to case unless
// `caseSensitive`: the locale's comparison over copies cut to that length.
ResultCode SameText(const char* a, const uint8_t* b, size_t length, bool caseSensitive,
                    bool* same) noexcept {
    if (caseSensitive) {
        *same = std::memcmp(a, b, length) == 0;
        return kResultSuccess;
    }
    char room[2 * 256];
    DriverHeapPtr<char> block;
    char* copies = room;
    if (2 * (length + 1) > sizeof room) {
        block.reset(static_cast<char*>(DriverAlloc(2 * (length + 1))));
        if (!block) {
            return kResultOutOfMemory;
        }
        copies = block.get();
    }
    std::memcpy(copies, a, length);
    copies[length] = '\0';
    std::memcpy(copies + length + 1, b, length);
    copies[2 * length + 1] = '\0';
    *same = lstrcmpiA(copies, copies + length + 1) == 0;
    return kResultSuccess;
}

// A text part over its first `n` bytes. A key text that fills them is a prefix the record's
// text must begin with; a shorter one is matched whole, or as a prefix when `asPrefix`.
ResultCode MatchText(const char* recordText, const uint8_t* keyPart, size_t n, bool asPrefix,
                     bool caseSensitive, bool* same) noexcept {
    const void* end = std::memchr(keyPart, '\0', n);
    const size_t keyLength =
        end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - keyPart) : n;
    const size_t recordLength = std::strlen(recordText);
    const bool prefix = keyLength == n || asPrefix;
    *same = false;
    if (keyLength == 0 || (prefix ? recordLength < keyLength : recordLength != keyLength)) {
        return kResultSuccess;  // a comparison over no bytes does not match
    }
    return SameText(recordText, keyPart, keyLength, caseSensitive, same);
}

ResultCode MatchPart(const ReadContext& context, const FieldSlot& part, bool lastPart,
                     const uint8_t* matchKey, bool* same, char* errorText) noexcept {
    *same = false;
    VariantHolder holder;
    VARIANT* value = holder.Receive();
    {
        ComPtr<Field> field = FieldByNumber(context.recordset.Get(), part.fieldNumber);
        if (!field) {
            return ReportEngineError(errorText);
        }
        (void)field->get_Value(value);
    }
    if (IsNoValue(*value) || !ToReadType(value, part.engineType)) {
        return kResultSuccess;
    }
    // Only the bytes of the part that lie within the host's key are compared.
    const size_t n = part.bufferOffset >= context.lookupKeyLength
                         ? 0
                         : std::min<size_t>(part.engineSize,
                                            context.lookupKeyLength - part.bufferOffset);
    if (n == 0) {
        return kResultSuccess;
    }
    const uint8_t* keyPart = matchKey + part.bufferOffset;
    if (part.engineType == dbText) {
        const char* text =
            value->bstrVal != nullptr ? reinterpret_cast<const char*>(value->bstrVal) : "";
        return MatchText(text, keyPart, n, lastPart && context.lookupPartialText != 0,
                         context.indexCaseSensitive != 0, same);
    }
    const uint8_t* bytes = nullptr;
    const size_t size = ValueBytes(*value, &bytes);
    *same = std::memcmp(bytes, keyPart, n < size ? n : size) == 0;
    return kResultSuccess;
}

ResultCode Deliver(DataFile* dataFile, const RecordBuffers& buffers, uint16_t* gotRecord,
                   char* errorText) noexcept {
    ReadContext* context = dataFile->readContext.get();
    const ResultCode filled = FillRecordBuffer(context, buffers.record, buffers.recordNulls,
                                               dataFile->datesAsText, errorText);
    if (filled != kResultSuccess) {
        return filled;
    }
    *gotRecord = 1;
    return FillEngineRecordBuffer(context, buffers.engineRecord, buffers.engineRecordNulls,
                                  errorText);
}

// Delivers the current record if it matches.
ResultCode DeliverIfMatching(DataFile* dataFile, const uint8_t* matchKey,
                             const RecordBuffers& buffers, uint16_t* gotRecord,
                             char* errorText) noexcept {
    uint16_t match = 0;
    const ResultCode tested =
        MatchCurrentRecord(dataFile->readContext.get(), matchKey, &match, errorText);
    if (tested != kResultSuccess || match == 0) {
        return tested;
    }
    return Deliver(dataFile, buffers, gotRecord, errorText);
}

// In a descending index the records whose key begins with a partial key come before the
// partial key itself (Smithson and Smith before Smi), and Seek "<=" lands at the end of them:
// step back while the record before still matches. `found` false: the seek found nothing at or
// below the key, and the matching records, if any, end the index.
ResultCode BackToFirstMatch(ReadContext* context, const uint8_t* matchKey, bool found,
                            char* errorText) noexcept {
    Recordset* recordset = context->recordset.Get();
    if (!found) {
        if (const HRESULT hr = recordset->MoveLast(); FAILED(hr)) {
            return EngineFailure(hr, errorText);
        }
        bool eof = false;
        if (const ResultCode read =
                ReadRecordsetFlag(recordset, &Recordset::get_EOF, &eof, errorText);
            read != kResultSuccess || eof) {
            return read;  // an empty table
        }
    }
    for (;;) {
        if (const HRESULT hr = recordset->MovePrevious(); FAILED(hr)) {
            return EngineFailure(hr, errorText);
        }
        bool bof = false;
        if (const ResultCode read =
                ReadRecordsetFlag(recordset, &Recordset::get_BOF, &bof, errorText);
            read != kResultSuccess) {
            return read;
        }
        uint16_t match = 0;
        if (!bof) {
            if (const ResultCode tested = MatchCurrentRecord(context, matchKey, &match, errorText);
                tested != kResultSuccess) {
                return tested;
            }
        }
        if (bof || match == 0) {
            // One too far: the record after this one is the first to look at.
            if (const HRESULT hr = recordset->MoveNext(); FAILED(hr)) {
                return EngineFailure(hr, errorText);
            }
            return kResultSuccess;
        }
    }
}

ResultCode LookUpFirst(DataFile* dataFile, const uint8_t* matchKey, const uint16_t* keyNull,
                       const RecordBuffers& buffers, uint16_t* gotRecord,
                       char* errorText) noexcept {
    const ReadContext& context = *dataFile->readContext;
    if (context.lookupKeyPartsUsed != 0 && keyNull != nullptr && *keyNull != 0) {
        return kResultSuccess;
    }
    const size_t used = PartsUsed(context);
    if (used == 0) {
        return kResultSuccess;  // no part to look up by
    }
    SeekKeys keys;
    for (size_t k = 0; k < used; ++k) {
        const ResultCode made = MakeKeyValue(context.indexKeyParts[k], matchKey, &keys[k]);
        if (made != kResultSuccess) {
            return made;
        }
    }
    const bool fullKey = IsFullKey(context, used);
    const char* comparison = fullKey ? "=" : context.indexAscending != 0 ? ">=" : "<=";
    Recordset* recordset = context.recordset.Get();
    // A seek the engine refused found nothing only in its own sense: say why.
    if (const HRESULT hr = keys.Seek(recordset, comparison); FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    bool noMatch = false;
    if (const ResultCode read =
            ReadRecordsetFlag(recordset, &Recordset::get_NoMatch, &noMatch, errorText);
        read != kResultSuccess || (noMatch && (fullKey || context.indexAscending != 0))) {
        return read;
    }
    if (fullKey) {
        return Deliver(dataFile, buffers, gotRecord, errorText);
    }
    if (context.indexAscending == 0) {
        if (const ResultCode back =
                BackToFirstMatch(dataFile->readContext.get(), matchKey, !noMatch, errorText);
            back != kResultSuccess) {
            return back;
        }
    }
    return DeliverIfMatching(dataFile, matchKey, buffers, gotRecord, errorText);
}

ResultCode LookUpNext(DataFile* dataFile, const uint8_t* matchKey, const RecordBuffers& buffers,
                      uint16_t* gotRecord, char* errorText) noexcept {
    const ReadContext& context = *dataFile->readContext;
    const size_t used = PartsUsed(context);
    if (used == 0 || (context.indexUnique != 0 && IsFullKey(context, used))) {
        return kResultSuccess;  // a full key on a unique index has no second match
    }
    Recordset* recordset = context.recordset.Get();
    const HRESULT moved = recordset->MoveNext();
    bool eof = false;
    if (const ResultCode read = ReadRecordsetFlag(recordset, &Recordset::get_EOF, &eof, errorText);
        read != kResultSuccess || eof) {
        return read;
    }
    if (FAILED(moved)) {
        // Not at the end and not moved: the record at hand would be delivered again.
        return EngineFailure(moved, errorText);
    }
    return DeliverIfMatching(dataFile, matchKey, buffers, gotRecord, errorText);
}

}  // namespace

ResultCode MatchCurrentRecord(ReadContext* context, const uint8_t* matchKey, uint16_t* match,
                              char* errorText) noexcept {
    *match = 0;
    const size_t used = PartsUsed(*context);
    for (size_t k = 0; k < used; ++k) {
        bool same = false;
        const ResultCode compared =
            MatchPart(*context, context->indexKeyParts[k], k + 1 == used, matchKey, &same,
                      errorText);
        if (compared != kResultSuccess) {
            return compared;
        }
        if (!same) {
            return kResultSuccess;
        }
    }
    *match = used != 0 ? 1 : 0;
    return kResultSuccess;
}

ResultCode LookupMatchingRecord(DataFile* dataFile, const uint8_t* matchKey,
                                const uint16_t* keyNull, uint16_t firstCall,
                                const RecordBuffers& buffers, uint16_t* gotRecord,
                                char* errorText) noexcept {
    *gotRecord = 0;
    const ReadContext* context = dataFile != nullptr ? dataFile->readContext.get() : nullptr;
    if (context == nullptr || !context->recordset || context->indexKeyParts.empty() ||
        matchKey == nullptr || MissingBuffers(*context, buffers)) {
        return kResultMalformedArgument;
    }
    return firstCall != 0
               ? LookUpFirst(dataFile, matchKey, keyNull, buffers, gotRecord, errorText)
               : LookUpNext(dataFile, matchKey, buffers, gotRecord, errorText);
}
