#include "objects/key_compare.h"

#include <algorithm>
#include <cstring>

#include "objects/ansi_text.h"
#include "qvx/dao.h"
#include "qvxwin/codepage.h"

namespace qvx::dao {
namespace {

KeyPart Number(double value) {
    KeyPart part;
    part.kind = KeyPart::Kind::kNumber;
    part.number = value;
    return part;
}

KeyPart Exact(int64_t value) {
    KeyPart part;
    part.kind = KeyPart::Kind::kExact;
    part.exact = value;
    return part;
}

KeyPart Bytes(const uint8_t* data, size_t size) {
    KeyPart part;
    part.kind = KeyPart::Kind::kBytes;
    part.bytes.assign(data, data + size);
    return part;
}

double DecimalToDouble(const Decimal& value) {
    double magnitude =
        static_cast<double>(value.high) * 18446744073709551616.0 + static_cast<double>(value.low);
    for (int i = 0; i < value.scale; ++i) {
        magnitude /= 10;
    }
    return value.negative ? -magnitude : magnitude;
}

struct FromValue {
    KeyPart operator()(std::monostate) const { return KeyPart{}; }
    KeyPart operator()(bool v) const { return Number(v ? -1 : 0); }
    KeyPart operator()(uint8_t v) const { return Number(v); }
    KeyPart operator()(int16_t v) const { return Number(v); }
    KeyPart operator()(int32_t v) const { return Number(v); }
    KeyPart operator()(const BigInt& v) const { return Exact(v.value); }
    KeyPart operator()(const Currency& v) const { return Exact(v.tenThousandths); }
    KeyPart operator()(float v) const { return Number(v); }
    KeyPart operator()(double v) const { return Number(v); }
    KeyPart operator()(const Date& v) const { return Number(v.oaDate); }
    KeyPart operator()(const std::u16string& v) const {
        KeyPart part;
        part.kind = KeyPart::Kind::kText;
        part.text = AnsiFromUtf16(v);
        return part;
    }
    KeyPart operator()(const Binary& v) const { return Bytes(v.bytes.data(), v.bytes.size()); }
    KeyPart operator()(const Guid& v) const { return Bytes(v.bytes.data(), v.bytes.size()); }
    KeyPart operator()(const Decimal& v) const { return Number(DecimalToDouble(v)); }
    KeyPart operator()(const ExtendedDateTime& v) const {
        return Number(static_cast<double>(v.days) * 86400.0 + static_cast<double>(v.seconds) +
                      v.hundredNanoseconds / 1e7);
    }
    KeyPart operator()(const ComplexKey& v) const { return Number(v.value); }
};

Status Mismatch() {
    return Status::Error(kErrTypeMismatchInKey,
                         "A key value does not match the type of its index field.");
}

// The argument changed to `type`, or a mismatch.
Status Changed(const VARIANT& argument, VARTYPE type, VARIANT* out) {
    VariantInit(out);
    if (FAILED(VariantChangeType(out, &argument, 0, type))) {
        return Mismatch();
    }
    return Status::Ok();
}

int Sign(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

}  // namespace

KeyPart KeyFromValue(const Value& value) {
    return std::visit(FromValue{}, value);
}

Status KeyFromVariant(const VARIANT& given, int16_t fieldType, KeyPart* out) {
    *out = KeyPart{};
    VARIANT argument;
    VariantInit(&argument);
    if (FAILED(VariantCopyInd(&argument, &given))) {
        return Mismatch();
    }
    struct Clear {
        VARIANT* v;
        ~Clear() { VariantClear(v); }
    } clearArgument{&argument};
    if (argument.vt == VT_NULL) {
        return Status::Ok();
    }
    VARIANT changed;
    VariantInit(&changed);
    Clear clearChanged{&changed};
    switch (fieldType) {
        case dbText:
        case dbMemo:
        case dbChar:
        case dbComplexText: {
            QVX_RETURN_IF_ERROR(Changed(argument, VT_BSTR, &changed));
            out->kind = KeyPart::Kind::kText;
            out->text = std::string(BstrBytes(changed.bstrVal));
            return Status::Ok();
        }
        case dbBinary:
        case dbVarBinary:
        case dbLongBinary:
        case dbGUID: {
            if (argument.vt == (VT_ARRAY | VT_UI1)) {
                void* data = nullptr;
                LONG lower = 0;
                LONG upper = -1;
                SafeArrayGetLBound(argument.parray, 1, &lower);
                SafeArrayGetUBound(argument.parray, 1, &upper);
                const size_t size = upper >= lower ? static_cast<size_t>(upper - lower + 1) : 0;
                if (FAILED(SafeArrayAccessData(argument.parray, &data))) {
                    return Mismatch();
                }
                *out = Bytes(static_cast<const uint8_t*>(data), size);
                SafeArrayUnaccessData(argument.parray);
                return Status::Ok();
            }
            if (argument.vt == VT_BSTR) {
                const std::string_view bytes = BstrBytes(argument.bstrVal);
                *out = Bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
                return Status::Ok();
            }
            return Mismatch();
        }
        case dbCurrency: {
            QVX_RETURN_IF_ERROR(Changed(argument, VT_CY, &changed));
            *out = Exact(changed.cyVal.int64);
            return Status::Ok();
        }
        case dbBigInt: {
            if (SUCCEEDED(VariantChangeType(&changed, &argument, 0, VT_I8))) {
                *out = Exact(changed.llVal);
                return Status::Ok();
            }
            QVX_RETURN_IF_ERROR(Changed(argument, VT_R8, &changed));
            *out = Number(changed.dblVal);
            return Status::Ok();
        }
        default: {
            QVX_RETURN_IF_ERROR(Changed(argument, VT_R8, &changed));
            *out = Number(changed.dblVal);
            return Status::Ok();
        }
    }
}

int CompareKeyParts(const KeyPart& a, const KeyPart& b) {
    using Kind = KeyPart::Kind;
    if (a.kind == Kind::kNull || b.kind == Kind::kNull) {
        return (a.kind == Kind::kNull ? 0 : 1) - (b.kind == Kind::kNull ? 0 : 1);
    }
    const bool aNumeric = a.kind == Kind::kNumber || a.kind == Kind::kExact;
    const bool bNumeric = b.kind == Kind::kNumber || b.kind == Kind::kExact;
    if (aNumeric && bNumeric) {
        if (a.kind == Kind::kExact && b.kind == Kind::kExact) {
            return a.exact < b.exact ? -1 : (a.exact > b.exact ? 1 : 0);
        }
        // Long double holds every int64 exactly on this target.
        const long double x = a.kind == Kind::kExact ? static_cast<long double>(a.exact) : a.number;
        const long double y = b.kind == Kind::kExact ? static_cast<long double>(b.exact) : b.number;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind == Kind::kText && b.kind == Kind::kText) {
        return Sign(lstrcmpiA(a.text.c_str(), b.text.c_str()));
    }
    if (a.kind == Kind::kBytes && b.kind == Kind::kBytes) {
        const size_t common = std::min(a.bytes.size(), b.bytes.size());
        const int c = common == 0 ? 0 : std::memcmp(a.bytes.data(), b.bytes.data(), common);
        if (c != 0) {
            return Sign(c);
        }
        return a.bytes.size() < b.bytes.size() ? -1 : (a.bytes.size() > b.bytes.size() ? 1 : 0);
    }
    // Different kinds only meet when a backend mixes value kinds in one field: order by kind.
    return static_cast<int>(a.kind) - static_cast<int>(b.kind) < 0 ? -1 : 1;
}

bool Satisfies(SeekComparison comparison, int c) {
    switch (comparison) {
        case SeekComparison::kEqual:
            return c == 0;
        case SeekComparison::kGreaterOrEqual:
            return c >= 0;
        case SeekComparison::kGreater:
            return c > 0;
        case SeekComparison::kLessOrEqual:
            return c <= 0;
        case SeekComparison::kLess:
            return c < 0;
    }
    return false;
}

}  // namespace qvx::dao
