// QueryDef.Parameters and its Parameter items: the values a saved query's next OpenRecordset
// binds. They live in the QueryDef's state, so a Parameter outlives neither its values nor
// the QueryDef's Close (then 3420).
#include <string>
#include <vector>

#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/error_text.h"
#include "objects/objects.h"
#include "objects/variant_value.h"
#include "qvx/dao_types.h"

namespace qvx::dao {
namespace {

using ParameterSlot = QueryDefState::ParameterSlot;

Status SlotAt(QueryDefState& queryDef, size_t position, ParameterSlot** out) {
    std::vector<ParameterSlot>* slots = nullptr;
    QVX_RETURN_IF_ERROR(queryDef.Parameters(&slots));
    if (position >= slots->size()) {
        return EngineError(kErrItemNotFound);
    }
    *out = &(*slots)[position];
    return Status::Ok();
}

class ParameterObject final
    : public ComObject<ParameterObject, Parameter, IID_Parameter, Call::Parameter_QueryInterface> {
  public:
    ParameterObject(std::shared_ptr<EngineContext> context, std::shared_ptr<QueryDefState> queryDef,
                    size_t position)
        : ComObject(std::move(context)), queryDef_(std::move(queryDef)), position_(position) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Parameter_get_Name, [&] {
            ParameterSlot* slot = nullptr;
            QVX_RETURN_IF_ERROR(SlotAt(*queryDef_, position_, &slot));
            return ReturnText(AnsiFromUtf16(slot->info.name), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Type(short* type) override {
        ClearOut(type);
        return Run(Call::Parameter_get_Type, [&] {
            if (type == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            ParameterSlot* slot = nullptr;
            QVX_RETURN_IF_ERROR(SlotAt(*queryDef_, position_, &slot));
            // Jet's Value type and an undeclared name both show as text.
            *type = slot->info.type != 0 ? slot->info.type : int16_t{dbText};
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override {
        ClearOut(value);
        return Run(Call::Parameter_get_Value, [&] {
            if (value == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            ParameterSlot* slot = nullptr;
            QVX_RETURN_IF_ERROR(SlotAt(*queryDef_, position_, &slot));
            return slot->set ? ToVariant(slot->value, value) : Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) override {
        return Run(Call::Parameter_put_Value, [&] {
            ParameterSlot* slot = nullptr;
            QVX_RETURN_IF_ERROR(SlotAt(*queryDef_, position_, &slot));
            Value converted;
            QVX_RETURN_IF_ERROR(FromVariant(value, slot->info.type, &converted));
            slot->value = std::move(converted);
            slot->set = true;
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<QueryDefState> queryDef_;
    size_t position_;
};

class ParametersObject final : public ComObject<ParametersObject, Parameters, IID_Parameters,
                                                Call::Parameters_QueryInterface> {
  public:
    ParametersObject(std::shared_ptr<EngineContext> context, std::shared_ptr<QueryDefState> queryDef)
        : ComObject(std::move(context)), queryDef_(std::move(queryDef)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return Run(Call::Parameters_get_Count, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::vector<ParameterSlot>* slots = nullptr;
            QVX_RETURN_IF_ERROR(queryDef_->Parameters(&slots));
            *count = CountOf(slots->size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Parameter** item) override {
        ClearOut(item);
        return Run(Call::Parameters_get_Item, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::vector<ParameterSlot>* slots = nullptr;
            QVX_RETURN_IF_ERROR(queryDef_->Parameters(&slots));
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, slots->size(), [&](size_t i) { return AnsiFromUtf16((*slots)[i].info.name); },
                &position));
            *item = NewObject<ParameterObject>(context_, queryDef_, position);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<QueryDefState> queryDef_;
};

}  // namespace

Parameters* NewParameters(std::shared_ptr<EngineContext> context,
                          std::shared_ptr<QueryDefState> queryDef) {
    return NewObject<ParametersObject>(std::move(context), std::move(queryDef));
}

}  // namespace qvx::dao
