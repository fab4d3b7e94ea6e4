#include "objects/arguments.h"

#include "objects/ansi_text.h"
#include "objects/error_text.h"
#include "qvx/dao_client.h"

namespace qvx::dao {
namespace {

Status InvalidArgument() {
    return EngineError(kErrInvalidArgument);
}

Status ItemNotFound() {
    return EngineError(kErrItemNotFound);
}

}  // namespace

bool IsOmitted(const VARIANT& argument) {
    return argument.vt == VT_ERROR || argument.vt == VT_EMPTY;
}

Status OptionalLong(const VARIANT& argument, long fallback, long* out) {
    if (IsOmitted(argument)) {
        *out = fallback;
        return Status::Ok();
    }
    OwnedVariant changed;
    if (FAILED(VariantChangeType(changed.Put(), &argument, 0, VT_I4))) {
        return InvalidArgument();
    }
    *out = changed.get().lVal;
    return Status::Ok();
}

Status OptionalBool(const VARIANT& argument, bool fallback, bool* out) {
    if (IsOmitted(argument)) {
        *out = fallback;
        return Status::Ok();
    }
    OwnedVariant changed;
    if (FAILED(VariantChangeType(changed.Put(), &argument, 0, VT_BOOL))) {
        return InvalidArgument();
    }
    *out = changed.get().boolVal != VARIANT_FALSE;
    return Status::Ok();
}

Status OptionalText(const VARIANT& argument, std::string* out) {
    out->clear();
    if (IsOmitted(argument) || argument.vt == VT_NULL) {
        return Status::Ok();
    }
    if (argument.vt == VT_BSTR) {
        // Read in place: a connect string's copy would keep its password in freed memory.
        out->assign(BstrBytes(argument.bstrVal));
        return Status::Ok();
    }
    OwnedVariant changed;
    if (FAILED(VariantChangeType(changed.Put(), &argument, 0, VT_BSTR))) {
        return InvalidArgument();
    }
    out->assign(BstrBytes(changed.get().bstrVal));
    return Status::Ok();
}

Status PositionItem(LONG at, size_t count, size_t* out) {
    if (at < 0 || static_cast<size_t>(at) >= count) {
        return ItemNotFound();
    }
    *out = static_cast<size_t>(at);
    return Status::Ok();
}

Status ResolveNamedItem(const VARIANT& index, size_t count,
                        const std::function<std::string(size_t)>& nameAt, size_t* out) {
    OwnedVariant direct;
    if (FAILED(VariantCopyInd(direct.Put(), &index))) {
        return ItemNotFound();
    }
    const VARIANT& value = direct.get();
    if (value.vt == VT_BSTR) {
        if (!nameAt) {
            return ItemNotFound();
        }
        const std::string_view name = BstrBytes(value.bstrVal);
        for (size_t i = 0; i < count; ++i) {
            if (SameName(nameAt(i), name)) {
                *out = i;
                return Status::Ok();
            }
        }
        return ItemNotFound();
    }
    OwnedVariant position;
    if (FAILED(VariantChangeType(position.Put(), &value, 0, VT_I4))) {
        return ItemNotFound();
    }
    return PositionItem(position.get().lVal, count, out);
}

short CountOf(size_t count) {
    return static_cast<short>(count > 32767 ? 32767 : count);
}

Status ReturnText(std::string_view ansi, BSTR* out) {
    if (out == nullptr) {
        return Status::Hresult(E_POINTER);
    }
    *out = NewBstr(ansi);
    if (*out == nullptr) {
        return Status::Hresult(E_OUTOFMEMORY).Also(kErrOutOfMemory, DescribeError(kErrOutOfMemory));
    }
    return Status::Ok();
}

}  // namespace qvx::dao
