// Recordset: the COM shell over RecordsetState.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/error_text.h"
#include "objects/objects.h"
#include "qvx/host_forms.h"
#include "qvx/row_writer.h"
#include "qvxwin/comptr.h"

namespace qvx::dao {
namespace {

// Copies the elements of a one-dimensional byte array, signed or unsigned, to out. A null array,
// more dimensions or another element type gives kErrInvalidBookmark. An empty array succeeds with
// no bytes and is refused later, when the state decodes the bookmark by its length.
Status ArrayBytes(SAFEARRAY* array, std::vector<uint8_t>* out) {
    out->clear();
    VARTYPE type = VT_EMPTY;
    if (array == nullptr || SafeArrayGetDim(array) != 1 ||
        FAILED(SafeArrayGetVartype(array, &type)) || (type != VT_UI1 && type != VT_I1)) {
        return EngineError(kErrInvalidBookmark);
    }
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return EngineError(kErrInvalidBookmark);
    }
    // An array without elements has its upper bound one below the lower, such as 0 and -1, so
    // there is nothing to lock or copy.
    if (upper < lower) {
        return Status::Ok();
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return EngineError(kErrInvalidBookmark);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Both bounds are inclusive: 0 to 7 gives 8 bytes, and so does 1 to 8, because data points at
    // the first element whatever its index.
    out->assign(bytes, bytes + (upper - lower + 1));
    // Access locks the array. Without this call it would stay locked and its owner could not
    // destroy it.
    SafeArrayUnaccessData(array);
    return Status::Ok();
}

// A bookmark argument: a byte array, directly or by reference.
Status VariantBookmark(const VARIANT& argument, std::vector<uint8_t>* out) {
    if (argument.vt == (VT_ARRAY | VT_UI1)) {
        return ArrayBytes(argument.parray, out);
    }
    if (argument.vt == (VT_BYREF | VT_ARRAY | VT_UI1) && argument.pparray != nullptr) {
        return ArrayBytes(*argument.pparray, out);
    }
    // Automation callers may pass a variable as a reference to another VARIANT, so the inner one
    // is tried again in all of these forms.
    if (argument.vt == (VT_BYREF | VT_VARIANT) && argument.pvarVal != nullptr) {
        return VariantBookmark(*argument.pvarVal, out);
    }
    return EngineError(kErrInvalidBookmark);
}

// VARIANT_TRUE is -1, not 1, so a C++ bool cannot simply be assigned. The getters ask the state
// before they come here, so a closed recordset reports that error even when the out pointer is
// null.
Status ReturnBool(bool value, VARIANT_BOOL* out) {
    if (out == nullptr) {
        return Status::Hresult(E_POINTER);
    }
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return Status::Ok();
}

Status NotTableType() {
    return Status::Error(kErrNotSupported,
                         "Index and Seek are supported on table-type recordsets only.");
}

// Whether `value` holds a T, then given to `set`.
template <class T, class Set>
bool Take(const Value& value, Set set) {
    const T* held = std::get_if<T>(&value);
    if (held == nullptr) {
        return false;
    }
    set(*held);
    return true;
}

// A planned field's value, one it has, in the form its type's host forms read; false when the
// value is not of the kind the type promises (a value the client's conversion would change
// first). `text` holds a text's ANSI bytes.
bool FormOf(const Value& value, uint16_t engineType, std::string* text, FormValue* form) {
    VARIANT& n = form->number;
    form->text = nullptr;
    switch (engineType) {
        case dbBoolean:
            return Take<bool>(value, [&](bool v) {
                n.vt = VT_BOOL;
                n.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
            });
        case dbByte:  // read as a 16-bit integer
            return Take<uint8_t>(value, [&](uint8_t v) { n.vt = VT_I2, n.iVal = v; });
        case dbInteger:
            return Take<int16_t>(value, [&](int16_t v) { n.vt = VT_I2, n.iVal = v; });
        case dbLong:
            return Take<int32_t>(value, [&](int32_t v) { n.vt = VT_I4, n.lVal = v; });
        case dbCurrency:
            return Take<Currency>(value,
                                  [&](Currency v) { n.vt = VT_CY, n.cyVal.int64 = v.tenThousandths; });
        case dbSingle:
            return Take<float>(value, [&](float v) { n.vt = VT_R4, n.fltVal = v; });
        case dbDouble:
            return Take<double>(value, [&](double v) { n.vt = VT_R8, n.dblVal = v; });
        case dbDate:
            return Take<Date>(value, [&](Date v) { n.vt = VT_DATE, n.date = v.oaDate; });
        case dbText:
            return Take<std::u16string>(value, [&](const std::u16string& v) {
                AssignAnsiFromUtf16(v, text);
                n.vt = VT_BSTR;
                form->text = text->c_str();
            });
        default:
            return false;
    }
}

// The Recordset also answers RowWriter, which shares its reference count and identity.
class RecordsetObject final
    : public ComObject<RecordsetObject, Recordset, IID_Recordset, Call::Recordset_QueryInterface>,
      public RowWriter {
    using Base =
        ComObject<RecordsetObject, Recordset, IID_Recordset, Call::Recordset_QueryInterface>;

  public:
    RecordsetObject(std::shared_ptr<EngineContext> context, std::shared_ptr<RecordsetState> state)
        : ComObject(std::move(context)), state_(std::move(state)) {}

    // One set for both interfaces' IUnknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (ppv != nullptr && riid == IID_RowWriter) {
            *ppv = nullptr;
            return Run(Call::Recordset_QueryInterface, [&] {
                AddRef();
                *ppv = static_cast<RowWriter*>(this);
                return Status::Ok();
            });
        }
        return Base::QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

    HRESULT STDMETHODCALLTYPE SetPlan(long version, long count,
                                      const RowFieldPlan* plan) override {
        return Run(Call::RowWriter_SetPlan, [&] {
            plan_.clear();
            reads_.clear();
            values_.clear();
            present_.reset();
            toRecord_ = toEngine_ = false;
            if (version != kRowPlanVersion || count < 0) {
                return Status::Hresult(E_INVALIDARG);
            }
            if (count > 0 && plan == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(state_->Schema(&schema));
            std::vector<RowFieldPlan> kept(plan, plan + count);
            std::vector<FieldRead> reads;
            reads.reserve(kept.size());
            bool toRecord = false;
            bool toEngine = false;
            for (const RowFieldPlan& field : kept) {
                const bool presenceOnly = (field.flags & kRowPlanPresenceOnly) != 0;
                if (!RowWriterWrites(field.engineType) && !presenceOnly) {
                    return Status::Hresult(E_INVALIDARG);
                }
                if (field.fieldNumber >= schema->fields.size()) {
                    return EngineError(kErrItemNotFound);
                }
                reads.push_back({field.fieldNumber, presenceOnly});
                toRecord = toRecord || (field.flags & kRowPlanToRecord) != 0;
                toEngine = toEngine || (field.flags & kRowPlanToEngineRecord) != 0;
            }
            values_.assign(kept.size(), Value());
            present_ = std::make_unique<bool[]>(kept.size());
            plan_ = std::move(kept);
            reads_ = std::move(reads);
            toRecord_ = toRecord;
            toEngine_ = toEngine;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE WriteRow(uint8_t* record, uint16_t* recordNulls,
                                       uint8_t* engineRecord,
                                       uint16_t* engineRecordNulls) override {
        bool asPromised = true;
        const HRESULT hr = Run(Call::RowWriter_WriteRow, [&] {
            // Of a memo or another field planned for presence only, the backend tells whether
            // it has a value without decoding it: the client reads it later by its bookmark.
            QVX_RETURN_IF_ERROR(
                state_->ReadFields(reads_.data(), reads_.size(), values_.data(), present_.get()));
            if ((toRecord_ && (record == nullptr || recordNulls == nullptr)) ||
                (toEngine_ && (engineRecord == nullptr || engineRecordNulls == nullptr))) {
                return Status::Hresult(E_POINTER);
            }
            for (size_t k = 0; k < plan_.size(); ++k) {
                const RowFieldPlan& field = plan_[k];
                Value& value = values_[k];
                const bool present = present_[k];
                FormValue form{};
                if ((field.flags & kRowPlanPresenceOnly) != 0) {
                    form.number.vt = VT_EMPTY;  // no form: the flags, the engine bytes cleared
                } else if (present && !FormOf(value, field.engineType, &text_, &form)) {
                    asPromised = false;
                    return Status::Ok();
                }
                if ((field.flags & kRowPlanToRecord) != 0) {
                    const bool written =
                        present && (form.number.vt == VT_EMPTY ||
                                    WriteHostForm(form, field.engineType, field.engineSize,
                                                  (field.flags & kRowPlanDatesAsText) != 0,
                                                  record + field.recordOffset));
                    recordNulls[field.recordNull] = written ? 0 : 1;
                }
                if ((field.flags & kRowPlanToEngineRecord) != 0) {
                    if (present) {
                        WriteEngineForm(form, field.engineType, field.engineSize,
                                        engineRecord + field.engineOffset);
                    }
                    engineRecordNulls[field.engineNull] = present ? 0 : 1;
                }
                if (const auto* text = std::get_if<std::u16string>(&value);
                    text != nullptr && text->capacity() > kKeptText) [[unlikely]] {
                    value = Value();  // memory stays bounded by small values
                }
            }
            return Status::Ok();
        });
        return hr == S_OK && !asPromised ? S_FALSE : hr;
    }

    HRESULT STDMETHODCALLTYPE CopyBookmark(uint8_t* bytes, ULONG capacity, ULONG* size) override {
        bool fits = true;
        const HRESULT hr = Run(Call::RowWriter_CopyBookmark, [&] {
            if (size == nullptr || (bytes == nullptr && capacity > 0)) {
                return Status::Hresult(E_POINTER);
            }
            *size = 0;
            std::vector<uint8_t>& kept = bookmarkBytes_;
            QVX_RETURN_IF_ERROR(state_->Bookmark(&kept));
            *size = static_cast<ULONG>(kept.size());
            fits = kept.size() <= capacity;
            if (fits && !kept.empty()) {
                std::memcpy(bytes, kept.data(), kept.size());
            }
            return Status::Ok();
        });
        return hr == S_OK && !fits ? S_FALSE : hr;
    }

    HRESULT STDMETHODCALLTYPE get_BOF(VARIANT_BOOL* bof) override {
        ClearOut(bof);
        return Run(Call::Recordset_get_BOF, [&] {
            bool value = false;
            QVX_RETURN_IF_ERROR(state_->IsBof(&value));
            return ReturnBool(value, bof);
        });
    }
    HRESULT STDMETHODCALLTYPE get_EOF(VARIANT_BOOL* eof) override {
        ClearOut(eof);
        return Run(Call::Recordset_get_EOF, [&] {
            bool value = false;
            QVX_RETURN_IF_ERROR(state_->IsEof(&value));
            return ReturnBool(value, eof);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Bookmark(SAFEARRAY** bookmark) override {
        ClearOut(bookmark);
        return Run(Call::Recordset_get_Bookmark, [&] {
            if (bookmark == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            // The member buffer keeps its capacity from one call to the next, and the state clears
            // it before filling it.
            std::vector<uint8_t>& bytes = bookmarkBytes_;
            QVX_RETURN_IF_ERROR(state_->Bookmark(&bytes));
            SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
            if (array == nullptr) {
                // The caller gets the standard COM code, and the DAO error number with its text is
                // attached to the same status.
                return Status::Hresult(E_OUTOFMEMORY)
                    .Also(kErrOutOfMemory, DescribeError(kErrOutOfMemory));
            }
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(array, &data))) {
                // The caller has not received the array yet, so nobody else would free it.
                SafeArrayDestroy(array);
                return Status::Hresult(E_UNEXPECTED);
            }
            std::copy(bytes.begin(), bytes.end(), static_cast<uint8_t*>(data));
            SafeArrayUnaccessData(array);
            *bookmark = array;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE put_Bookmark(SAFEARRAY** bookmark) override {
        return Run(Call::Recordset_put_Bookmark, [&] {
            if (bookmark == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::vector<uint8_t> bytes;
            // A null pointer to the array was E_POINTER above; a null array behind a valid pointer
            // is an invalid bookmark instead.
            QVX_RETURN_IF_ERROR(ArrayBytes(*bookmark, &bytes));
            return state_->GoTo(bytes);
        });
    }
    HRESULT STDMETHODCALLTYPE get_RecordCount(long* count) override {
        ClearOut(count);
        return Run(Call::Recordset_get_RecordCount, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            // A long pointer is not an int32_t pointer even where both types have 32 bits, so the
            // count passes through a local.
            int32_t value = 0;
            QVX_RETURN_IF_ERROR(state_->RecordCount(&value));
            *count = value;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) override {
        ClearOut(fields);
        return Run(Call::Recordset_get_Fields, [&] {
            if (fields == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            // Tested on every call, because a cached collection would otherwise still be handed
            // out after Close.
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            if (!fields_) {
                // Made at the first request. The member keeps its own reference, and the caller
                // receives another through Share and Detach, so either can let go first.
                fields_ = ComPtr<Fields>::Adopt(NewFields(context_, state_));
            }
            *fields = ComPtr<Fields>::Share(fields_.Get()).Detach();
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Index(BSTR* index) override {
        ClearOut(index);
        return Run(Call::Recordset_get_Index, [&] {
            // Openness comes before the table-type test, so a closed recordset says it is closed
            // whichever kind it was.
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            if (!state_->tableType()) {
                return NotTableType();
            }
            return ReturnText(state_->indexName(), index);
        });
    }
    HRESULT STDMETHODCALLTYPE put_Index(BSTR index) override {
        return Run(Call::Recordset_put_Index, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            if (!state_->tableType()) {
                return NotTableType();
            }
            return state_->SetIndex(BstrBytes(index));
        });
    }
    HRESULT STDMETHODCALLTYPE get_NoMatch(VARIANT_BOOL* noMatch) override {
        ClearOut(noMatch);
        return Run(Call::Recordset_get_NoMatch, [&] {
            // noMatch() returns a plain value and cannot report a closed recordset. The move
            // methods below need no such line because the state checks for them.
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            return ReturnBool(state_->noMatch(), noMatch);
        });
    }
    HRESULT STDMETHODCALLTYPE MoveFirst() override {
        return Run(Call::Recordset_MoveFirst, [&] { return state_->MoveFirst(); });
    }
    HRESULT STDMETHODCALLTYPE MoveLast() override {
        return Run(Call::Recordset_MoveLast, [&] { return state_->MoveLast(); });
    }
    HRESULT STDMETHODCALLTYPE MoveNext() override {
        return Run(Call::Recordset_MoveNext, [&] { return state_->MoveNext(); });
    }
    HRESULT STDMETHODCALLTYPE MovePrevious() override {
        return Run(Call::Recordset_MovePrevious, [&] { return state_->MovePrevious(); });
    }
    HRESULT STDMETHODCALLTYPE Move(long rows, VARIANT startBookmark) override {
        return Run(Call::Recordset_Move, [&] {
            // A null start tells the state to count from the current row.
            if (IsOmitted(startBookmark)) {
                return state_->Move(rows, nullptr);
            }
            std::vector<uint8_t> bytes;
            // The state checks this again, but without it a closed recordset given a malformed
            // bookmark would report the bookmark.
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            QVX_RETURN_IF_ERROR(VariantBookmark(startBookmark, &bytes));
            return state_->Move(rows, &bytes);
        });
    }
    HRESULT STDMETHODCALLTYPE Seek(BSTR comparison, VARIANT key1, VARIANT key2, VARIANT key3,
                                   VARIANT key4, VARIANT key5, VARIANT key6, VARIANT key7,
                                   VARIANT key8, VARIANT key9, VARIANT key10, VARIANT key11,
                                   VARIANT key12, VARIANT key13) override {
        return Run(Call::Recordset_Seek, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            if (!state_->tableType()) {
                return NotTableType();
            }
            const std::optional<SeekComparison> parsed =
                RecordsetState::ParseComparison(BstrBytes(comparison));
            if (!parsed) {
                return Status::Error(kErrInvalidArgument,
                                     "The comparison of Seek must be one of =, >=, >, <= and <.");
            }
            // The array holds addresses of the parameters, which live until this method returns,
            // so the keys are passed on without copying a VARIANT.
            const VARIANT* all[] = {&key1, &key2, &key3,  &key4,  &key5,  &key6, &key7,
                                    &key8, &key9, &key10, &key11, &key12, &key13};
            std::vector<const VARIANT*> keys;
            for (const VARIANT* key : all) {
                // The keys end at the first omitted one: given key1 and key3 without key2, only
                // key1 is used. With key1 omitted the list is empty and the state refuses it.
                if (IsOmitted(*key)) {
                    break;
                }
                keys.push_back(key);
            }
            return state_->Seek(*parsed, keys);
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return Run(Call::Recordset_Close, [&] {
            // The state's own Close has no such test; this one makes a second Close fail instead
            // of silently succeeding.
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            state_->Close();
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<RecordsetState> state_;
    ComPtr<Fields> fields_;  // one collection for the recordset's life, as its Field objects are
    // The bytes of the last bookmark asked for: a host with a memo field asks once per record.
    std::vector<uint8_t> bookmarkBytes_;
    // RowWriter: the plan and the backend reads it makes (the same order), one value per
    // planned field kept from row to row as a Field keeps its own, so that a text reuses its
    // buffer, and whether each has one; text_ the ANSI bytes of the text at hand; whether the
    // plan writes into each buffer.
    static constexpr size_t kKeptText = 4096;
    std::vector<RowFieldPlan> plan_;
    std::vector<FieldRead> reads_;
    std::vector<Value> values_;
    std::unique_ptr<bool[]> present_;
    std::string text_;
    bool toRecord_ = false;
    bool toEngine_ = false;
};

}  // namespace

// The class is local to this source, so other code creates it through here and sees only the
// Recordset interface.
Recordset* NewRecordset(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<RecordsetState> recordset) {
    return NewObject<RecordsetObject>(std::move(context), std::move(recordset));
}

}  // namespace qvx::dao
