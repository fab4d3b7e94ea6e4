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

// Where the read stands before a fetch moves the recordset, given back after it, so that a fetch
// never changes what the next read delivers: the current record's bookmark, or the end once
// the read has passed the last record.
class ReadPosition {
public:
    HRESULT Take(Recordset* recordset) noexcept {
        VARIANT_BOOL eof = VARIANT_FALSE;
        if (const HRESULT hr = recordset->get_EOF(&eof); FAILED(hr)) {
            return hr;
        }
        if (eof != VARIANT_FALSE) {
            atEnd_ = true;
            return S_OK;
        }
        SAFEARRAY* here = nullptr;
        const HRESULT hr = recordset->get_Bookmark(&here);
        bookmark_.SetByteArray(here);
        return hr;
    }

    HRESULT Restore(Recordset* recordset) const noexcept {
        if (!atEnd_) {
            return recordset->Move(0, bookmark_.Value());
        }
        if (const HRESULT hr = recordset->MoveLast(); FAILED(hr)) {
            return hr;
        }
        return recordset->MoveNext();
    }

private:
    bool atEnd_ = false;
    VariantHolder bookmark_;
};

// The field's value at the record of `bookmark`, the recordset back where it stood afterwards.
ResultCode ReadAtBookmark(Recordset* recordset, const VariantHolder& bookmark,
                          uint16_t fieldNumber, VariantHolder* value, ComPtr<Field>* field,
                          char* errorText) noexcept {
    ReadPosition position;
    if (const HRESULT hr = position.Take(recordset); FAILED(hr)) {
        return EngineFailure(hr, errorText);
    }
    if (const HRESULT moved = recordset->Move(0, bookmark.Value()); FAILED(moved)) {
        (void)position.Restore(recordset);
        return EngineFailure(moved, errorText);
    }
    *field = FieldByNumber(recordset, fieldNumber);
    if (!*field) {
        const ResultCode failed = ReportEngineError(errorText);
        (void)position.Restore(recordset);
        return failed;
    }
    (void)(*field)->get_Value(value->Receive());  // not examined: a value not read is empty
    if (const HRESULT back = position.Restore(recordset); FAILED(back)) {
        return EngineFailure(back, errorText);
    }
    return kResultSuccess;
}

}  // namespace

ResultCode FetchMemoContents(Recordset* recordset, MemoBookmarkList* bookmarks,
                             const MemoReference& reference, void** result,
                             char* errorText) noexcept {
    *result = nullptr;
    const uint16_t fieldNumber = reference.fieldNumber;
    const uint32_t listIndex = reference.listIndex;
    SAFEARRAY* stored = nullptr;
    if (recordset == nullptr || bookmarks == nullptr || !bookmarks->Take(listIndex, &stored) ||
        stored == nullptr) {
        return kResultSuccess;
    }
    // The entry is consumed; the holder owns the bookmark made from it.
    VariantHolder bookmark;
    bookmark.SetByteArray(stored);

    ComPtr<Field> field;
    VariantHolder value;
    if (const ResultCode read =
            ReadAtBookmark(recordset, bookmark, fieldNumber, &value, &field, errorText);
        read != kResultSuccess) {
        return read;
    }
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
