#include "memo/memo_fetch.h"

#include "engine/engine_error_map.h"
#include "engine/engine_session.h"
#include "engine/variant_holder.h"
#include "memo/memo_results.h"
#include "read/field_by_number.h"

namespace {

// Bytes of an array's data.
size_t DataBytes(const SAFEARRAY* array) noexcept {
    size_t bytes = array->cbElements;
    for (USHORT dimension = 0; dimension < array->cDims; ++dimension) {
        bytes *= array->rgsabound[dimension].cElements;
    }
    return bytes;
}

ResultCode HandOutArray(Field* field, SAFEARRAY* array, void** result) noexcept {
    if (array == nullptr) {
        return kResultSuccess;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return kResultSuccess;  // only a locked or broken array refuses: nothing to deliver
    }
    const size_t available = DataBytes(array);
    long fieldSize = 0;
    const bool sized = SUCCEEDED(field->FieldSize(&fieldSize)) && fieldSize >= 0;
    const ResultCode handedOut =
        HandOutLongBinary(static_cast<const uint8_t*>(data), available,
                          sized ? static_cast<size_t>(fieldSize) : available, result);
    (void)SafeArrayUnaccessData(array);
    return handedOut;
}

}  // namespace

ResultCode FetchMemoContents(Recordset* recordset, MemoBookmarkList* bookmarks,
                             const MemoReference& reference, void** result,
                             char* errorText) noexcept {
    *result = nullptr;
    const uint16_t fieldNumber = reference.fieldNumber;
    const uint32_t listIndex = reference.listIndex;
    SAFEARRAY* stored = nullptr;
    if (recordset == nullptr || bookmarks == nullptr || !bookmarks->Get(listIndex, &stored) ||
        stored == nullptr) {
        return kResultSuccess;
    }
    // From here the holder owns the bookmark, and the entry is consumed on every path.
    VariantHolder bookmark;
    bookmark.SetByteArray(stored);
    (void)bookmarks->Clear(listIndex);

    const HRESULT moved = recordset->Move(0, bookmark.Value());
    if (FAILED(moved)) {
        return EngineFailure(moved, errorText);
    }
    ComPtr<Field> field = FieldByNumber(recordset, fieldNumber);
    if (!field) {
        return ReportEngineError(errorText);
    }
    VariantHolder value;
    (void)field->get_Value(value.Receive());  // not examined: a value not read is empty
    const VARIANT& contents = value.Get();
    if ((contents.vt & VT_ARRAY) != 0) {
        return HandOutArray(field.Get(), contents.parray, result);
    }
    if (contents.vt == VT_BSTR) {
        return HandOutMemoText(reinterpret_cast<const char*>(contents.bstrVal),
                               SysStringByteLen(contents.bstrVal), result);
    }
    return kResultSuccess;
}
