#include "objects/variant_value.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "objects/ansi_text.h"
#include "qvx/dao_types.h"

namespace qvx::dao {
namespace {

Status ByteArray(const uint8_t* bytes, size_t count, VARIANT* out) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
    if (array == nullptr) {
        return Status::Hresult(E_OUTOFMEMORY);
    }
    if (count > 0) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data))) {
            SafeArrayDestroy(array);
            return Status::Hresult(E_OUTOFMEMORY);
        }
        std::memcpy(data, bytes, count);
        SafeArrayUnaccessData(array);
    }
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return Status::Ok();
}

Status Text(std::string_view ansi, VARIANT* out) {
    BSTR text = NewBstr(ansi);
    if (text == nullptr) {
        return Status::Hresult(E_OUTOFMEMORY);
    }
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return Status::Ok();
}

// Days since 0001-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Shift to days since 0000-03-01, the start of a 400-year era.
    const int64_t z = days + 306;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

std::string ExtendedDateTimeText(const ExtendedDateTime& value) {
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(value.days, &year, &month, &day);
    const int64_t seconds = value.seconds < 0 ? 0 : value.seconds % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%07d",
                  static_cast<long long>(year), month, day, static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  value.hundredNanoseconds < 0 ? 0 : value.hundredNanoseconds % 10000000);
    return text;
}

struct Converter {
    VARIANT* out;

    Status operator()(std::monostate) const {
        out->vt = VT_NULL;
        return Status::Ok();
    }
    Status operator()(bool value) const {
        out->vt = VT_BOOL;
        out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return Status::Ok();
    }
    Status operator()(uint8_t value) const {
        out->vt = VT_UI1;
        out->bVal = value;
        return Status::Ok();
    }
    Status operator()(int16_t value) const {
        out->vt = VT_I2;
        out->iVal = value;
        return Status::Ok();
    }
    Status operator()(int32_t value) const {
        out->vt = VT_I4;
        out->lVal = value;
        return Status::Ok();
    }
    Status operator()(const BigInt& value) const {
        out->vt = VT_I8;
        out->llVal = value.value;
        return Status::Ok();
    }
    Status operator()(const Currency& value) const {
        out->vt = VT_CY;
        out->cyVal.int64 = value.tenThousandths;
        return Status::Ok();
    }
    Status operator()(float value) const {
        out->vt = VT_R4;
        out->fltVal = value;
        return Status::Ok();
    }
    Status operator()(double value) const {
        out->vt = VT_R8;
        out->dblVal = value;
        return Status::Ok();
    }
    Status operator()(const Date& value) const {
        out->vt = VT_DATE;
        out->date = value.oaDate;
        return Status::Ok();
    }
    Status operator()(const std::u16string& value) const {
        BSTR text = NewAnsiBstr(value);
        if (text == nullptr) {
            return Status::Hresult(E_OUTOFMEMORY);
        }
        out->vt = VT_BSTR;
        out->bstrVal = text;
        return Status::Ok();
    }
    Status operator()(const Binary& value) const {
        return ByteArray(value.bytes.data(), value.bytes.size(), out);
    }
    Status operator()(const Guid& value) const {
        return ByteArray(value.bytes.data(), value.bytes.size(), out);
    }
    Status operator()(const Decimal& value) const {
        // The DECIMAL overlays the whole VARIANT: fill it first, then the type.
        DECIMAL decimal{};
        decimal.scale = value.scale;
        decimal.sign = value.negative ? DECIMAL_NEG : 0;
        decimal.Hi32 = static_cast<ULONG>(value.high);
        decimal.Lo64 = value.low;
        out->decVal = decimal;
        out->vt = VT_DECIMAL;
        return Status::Ok();
    }
    Status operator()(const ExtendedDateTime& value) const {
        return Text(ExtendedDateTimeText(value), out);
    }
    Status operator()(const ComplexKey& value) const {
        out->vt = VT_I4;
        out->lVal = value.value;
        return Status::Ok();
    }
};

}  // namespace

Status ToVariant(const Value& value, VARIANT* out) {
    out->vt = VT_EMPTY;
    // One jump on the kind: the visit's table of calls costs more than the conversion.
    const Converter convert{out};
    switch (value.index()) {
        case 0:
            return convert(std::monostate{});
        case 1:
            return convert(*std::get_if<1>(&value));
        case 2:
            return convert(*std::get_if<2>(&value));
        case 3:
            return convert(*std::get_if<3>(&value));
        case 4:
            return convert(*std::get_if<4>(&value));
        case 5:
            return convert(*std::get_if<5>(&value));
        case 6:
            return convert(*std::get_if<6>(&value));
        case 7:
            return convert(*std::get_if<7>(&value));
        case 8:
            return convert(*std::get_if<8>(&value));
        case 9:
            return convert(*std::get_if<9>(&value));
        case 10:
            return convert(*std::get_if<10>(&value));
        default:
            return std::visit(convert, value);
    }
}

int32_t ValueByteLength(const Value& value, int32_t fixedSize) {
    if (IsNull(value)) {
        return 0;
    }
    if (const auto* text = std::get_if<std::u16string>(&value)) {
        return static_cast<int32_t>(AnsiLength(*text));
    }
    if (const auto* binary = std::get_if<Binary>(&value)) {
        return static_cast<int32_t>(binary->bytes.size());
    }
    if (const auto* extended = std::get_if<ExtendedDateTime>(&value)) {
        return static_cast<int32_t>(ExtendedDateTimeText(*extended).size());
    }
    if (std::holds_alternative<Guid>(value)) {
        return 16;
    }
    return fixedSize;
}

namespace {

// A VARIANT cleared at the end of its scope.
struct ScopedVariant {
    VARIANT v;
    ScopedVariant() { VariantInit(&v); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(&v); }
};

VARTYPE VariantTypeOf(int16_t daoType) {
    switch (daoType) {
        case dbBoolean: return VT_BOOL;
        case dbByte: return VT_UI1;
        case dbInteger: return VT_I2;
        case dbLong: return VT_I4;
        case dbCurrency: return VT_CY;
        case dbSingle: return VT_R4;
        case dbDouble: return VT_R8;
        case dbDate: return VT_DATE;
        case dbText: case dbMemo: case dbChar: return VT_BSTR;
        case dbBigInt: return VT_I8;
        default: return VT_EMPTY;  // kept as given
    }
}

}  // namespace

Status FromVariant(const VARIANT& given, int16_t daoType, Value* out) {
    *out = Value();
    const Status mismatch = Status::Error(kErrDataTypeConversion, "Data type conversion error.");
    ScopedVariant argument;
    if (FAILED(VariantCopyInd(&argument.v, &given))) {
        return mismatch;
    }
    if (argument.v.vt == VT_NULL) {
        return Status::Ok();
    }
    const VARTYPE wanted = VariantTypeOf(daoType);
    ScopedVariant changed;
    const VARIANT* source = &argument.v;
    if (wanted != VT_EMPTY && argument.v.vt != wanted) {
        if (FAILED(VariantChangeType(&changed.v, &argument.v, 0, wanted))) {
            return mismatch;
        }
        source = &changed.v;
    }
    switch (source->vt) {
        case VT_BOOL: *out = source->boolVal != VARIANT_FALSE; return Status::Ok();
        case VT_UI1: *out = static_cast<uint8_t>(source->bVal); return Status::Ok();
        case VT_I2: *out = static_cast<int16_t>(source->iVal); return Status::Ok();
        case VT_I4: *out = static_cast<int32_t>(source->lVal); return Status::Ok();
        case VT_I8: *out = BigInt{source->llVal}; return Status::Ok();
        case VT_CY: *out = Currency{source->cyVal.int64}; return Status::Ok();
        case VT_R4: *out = source->fltVal; return Status::Ok();
        case VT_R8: *out = source->dblVal; return Status::Ok();
        case VT_DATE: *out = Date{source->date}; return Status::Ok();
        case VT_BSTR: *out = Utf16FromAnsi(BstrBytes(source->bstrVal)); return Status::Ok();
        default: return mismatch;
    }
}

}  // namespace qvx::dao
