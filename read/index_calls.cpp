#include "read/index_calls.h"

#include "engine/engine_error_map.h"

HRESULT SeekKeys::Seek(Recordset* recordset, const char* comparison) const noexcept {
    VariantHolder op;
    op.SetText(comparison);
    const VariantHolder* k = keys_;
    return recordset->Seek(op.TextOrEmpty(), k[0].Value(), k[1].Value(), k[2].Value(),
                           k[3].Value(), k[4].Value(), k[5].Value(), k[6].Value(), k[7].Value(),
                           k[8].Value(), k[9].Value(), k[10].Value(), k[11].Value(),
                           k[12].Value());
}

ResultCode SetReadIndex(Recordset* recordset, const char* indexName, char* errorText) noexcept {
    VariantHolder name;
    name.SetText(indexName);
    const HRESULT hr = recordset->put_Index(name.TextOrEmpty());
    return FAILED(hr) ? EngineFailure(hr, errorText) : kResultSuccess;
}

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
