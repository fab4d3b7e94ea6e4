#include "jet/column_value.h"

#include <cstring>

#include "jet/calculated_value.h"
#include "jet/long_value.h"
#include "jet/text.h"

namespace qvx::jet {

namespace {

using format::ColumnType;

template <typename T>
T& Emplace(Value* out) {
    if (T* p = std::get_if<T>(out))
        return *p;
    return out->emplace<T>();
}

using detail::Put;

[[gnu::cold, gnu::noinline]] Status ShorterThanType() {
    return Status::Damaged("A stored value is shorter than its type.");
}

inline Status NeedSize(format::Bytes data, size_t size) {
    if (data.size() < size) [[unlikely]]
        return ShorterThanType();
    return Status::Ok();
}

Status ParseDigits(format::Bytes d, size_t from, size_t count, int64_t* out) {
    int64_t v = 0;
    for (size_t i = from; i < from + count; ++i) {
        if (d[i] < '0' || d[i] > '9')
            return Status::Damaged(
                "An extended date/time value holds a character that is no digit.");
        v = v * 10 + (d[i] - '0');
    }
    *out = v;
    return Status::Ok();
}

Status DecodeText(const ValueContext& ctx, const ColumnInfo& info, format::Bytes data, Value* out) {
    std::u16string& s = Emplace<std::u16string>(out);
    if (ctx.jet3)
        return DecodeCodePageText(info.codePage ? info.codePage : ctx.codePage, data, &s);
    return DecodeUnicodeText(data, &s);
}

// The one dispatch on the type a value read makes: inlined into ReadColumnValue.
[[gnu::always_inline]] inline Status Decode(const ValueContext& ctx, const ColumnInfo& info,
                                            format::Bytes d, Value* out) {
    const uint8_t* p = d.data();
    switch (static_cast<ColumnType>(info.jetType)) {
        case ColumnType::kBoolean:
            // Only calculated results store a Boolean as a byte.
            QVX_RETURN_IF_ERROR(NeedSize(d, 1));
            Put<bool>(out, p[0] != 0);
            return Status::Ok();
        case ColumnType::kByte:
            QVX_RETURN_IF_ERROR(NeedSize(d, 1));
            Put<uint8_t>(out, p[0]);
            return Status::Ok();
        case ColumnType::kInteger:
            QVX_RETURN_IF_ERROR(NeedSize(d, 2));
            Put<int16_t>(out, static_cast<int16_t>(format::U16(p)));
            return Status::Ok();
        case ColumnType::kLong:
            QVX_RETURN_IF_ERROR(NeedSize(d, 4));
            Put<int32_t>(out, static_cast<int32_t>(format::U32(p)));
            return Status::Ok();
        case ColumnType::kCurrency:
            QVX_RETURN_IF_ERROR(NeedSize(d, 8));
            Put(out, Currency{static_cast<int64_t>(format::U64(p))});
            return Status::Ok();
        case ColumnType::kSingle:
            QVX_RETURN_IF_ERROR(NeedSize(d, 4));
            Put<float>(out, format::F32(p));
            return Status::Ok();
        case ColumnType::kDouble:
            QVX_RETURN_IF_ERROR(NeedSize(d, 8));
            Put<double>(out, format::F64(p));
            return Status::Ok();
        case ColumnType::kDateTime:
            QVX_RETURN_IF_ERROR(NeedSize(d, 8));
            Put(out, Date{format::F64(p)});
            return Status::Ok();
        case ColumnType::kBigInt:
            QVX_RETURN_IF_ERROR(NeedSize(d, 8));
            Put(out, BigInt{static_cast<int64_t>(format::U64(p))});
            return Status::Ok();
        case ColumnType::kComplex:
            QVX_RETURN_IF_ERROR(NeedSize(d, 4));
            Put(out, ComplexKey{static_cast<int32_t>(format::U32(p))});
            return Status::Ok();
        case ColumnType::kGuid: {
            QVX_RETURN_IF_ERROR(NeedSize(d, 16));
            Guid& g = Emplace<Guid>(out);
            std::memcpy(g.bytes.data(), p, 16);
            return Status::Ok();
        }
        case ColumnType::kNumeric: {
            QVX_RETURN_IF_ERROR(NeedSize(d, 17));
            // A sign byte, then four little-endian 32-bit words, most significant first.
            // A magnitude beyond 96 bits or a scale beyond 28 is no Decimal of Access's (and
            // a VARIANT could not carry it): damage, not a value cut to fit.
            return StoreDecimal((p[0] & 0x80) != 0, info.precision, info.scale,
                                (static_cast<uint64_t>(format::U32(p + 1)) << 32) |
                                    format::U32(p + 5),
                                (static_cast<uint64_t>(format::U32(p + 9)) << 32) |
                                    format::U32(p + 13),
                                out);
        }
        case ColumnType::kExtDateTime: {
            // 19 digits of days, ':', 12 digits of seconds, 7 digits of 100 ns.
            QVX_RETURN_IF_ERROR(NeedSize(d, 39));
            ExtendedDateTime& v = Emplace<ExtendedDateTime>(out);
            int64_t frac = 0;
            QVX_RETURN_IF_ERROR(ParseDigits(d, 0, 19, &v.days));
            if (p[19] != ':')
                return Status::Damaged("An extended date/time value is malformed.");
            QVX_RETURN_IF_ERROR(ParseDigits(d, 20, 12, &v.seconds));
            QVX_RETURN_IF_ERROR(ParseDigits(d, 32, 7, &frac));
            v.hundredNanoseconds = static_cast<int32_t>(frac);
            return Status::Ok();
        }
        case ColumnType::kText:
        case ColumnType::kMemo:
            return DecodeText(ctx, info, d, out);
        case ColumnType::kBinary:
        case ColumnType::kOle:
        case ColumnType::kUnknown0D:
        case ColumnType::kUnknown11:
            break;
    }
    // Binary data, and the stored bytes of a type this reader does not know.
    Binary& b = Emplace<Binary>(out);
    b.bytes.assign(d.begin(), d.end());
    return Status::Ok();
}

// A long value's bytes from its pages into *scratch, and a calculated result out of its wrapper.
Status Unwrap(const ValueContext& ctx, const ColumnLayout& column, bool isLong,
              std::vector<uint8_t>* scratch, format::Bytes* data) {
    if (isLong) {
        QVX_RETURN_IF_ERROR(ReadLongValue(*ctx.file, *data, scratch));
        *data = format::Bytes(scratch->data(), scratch->size());
    }
    if (column.calculated) {
        if (data->size() < format::kCalcDataOffset)
            return Status::Damaged("A calculated value is cut short.");
        const uint32_t len = format::U32(data->data() + format::kCalcLengthOffset);
        if (len > data->size() - format::kCalcDataOffset)
            return Status::Damaged("A calculated value runs past its bytes.");
        *data = data->subspan(format::kCalcDataOffset, len);
    }
    return Status::Ok();
}

}  // namespace

Status DecodeStoredValue(const ValueContext& ctx, const ColumnInfo& info, format::Bytes d,
                         Value* out) {
    return Decode(ctx, info, d, out);
}

Status ReadColumnValue(const ValueContext& ctx, const ColumnInfo& info, const ColumnLayout& column,
                       const RowView& row, std::vector<uint8_t>* scratch, Value* out) {
    const bool present = row.Present(column);
    if (column.type == ColumnType::kBoolean && !column.calculated) {
        Put<bool>(out, present);
        return Status::Ok();
    }
    if (!present) {
        Put(out, std::monostate{});
        return Status::Ok();
    }
    format::Bytes data;
    QVX_RETURN_IF_ERROR(row.Data(column, &data));
    // Only long values and calculated results take a detour; a zero-length long value keeps no
    // reference at all (and no calculated wrapper).
    const bool isLong = column.type == ColumnType::kMemo || column.type == ColumnType::kOle;
    if ((isLong || column.calculated) && !(isLong && data.empty())) [[unlikely]] {
        QVX_RETURN_IF_ERROR(Unwrap(ctx, column, isLong, scratch, &data));
        if (column.calculated && column.type == ColumnType::kNumeric)
            return DecodeCalculatedDecimal(data, info, out);
        // A calculated result of a fixed type with no bytes is how Access stores its null.
        if (column.calculated && data.empty() && !isLong && column.type != ColumnType::kText) {
            Put(out, std::monostate{});
            return Status::Ok();
        }
    }
    return Decode(ctx, info, data, out);
}

Status ColumnHasValue(const ValueContext& ctx, const ColumnInfo& info, const ColumnLayout& column,
                      const RowView& row, std::vector<uint8_t>* scratch, Value* probe, bool* has) {
    const bool isLong = column.type == ColumnType::kMemo || column.type == ColumnType::kOle;
    if (!isLong || column.calculated) {
        QVX_RETURN_IF_ERROR(ReadColumnValue(ctx, info, column, row, scratch, probe));
        *has = !IsNull(*probe);
        return Status::Ok();
    }
    *has = false;
    if (!row.Present(column))
        return Status::Ok();
    format::Bytes data;
    QVX_RETURN_IF_ERROR(row.Data(column, &data));
    // A zero-length long value is the empty text or no bytes: a value all the same.
    if (!data.empty())
        QVX_RETURN_IF_ERROR(CheckLongValueReference(*ctx.file, data));
    *has = true;
    return Status::Ok();
}

}  // namespace qvx::jet
