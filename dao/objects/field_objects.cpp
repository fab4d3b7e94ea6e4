// Fields and Field (of a TableDef, a QueryDef or a Recordset), and Indexes, Index and
// IndexFields of a TableDef.
#include <string>
#include <vector>

#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/error_text.h"
#include "objects/objects.h"
#include "objects/variant_value.h"
#include "qvxwin/comptr.h"

namespace qvx::dao {
namespace {

Status FieldAt(FieldSource& source, size_t field, const FieldSchema** out) {
    const TableSchema* schema = nullptr;
    QVX_RETURN_IF_ERROR(source.Schema(&schema));
    if (field >= schema->fields.size()) {
        return EngineError(kErrItemNotFound);
    }
    *out = &schema->fields[field];
    return Status::Ok();
}

Status IndexAt(TableDefState& tableDef, size_t index, const IndexSchema** out) {
    const TableSchema* schema = nullptr;
    QVX_RETURN_IF_ERROR(tableDef.Schema(&schema));
    if (index >= schema->indexes.size()) {
        return EngineError(kErrItemNotFound);
    }
    *out = &schema->indexes[index];
    return Status::Ok();
}

Status ReturnBool(bool value, VARIANT_BOOL* out) {
    if (out == nullptr) {
        return Status::Hresult(E_POINTER);
    }
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return Status::Ok();
}

class FieldObject final
    : public ComObject<FieldObject, Field, IID_Field, Call::Field_QueryInterface> {
  public:
    FieldObject(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source,
                size_t field, std::optional<bool> indexFieldDescending)
        : ComObject(std::move(context)),
          source_(std::move(source)),
          hasRecords_(source_->HasRecords()),
          field_(field),
          indexFieldDescending_(indexFieldDescending) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Field_get_Name, [&] {
            const FieldSchema* field = nullptr;
            QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
            return ReturnText(AnsiFromUtf16(field->name), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Type(short* type) override {
        ClearOut(type);
        return Run(Call::Field_get_Type,
                   [&] { return Number(type, [](const FieldSchema& f) { return f.type; }); });
    }
    HRESULT STDMETHODCALLTYPE get_Size(long* size) override {
        ClearOut(size);
        return Run(Call::Field_get_Size,
                   [&] { return Number(size, [](const FieldSchema& f) { return f.size; }); });
    }
    HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) override {
        ClearOut(attributes);
        return Run(Call::Field_get_Attributes, [&] {
            return Number(attributes, [this](const FieldSchema& f) {
                // An index's key field tells only its direction: dbDescending shares its bit
                // with dbFixedField.
                if (indexFieldDescending_.has_value()) {
                    return *indexFieldDescending_ ? static_cast<int32_t>(dbDescending) : 0;
                }
                return f.attributes;
            });
        });
    }
    HRESULT STDMETHODCALLTYPE get_Precision(short* precision) override {
        ClearOut(precision);
        return Run(Call::Field_get_Precision, [&] {
            return Number(precision, [](const FieldSchema& f) { return f.precision; });
        });
    }
    HRESULT STDMETHODCALLTYPE get_Scale(short* scale) override {
        ClearOut(scale);
        return Run(Call::Field_get_Scale,
                   [&] { return Number(scale, [](const FieldSchema& f) { return f.scale; }); });
    }
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override {
        ClearOut(value);
        return Run(Call::Field_get_Value, [&] {
            if (value == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            if (!hasRecords_) {
                const FieldSchema* field = nullptr;
                QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
                return Status::Ok();  // a definition's field has no value: VT_EMPTY
            }
            // A recordset's Read checks the field as FieldAt does, in the same order.
            QVX_RETURN_IF_ERROR(source_->Read(field_, &read_));
            QVX_RETURN_IF_ERROR(ToVariant(read_, value));
            ReleaseLargeRead();
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE FieldSize(long* size) override {
        ClearOut(size);
        return Run(Call::Field_FieldSize, [&] {
            if (size == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const FieldSchema* field = nullptr;
            QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
            if (!source_->HasRecords()) {
                return Status::Error(kErrInvalidOperation,
                                     "FieldSize needs a recordset's field with a current record.");
            }
            Value read;
            QVX_RETURN_IF_ERROR(source_->Read(field_, &read));
            *size = ValueByteLength(read, field->size);
            return Status::Ok();
        });
    }

    HRESULT STDMETHODCALLTYPE get_Required(VARIANT_BOOL* required) override {
        ClearOut(required);
        return Run(Call::Field_get_Required, [&] {
            const FieldSchema* field = nullptr;
            QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
            return ReturnBool(field->required, required);
        });
    }
    HRESULT STDMETHODCALLTYPE get_AllowZeroLength(VARIANT_BOOL* allow) override {
        ClearOut(allow);
        return Run(Call::Field_get_AllowZeroLength, [&] {
            const FieldSchema* field = nullptr;
            QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
            return ReturnBool(field->allowZeroLength, allow);
        });
    }
    HRESULT STDMETHODCALLTYPE get_DefaultValue(BSTR* expression) override {
        ClearOut(expression);
        return Run(Call::Field_get_DefaultValue,
                   [&] { return StoredText(u"DefaultValue", expression); });
    }
    HRESULT STDMETHODCALLTYPE get_ValidationRule(BSTR* rule) override {
        ClearOut(rule);
        return Run(Call::Field_get_ValidationRule,
                   [&] { return StoredText(u"ValidationRule", rule); });
    }
    HRESULT STDMETHODCALLTYPE get_ValidationText(BSTR* text) override {
        ClearOut(text);
        return Run(Call::Field_get_ValidationText,
                   [&] { return StoredText(u"ValidationText", text); });
    }
    HRESULT STDMETHODCALLTYPE get_Properties(Properties** properties) override {
        ClearOut(properties);
        return Run(Call::Field_get_Properties, [&] {
            if (properties == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const FieldSchema* field = nullptr;
            QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
            *properties = NewProperties(context_, field->properties);
            return Status::Ok();
        });
    }

  private:
    // A stored text property; "" when the field has none (or one that is not text).
    Status StoredText(std::u16string_view name, BSTR* out) {
        const FieldSchema* field = nullptr;
        QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
        const PropertySchema* property = FindProperty(field->properties, name);
        const std::u16string* text =
            property != nullptr ? std::get_if<std::u16string>(&property->value) : nullptr;
        return ReturnText(text != nullptr ? AnsiFromUtf16(*text) : std::string(), out);
    }

    // A long text or binary is not kept for the next row: memory stays bounded by small values.
    void ReleaseLargeRead() {
        constexpr size_t kKeep = 4096;
        const auto* text = std::get_if<std::u16string>(&read_);
        const auto* binary = std::get_if<Binary>(&read_);
        if ((text != nullptr && text->capacity() > kKeep) ||
            (binary != nullptr && binary->bytes.capacity() > kKeep * 2)) {
            read_ = Value();
        }
    }

    template <class T, class Get>
    Status Number(T* out, Get get) {
        if (out == nullptr) {
            return Status::Hresult(E_POINTER);
        }
        const FieldSchema* field = nullptr;
        QVX_RETURN_IF_ERROR(FieldAt(*source_, field_, &field));
        *out = static_cast<T>(get(*field));
        return Status::Ok();
    }

    std::shared_ptr<FieldSource> source_;
    bool hasRecords_;  // the source's, which never changes
    size_t field_;
    std::optional<bool> indexFieldDescending_;
    Value read_;  // the last value read: its text buffer serves the next row
};

class FieldsObject final
    : public ComObject<FieldsObject, Fields, IID_Fields, Call::Fields_QueryInterface> {
  public:
    FieldsObject(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source)
        : ComObject(std::move(context)), source_(std::move(source)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::Fields_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(source_->Schema(&schema));
            *count = CountOf(schema->fields.size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Field** item) override {
        ClearOut(item);
        return Run(Call::Fields_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(source_->Schema(&schema));
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, schema->fields.size(),
                [&](size_t i) { return AnsiFromUtf16(schema->fields[i].name); }, &position));
            if (items_.size() < schema->fields.size()) {
                items_.resize(schema->fields.size());
            }
            ComPtr<Field>& cached = items_[position];
            if (!cached) {
                cached = ComPtr<Field>::Adopt(NewField(context_, source_, position));
            }
            *item = ComPtr<Field>::Share(cached.Get()).Detach();
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<FieldSource> source_;
    // Each position's Field, made on first request and handed out again: a host that asks for
    // every value of every row must not pay for an object per value.
    std::vector<ComPtr<Field>> items_;
};

class IndexFieldsObject final : public ComObject<IndexFieldsObject, IndexFields, IID_IndexFields,
                                                 Call::IndexFields_QueryInterface> {
  public:
    IndexFieldsObject(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<TableDefState> tableDef, size_t index)
        : ComObject(std::move(context)), tableDef_(std::move(tableDef)), index_(index) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::IndexFields_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const IndexSchema* index = nullptr;
            QVX_RETURN_IF_ERROR(IndexAt(*tableDef_, index_, &index));
            *count = CountOf(index->fields.size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT which, VARIANT* item) override {
        ClearOut(item);
        return Run(Call::IndexFields_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const IndexSchema* index = nullptr;
            QVX_RETURN_IF_ERROR(IndexAt(*tableDef_, index_, &index));
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(tableDef_->Schema(&schema));
            auto nameAt = [&](size_t i) {
                const size_t field = index->fields[i].field;
                return field < schema->fields.size() ? AnsiFromUtf16(schema->fields[field].name)
                                                     : std::string();
            };
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(which, index->fields.size(), nameAt, &position));
            const IndexFieldSchema& key = index->fields[position];
            Field* field = NewField(context_, tableDef_, key.field, key.descending);
            item->vt = VT_DISPATCH;
            item->pdispVal = field;
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<TableDefState> tableDef_;
    size_t index_;
};

class IndexObject final
    : public ComObject<IndexObject, Index, IID_Index, Call::Index_QueryInterface> {
  public:
    IndexObject(std::shared_ptr<EngineContext> context, std::shared_ptr<TableDefState> tableDef,
                size_t index)
        : ComObject(std::move(context)), tableDef_(std::move(tableDef)), index_(index) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Index_get_Name, [&] {
            const IndexSchema* index = nullptr;
            QVX_RETURN_IF_ERROR(IndexAt(*tableDef_, index_, &index));
            return ReturnText(AnsiFromUtf16(index->name), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Unique(VARIANT_BOOL* unique) override {
        ClearOut(unique);
        return Run(Call::Index_get_Unique, [&] { return Flag(unique, &IndexSchema::unique); });
    }
    HRESULT STDMETHODCALLTYPE get_Primary(VARIANT_BOOL* primary) override {
        ClearOut(primary);
        return Run(Call::Index_get_Primary, [&] { return Flag(primary, &IndexSchema::primary); });
    }
    HRESULT STDMETHODCALLTYPE get_Foreign(VARIANT_BOOL* foreign) override {
        ClearOut(foreign);
        return Run(Call::Index_get_Foreign, [&] { return Flag(foreign, &IndexSchema::foreign); });
    }
    HRESULT STDMETHODCALLTYPE get_IgnoreNulls(VARIANT_BOOL* ignoreNulls) override {
        ClearOut(ignoreNulls);
        return Run(Call::Index_get_IgnoreNulls,
                   [&] { return Flag(ignoreNulls, &IndexSchema::ignoreNulls); });
    }
    HRESULT STDMETHODCALLTYPE get_Required(VARIANT_BOOL* required) override {
        ClearOut(required);
        return Run(Call::Index_get_Required,
                   [&] { return Flag(required, &IndexSchema::required); });
    }
    HRESULT STDMETHODCALLTYPE get_Fields(VARIANT* fields) override {
        ClearOut(fields);
        return Run(Call::Index_get_Fields, [&] {
            if (fields == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const IndexSchema* index = nullptr;
            QVX_RETURN_IF_ERROR(IndexAt(*tableDef_, index_, &index));
            fields->vt = VT_DISPATCH;
            fields->pdispVal = NewIndexFields(context_, tableDef_, index_);
            return Status::Ok();
        });
    }

  private:
    Status Flag(VARIANT_BOOL* out, bool IndexSchema::*member) {
        if (out == nullptr) {
            return Status::Hresult(E_POINTER);
        }
        const IndexSchema* index = nullptr;
        QVX_RETURN_IF_ERROR(IndexAt(*tableDef_, index_, &index));
        return ReturnBool(index->*member, out);
    }

    std::shared_ptr<TableDefState> tableDef_;
    size_t index_;
};

class IndexesObject final
    : public ComObject<IndexesObject, Indexes, IID_Indexes, Call::Indexes_QueryInterface> {
  public:
    IndexesObject(std::shared_ptr<EngineContext> context, std::shared_ptr<TableDefState> tableDef)
        : ComObject(std::move(context)), tableDef_(std::move(tableDef)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::Indexes_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(tableDef_->Schema(&schema));
            *count = CountOf(schema->indexes.size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Index** item) override {
        ClearOut(item);
        return Run(Call::Indexes_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(tableDef_->Schema(&schema));
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, schema->indexes.size(),
                [&](size_t i) { return AnsiFromUtf16(schema->indexes[i].name); }, &position));
            *item = NewIndex(context_, tableDef_, position);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<TableDefState> tableDef_;
};

}  // namespace

Fields* NewFields(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source) {
    return NewObject<FieldsObject>(std::move(context), std::move(source));
}

Field* NewField(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source,
                size_t field, std::optional<bool> indexFieldDescending) {
    return NewObject<FieldObject>(std::move(context), std::move(source), field,
                                  indexFieldDescending);
}

Indexes* NewIndexes(std::shared_ptr<EngineContext> context,
                    std::shared_ptr<TableDefState> tableDef) {
    return NewObject<IndexesObject>(std::move(context), std::move(tableDef));
}

Index* NewIndex(std::shared_ptr<EngineContext> context, std::shared_ptr<TableDefState> tableDef,
                size_t index) {
    return NewObject<IndexObject>(std::move(context), std::move(tableDef), index);
}

IndexFields* NewIndexFields(std::shared_ptr<EngineContext> context,
                            std::shared_ptr<TableDefState> tableDef, size_t index) {
    return NewObject<IndexFieldsObject>(std::move(context), std::move(tableDef), index);
}

}  // namespace qvx::dao
