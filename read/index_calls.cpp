/*
 * Makes the DAO calls of a read by index. The index must be set before Seek, which searches the
 * recordset's current index; the flags then tell where the recordset landed. Key directions come
 * from the table definition instead, so they need no current index. Seek hands back the raw
 * HRESULT, while the other calls turn a failure into a result code and error text.
 */
#include "read/index_calls.h"

#include "describe/engine_items.h"
#include "engine/engine_error_map.h"
#include "engine/engine_session.h"

HRESULT SeekKeys::Seek(Recordset* recordset, const char* comparison) const noexcept {
    VariantHolder op;
    op.SetText(comparison);
    const VariantHolder* k = keys_;
    // Seek takes separate arguments, not an array, so this list must stay in step with
    // kSeekKeyCount.
    return recordset->Seek(op.TextOrEmpty(), k[0].Value(), k[1].Value(), k[2].Value(), k[3].Value(),
                           k[4].Value(), k[5].Value(), k[6].Value(), k[7].Value(), k[8].Value(),
                           k[9].Value(), k[10].Value(), k[11].Value(), k[12].Value());
}

ResultCode SetReadIndex(Recordset* recordset, const char* indexName, char* errorText) noexcept {
    VariantHolder name;
    name.SetText(indexName);
    const HRESULT hr = recordset->put_Index(name.TextOrEmpty());
    return FAILED(hr) ? EngineFailure(hr, errorText) : kResultSuccess;
}

// *flag is written only on success, so callers must test the result first.
ResultCode ReadRecordsetFlag(Recordset* recordset, RecordsetFlag getter, bool* flag,
                             char* errorText) noexcept {
    VARIANT_BOOL value = VARIANT_FALSE;
    const HRESULT hr = (recordset->*getter)(&value);
    if (FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    *flag = value != VARIANT_FALSE;
    return kResultSuccess;
}

ResultCode ReadKeyDirections(TableDef* tableDef, const char* indexName, size_t count,
                             bool* descending, char* errorText) noexcept {
    if (tableDef == nullptr) {
        return ReportEngineError(errorText);
    }
    Indexes* rawIndexes = nullptr;
    const HRESULT fetched = tableDef->get_Indexes(&rawIndexes);
    const auto indexes =
        ComPtr<Indexes>::Adopt(ConvertFetched<Indexes>(fetched, rawIndexes, IID_Indexes));
    if (!indexes) {
        return ReportEngineError(errorText);
    }
    VariantHolder name;
    name.SetText(indexName);
    Index* rawIndex = nullptr;
    const HRESULT found = indexes->get_Item(name.Value(), &rawIndex);
    const auto index = ComPtr<Index>::Adopt(ConvertFetched<Index>(found, rawIndex, IID_Index));
    // A null index skips KeyFieldsOf, so the check below covers both failures.
    const ComPtr<IndexFields> keys = index ? KeyFieldsOf(index.Get()) : nullptr;
    if (!keys) {
        return ReportEngineError(errorText);
    }
    // A failure at i = 2 leaves descending[0] and descending[1] already written.
    for (size_t i = 0; i < count; ++i) {
        const ComPtr<Field> key = KeyFieldAt(keys.Get(), static_cast<uint16_t>(i));
        long attributes = 0;
        if (!key || FAILED(key->get_Attributes(&attributes))) {
            return ReportEngineError(errorText);
        }
        descending[i] = (attributes & dbDescending) != 0;
    }
    return kResultSuccess;
}
