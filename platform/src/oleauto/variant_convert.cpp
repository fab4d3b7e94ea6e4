// VariantChangeType(Ex): the conversions between the automation types.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "bstr_internal.h"
#include "date_text.h"
#include "decimal.h"
#include "interface_slots.h"
#include "number_text.h"
#include "variant_internal.h"

namespace qvxwin::oleauto {
namespace {

// Owns a VARIANT for the length of one conversion.
class ScopedVariant {
  public:
    ScopedVariant() noexcept { VariantInit(&value_); }
    ~ScopedVariant() { (void)VariantClear(&value_); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() noexcept { return &value_; }
    // Hands the value over; the holder is empty afterwards.
    VARIANT Take() noexcept {
        VARIANT taken = value_;
        VariantInit(&value_);
        return taken;
    }

  private:
    VARIANT value_;
};

struct Integer {
    bool negative = false;
    uint64_t magnitude = 0;
};

Integer FromSigned(int64_t value) noexcept {
    return value < 0 ? Integer{true, 0 - static_cast<uint64_t>(value)}
                     : Integer{false, static_cast<uint64_t>(value)};
}

Integer FromUnsigned(uint64_t value) noexcept {
    return Integer{false, value};
}

struct IntegerRange {
    int64_t min;
    uint64_t max;
};

bool IntegerRangeOf(VARTYPE vt, IntegerRange* range) noexcept {
    switch (vt) {
        case VT_I1:
            *range = {INT8_MIN, INT8_MAX};
            return true;
        case VT_UI1:
            *range = {0, UINT8_MAX};
            return true;
        case VT_I2:
            *range = {INT16_MIN, INT16_MAX};
            return true;
        case VT_UI2:
            *range = {0, UINT16_MAX};
            return true;
        case VT_I4:
        case VT_INT:
            *range = {INT32_MIN, INT32_MAX};
            return true;
        case VT_UI4:
        case VT_UINT:
            *range = {0, UINT32_MAX};
            return true;
        case VT_I8:
            *range = {INT64_MIN, INT64_MAX};
            return true;
        case VT_UI8:
            *range = {0, UINT64_MAX};
            return true;
        default:
            return false;
    }
}

bool InRange(const Integer& value, const IntegerRange& range) noexcept {
    if (value.negative && value.magnitude != 0) {
        return range.min < 0 && value.magnitude <= 0 - static_cast<uint64_t>(range.min);
    }
    return value.magnitude <= range.max;
}

void StoreInteger(VARIANT* out, VARTYPE vt, const Integer& value) noexcept {
    // Two's complement bits; every target keeps its own width of them.
    const uint64_t bits = value.negative ? 0 - value.magnitude : value.magnitude;
    switch (vt) {
        case VT_I1:
            out->cVal = static_cast<CHAR>(static_cast<int8_t>(bits));
            break;
        case VT_UI1:
            out->bVal = static_cast<BYTE>(bits);
            break;
        case VT_I2:
            out->iVal = static_cast<SHORT>(bits);
            break;
        case VT_UI2:
            out->uiVal = static_cast<USHORT>(bits);
            break;
        case VT_I4:
            out->lVal = static_cast<LONG>(bits);
            break;
        case VT_INT:
            out->intVal = static_cast<INT>(bits);
            break;
        case VT_UI4:
            out->ulVal = static_cast<ULONG>(bits);
            break;
        case VT_UINT:
            out->uintVal = static_cast<UINT>(bits);
            break;
        case VT_I8:
            out->llVal = static_cast<LONGLONG>(bits);
            break;
        case VT_UI8:
            out->ullVal = bits;
            break;
        default:
            break;
    }
    out->vt = vt;
}

// Round to the nearest integer, ties to the even one.
double RoundHalfEven(double value) noexcept {
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5) {
        return floor + 1.0;
    }
    if (fraction < 0.5) {
        return floor;
    }
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

enum class Kind {
    kEmpty,
    kNull,
    kInteger,
    kBoolean,
    kFloating,  // VT_R4, VT_R8, VT_DATE
    kCurrency,
    kDecimal,
    kText,
    kError,
    kInterface,
    kByteArray,  // one-dimensional VT_UI1 arrays convert to text
    kArray,
};

// A source value read once, in the form its kind needs.
struct Source {
    Kind kind = Kind::kEmpty;
    VARTYPE vt = VT_EMPTY;
    Integer integer;
    double floating = 0.0;
    int64_t currency = 0;
    Decimal decimal;
    VARIANT_BOOL boolean = VARIANT_FALSE;
    BSTR text = nullptr;
    SAFEARRAY* array = nullptr;
    void* object = nullptr;
};

HRESULT Classify(const VARIANT& value, Source* source) noexcept {
    Source s;
    s.vt = value.vt;
    switch (value.vt) {
        case VT_EMPTY:
            s.kind = Kind::kEmpty;
            break;
        case VT_NULL:
            s.kind = Kind::kNull;
            break;
        case VT_I1:
            s.kind = Kind::kInteger;
            s.integer = FromSigned(static_cast<signed char>(value.cVal));
            break;
        case VT_UI1:
            s.kind = Kind::kInteger;
            s.integer = FromUnsigned(value.bVal);
            break;
        case VT_I2:
            s.kind = Kind::kInteger;
            s.integer = FromSigned(value.iVal);
            break;
        case VT_UI2:
            s.kind = Kind::kInteger;
            s.integer = FromUnsigned(value.uiVal);
            break;
        case VT_I4:
            s.kind = Kind::kInteger;
            s.integer = FromSigned(value.lVal);
            break;
        case VT_INT:
            s.kind = Kind::kInteger;
            s.integer = FromSigned(value.intVal);
            break;
        case VT_UI4:
            s.kind = Kind::kInteger;
            s.integer = FromUnsigned(value.ulVal);
            break;
        case VT_UINT:
            s.kind = Kind::kInteger;
            s.integer = FromUnsigned(value.uintVal);
            break;
        case VT_I8:
            s.kind = Kind::kInteger;
            s.integer = FromSigned(value.llVal);
            break;
        case VT_UI8:
            s.kind = Kind::kInteger;
            s.integer = FromUnsigned(value.ullVal);
            break;
        case VT_R4:
            s.kind = Kind::kFloating;
            s.floating = value.fltVal;
            break;
        case VT_R8:
            s.kind = Kind::kFloating;
            s.floating = value.dblVal;
            break;
        case VT_DATE:
            s.kind = Kind::kFloating;
            s.floating = value.date;
            break;
        case VT_CY:
            s.kind = Kind::kCurrency;
            s.currency = value.cyVal.int64;
            break;
        case VT_DECIMAL:
            s.kind = Kind::kDecimal;
            if (!Decimal::FromDecimalValue(value.decVal, &s.decimal)) {
                return E_INVALIDARG;
            }
            break;
        case VT_BOOL:
            s.kind = Kind::kBoolean;
            s.boolean = value.boolVal;
            break;
        case VT_BSTR:
            s.kind = Kind::kText;
            s.text = value.bstrVal;
            break;
        case VT_ERROR:
            s.kind = Kind::kError;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            s.kind = Kind::kInterface;
            s.object = value.punkVal;
            break;
        default:
            s.kind = value.vt == (VT_ARRAY | VT_UI1) ? Kind::kByteArray : Kind::kArray;
            s.array = value.parray;
            break;
    }
    *source = s;
    return S_OK;
}

// Significant digits a floating source is written with.
int SignificantDigits(VARTYPE vt) noexcept {
    return vt == VT_R4 ? 7 : 15;
}

// The source as an exact decimal. Floating values are taken with the digits they are written
// with, so 0.1 is exactly 0.1.
HRESULT ExactOf(const Source& source, Decimal* out) {
    switch (source.kind) {
        case Kind::kEmpty:
            *out = Decimal();
            return S_OK;
        case Kind::kInteger:
            *out = Decimal::FromInteger(source.integer.negative, source.integer.magnitude);
            return S_OK;
        case Kind::kBoolean: {
            const Integer value = FromSigned(source.boolean);
            *out = Decimal::FromInteger(value.negative, value.magnitude);
            return S_OK;
        }
        case Kind::kCurrency: {
            const Integer value = FromSigned(source.currency);
            *out = Decimal::FromInteger(value.negative, value.magnitude);
            out->SetScale(4);
            return S_OK;
        }
        case Kind::kDecimal:
            *out = source.decimal;
            return S_OK;
        case Kind::kFloating: {
            if (!std::isfinite(source.floating)) {
                return DISP_E_OVERFLOW;
            }
            char text[64];
            const auto written =
                std::to_chars(text, text + sizeof(text), source.floating,
                              std::chars_format::scientific, SignificantDigits(source.vt) - 1);
            ParsedNumber number;
            if (!ParseNumber(std::string_view(text, static_cast<size_t>(written.ptr - text)),
                             &number)) {
                return DISP_E_OVERFLOW;
            }
            return ParsedToDecimal(number, out) ? S_OK : DISP_E_OVERFLOW;
        }
        case Kind::kText: {
            ParsedNumber number;
            if (!ParseNumber(ByteStringText(source.text), &number)) {
                return DISP_E_TYPEMISMATCH;
            }
            return ParsedToDecimal(number, out) ? S_OK : DISP_E_OVERFLOW;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT DoubleOf(const Source& source, double* out) {
    switch (source.kind) {
        case Kind::kEmpty:
            *out = 0.0;
            return S_OK;
        case Kind::kInteger: {
            const auto magnitude = static_cast<double>(source.integer.magnitude);
            *out = source.integer.negative ? -magnitude : magnitude;
            return S_OK;
        }
        case Kind::kBoolean:
            *out = source.boolean;
            return S_OK;
        case Kind::kFloating:
            *out = source.floating;
            return S_OK;
        case Kind::kCurrency:
            *out = static_cast<double>(source.currency) / 10000.0;
            return S_OK;
        case Kind::kDecimal:
            *out = source.decimal.ToDouble();
            return S_OK;
        case Kind::kText: {
            ParsedNumber number;
            if (!ParseNumber(ByteStringText(source.text), &number)) {
                return DISP_E_TYPEMISMATCH;
            }
            return ParsedToDouble(number, out) ? S_OK : DISP_E_OVERFLOW;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ToInteger(const Source& source, VARTYPE vt, VARIANT* out) {
    IntegerRange range{};
    (void)IntegerRangeOf(vt, &range);
    Integer value;
    if (source.kind == Kind::kBoolean && range.min == 0) {
        // True is all bits set in every unsigned width.
        value = FromUnsigned(static_cast<uint64_t>(static_cast<int64_t>(source.boolean)));
        StoreInteger(out, vt, value);
        return S_OK;
    }
    if (source.kind == Kind::kFloating) {
        if (std::isnan(source.floating)) {
            return DISP_E_OVERFLOW;
        }
        const double rounded = RoundHalfEven(source.floating);
        const auto low = static_cast<double>(range.min);
        const double highExclusive = static_cast<double>(range.max) + 1.0;
        if (rounded < low || rounded >= highExclusive) {
            return DISP_E_OVERFLOW;
        }
        value = rounded < 0 ? Integer{true, static_cast<uint64_t>(-rounded)}
                            : Integer{false, static_cast<uint64_t>(rounded)};
    } else {
        Decimal exact;
        const HRESULT hr = ExactOf(source, &exact);
        if (FAILED(hr)) {
            return hr;
        }
        exact.RoundToScale(0);
        if (!exact.Magnitude64(&value.magnitude)) {
            return DISP_E_OVERFLOW;
        }
        value.negative = exact.negative();
    }
    if (!InRange(value, range)) {
        return DISP_E_OVERFLOW;
    }
    StoreInteger(out, vt, value);
    return S_OK;
}

HRESULT ToCurrency(const Source& source, VARIANT* out) {
    int64_t tenThousandths = 0;
    if (source.kind == Kind::kFloating) {
        if (std::isnan(source.floating)) {
            return DISP_E_OVERFLOW;
        }
        const double scaled = RoundHalfEven(source.floating * 10000.0);
        if (scaled < -9223372036854775808.0 || scaled >= 9223372036854775808.0) {
            return DISP_E_OVERFLOW;
        }
        tenThousandths = static_cast<int64_t>(scaled);
    } else {
        Decimal exact;
        const HRESULT hr = ExactOf(source, &exact);
        if (FAILED(hr)) {
            return hr;
        }
        uint64_t magnitude = 0;
        if (!exact.Rescale(4) || !exact.Magnitude64(&magnitude)) {
            return DISP_E_OVERFLOW;
        }
        const Integer value{exact.negative(), magnitude};
        if (!InRange(value, IntegerRange{INT64_MIN, INT64_MAX})) {
            return DISP_E_OVERFLOW;
        }
        tenThousandths =
            value.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    }
    out->cyVal.int64 = tenThousandths;
    out->vt = VT_CY;
    return S_OK;
}

HRESULT ToDecimal(const Source& source, VARIANT* out) {
    Decimal exact;
    const HRESULT hr = ExactOf(source, &exact);
    if (FAILED(hr)) {
        return hr;
    }
    exact.ToDecimalValue(&out->decVal);
    out->vt = VT_DECIMAL;  // over decVal.wReserved
    return S_OK;
}

HRESULT ToFloating(const Source& source, VARTYPE vt, VARIANT* out) {
    double value = 0.0;
    HRESULT hr = S_OK;
    if (vt == VT_DATE && source.kind == Kind::kText) {
        hr = ParseDate(ByteStringText(source.text), &value);
    } else {
        hr = DoubleOf(source, &value);
    }
    if (FAILED(hr)) {
        return hr;
    }
    switch (vt) {
        case VT_R4:
            if (std::fabs(value) > FLT_MAX) {
                return DISP_E_OVERFLOW;
            }
            out->fltVal = static_cast<float>(value);
            break;
        case VT_DATE:
            if (!IsDateInRange(value)) {
                return DISP_E_OVERFLOW;
            }
            out->date = value;
            break;
        default:
            out->dblVal = value;
            break;
    }
    out->vt = vt;
    return S_OK;
}

bool EqualsNoCase(std::string_view text, std::string_view word) noexcept {
    if (text.size() != word.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != word[i]) {
            return false;
        }
    }
    return true;
}

HRESULT ToBoolean(const Source& source, VARIANT* out) {
    bool value = false;
    switch (source.kind) {
        case Kind::kEmpty:
            break;
        case Kind::kInteger:
            value = source.integer.magnitude != 0;
            break;
        case Kind::kBoolean:
            value = source.boolean != VARIANT_FALSE;
            break;
        case Kind::kFloating:
            value = source.floating != 0.0;
            break;
        case Kind::kCurrency:
            value = source.currency != 0;
            break;
        case Kind::kDecimal:
            value = !source.decimal.IsZero();
            break;
        case Kind::kText: {
            const std::string_view text = TrimBlanks(ByteStringText(source.text));
            if (EqualsNoCase(text, "true")) {
                value = true;
            } else if (!EqualsNoCase(text, "false")) {
                ParsedNumber number;
                if (!ParseNumber(text, &number)) {
                    return DISP_E_TYPEMISMATCH;
                }
                value = !number.digits.empty();
            }
            break;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    out->vt = VT_BOOL;
    return S_OK;
}

HRESULT ToText(const Source& source, USHORT flags, VARIANT* out) {
    std::string text;
    switch (source.kind) {
        case Kind::kEmpty:
            break;
        case Kind::kInteger:
            text = FormatInteger(source.integer.negative, source.integer.magnitude);
            break;
        case Kind::kBoolean:
            if ((flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) != 0) {
                text = source.boolean != VARIANT_FALSE ? "True" : "False";
            } else {
                const Integer value = FromSigned(source.boolean);
                text = FormatInteger(value.negative, value.magnitude);
            }
            break;
        case Kind::kFloating:
            if (source.vt == VT_DATE) {
                if (!IsDateInRange(source.floating)) {
                    return DISP_E_OVERFLOW;
                }
                text = FormatDate(source.floating);
            } else {
                text = FormatFloating(source.floating, SignificantDigits(source.vt));
            }
            break;
        case Kind::kCurrency:
            text = FormatCurrency(source.currency);
            break;
        case Kind::kDecimal:
            text = FormatDecimal(source.decimal);
            break;
        case Kind::kByteArray: {
            const HRESULT hr = BstrFromVector(source.array, &out->bstrVal);
            if (FAILED(hr)) {
                return hr;
            }
            out->vt = VT_BSTR;
            return S_OK;
        }
        default:
            return DISP_E_TYPEMISMATCH;
    }
    BSTR value = AllocateText(text);
    if (value == nullptr) {
        return E_OUTOFMEMORY;
    }
    out->bstrVal = value;
    out->vt = VT_BSTR;
    return S_OK;
}

HRESULT ToInterface(const Source& source, VARTYPE vt, VARIANT* out) noexcept {
    void* result = nullptr;
    if (source.kind == Kind::kInterface) {
        if (source.object != nullptr) {
            const HRESULT hr = QueryInterfaceOf(
                source.object, vt == VT_DISPATCH ? kIidDispatch : kIidUnknown, &result);
            if (FAILED(hr)) {
                return hr;
            }
        }
    } else if (source.kind != Kind::kEmpty) {
        return DISP_E_TYPEMISMATCH;
    }
    out->punkVal = static_cast<IUnknown*>(result);
    out->vt = vt;
    return S_OK;
}

// The conversion of a value that is neither VT_BYREF nor of type vt. *out is VT_EMPTY.
HRESULT Coerce(const VARIANT& value, VARTYPE vt, USHORT flags, VARIANT* out) {
    Source source;
    const HRESULT hr = Classify(value, &source);
    if (FAILED(hr)) {
        return hr;
    }
    if (vt == VT_EMPTY) {
        return S_OK;
    }
    if (vt == VT_NULL) {
        if (source.kind != Kind::kEmpty) {
            return DISP_E_TYPEMISMATCH;
        }
        out->vt = VT_NULL;
        return S_OK;
    }
    // Null and error values, and arrays but for the byte-array text, convert to nothing.
    if (source.kind == Kind::kNull || source.kind == Kind::kError || source.kind == Kind::kArray ||
        (source.kind == Kind::kByteArray && vt != VT_BSTR)) {
        return DISP_E_TYPEMISMATCH;
    }
    IntegerRange range{};
    if (IntegerRangeOf(vt, &range)) {
        return ToInteger(source, vt, out);
    }
    switch (vt) {
        case VT_R4:
        case VT_R8:
        case VT_DATE:
            return ToFloating(source, vt, out);
        case VT_CY:
            return ToCurrency(source, out);
        case VT_DECIMAL:
            return ToDecimal(source, out);
        case VT_BOOL:
            return ToBoolean(source, out);
        case VT_BSTR:
            return ToText(source, flags, out);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return ToInterface(source, vt, out);
        case VT_ARRAY | VT_UI1:
            if (source.kind == Kind::kText) {
                const HRESULT made = VectorFromBstr(source.text, &out->parray);
                if (SUCCEEDED(made)) {
                    out->vt = VT_ARRAY | VT_UI1;
                }
                return made;
            }
            return DISP_E_TYPEMISMATCH;
        default:
            return DISP_E_TYPEMISMATCH;
    }
}

HRESULT ChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    if (dest == nullptr || src == nullptr) {
        return E_INVALIDARG;
    }
    if (!IsValidVariantType(src->vt) || !IsValidVariantType(vt) || (vt & VT_BYREF) != 0) {
        return DISP_E_BADVARTYPE;
    }
    if (dest == src && src->vt == vt) {
        return S_OK;
    }
    ScopedVariant referenced;
    const VARIANT* value = src;
    if ((src->vt & VT_BYREF) != 0) {
        const HRESULT hr = DereferenceVariant(*src, referenced.get());
        if (FAILED(hr)) {
            return hr;
        }
        value = referenced.get();
    }
    ScopedVariant result;
    HRESULT hr = S_OK;
    if (value->vt == vt) {
        hr = DuplicateVariant(*value, result.get());
    } else {
        hr = Coerce(*value, vt, flags, result.get());
    }
    if (FAILED(hr)) {
        return hr;
    }
    VARIANT converted = result.Take();
    return ReplaceVariant(dest, &converted);
}

}  // namespace
}  // namespace qvxwin::oleauto

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantChangeTypeEx(VARIANTARG* pvargDest,
                                                              const VARIANTARG* pvarSrc, LCID lcid,
                                                              USHORT wFlags, VARTYPE vt) {
    try {
        (void)lcid;  // the text forms are the same for every locale
        return qvxwin::oleauto::ChangeType(pvargDest, pvarSrc, wFlags, vt);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

QVXWIN_EXTERN_C QVXWIN_API HRESULT WINAPI VariantChangeType(VARIANTARG* pvargDest,
                                                            const VARIANTARG* pvarSrc,
                                                            USHORT wFlags, VARTYPE vt) {
    return VariantChangeTypeEx(pvargDest, pvarSrc, 0, wFlags, vt);
}
