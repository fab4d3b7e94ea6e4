#include "jet/index_key.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "jet/text.h"

namespace qvx::jet {

namespace {

using format::ColumnType;
using Bytes = std::vector<uint8_t>;

Status Mismatch() {
    return Status::Error(kErrTypeMismatchInKey,
                         "A key value does not match the type of its index column.");
}

void Invert(Bytes* b, size_t from) {
    for (size_t i = from; i < b->size(); ++i) (*b)[i] = static_cast<uint8_t>(~(*b)[i]);
}

void PutBigEndian(uint64_t v, size_t bytes, Bytes* out) {
    for (size_t i = bytes; i-- > 0;) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A key value as a number: exactly, as an integer, when it is one.
struct Number {
    long double value = 0;
    std::optional<int64_t> integer;
};

bool AsNumber(const Value& v, Number* out) {
    struct Visit {
        Number* n;
        bool Int(int64_t i) {
            n->value = static_cast<long double>(i);
            n->integer = i;
            return true;
        }
        bool Real(long double x) {
            n->value = x;
            if (std::isfinite(x) && x == std::floor(x) && x >= -9223372036854775808.0L &&
                x < 9223372036854775808.0L)
                n->integer = static_cast<int64_t>(x);
            return !std::isnan(x);
        }
        bool operator()(std::monostate) { return false; }
        bool operator()(bool b) { return Int(b ? -1 : 0); }
        bool operator()(uint8_t b) { return Int(b); }
        bool operator()(int16_t i) { return Int(i); }
        bool operator()(int32_t i) { return Int(i); }
        bool operator()(const BigInt& i) { return Int(i.value); }
        bool operator()(const Currency& c) {
            if (c.tenThousandths % 10000 == 0)
                return Int(c.tenThousandths / 10000);
            return Real(static_cast<long double>(c.tenThousandths) / 10000);
        }
        bool operator()(float f) { return Real(f); }
        bool operator()(double d) { return Real(d); }
        bool operator()(const Date& d) { return Real(d.oaDate); }
        bool operator()(const Decimal& d) {
            long double m = static_cast<long double>(d.high) * 18446744073709551616.0L +
                            static_cast<long double>(d.low);
            for (int i = 0; i < d.scale; ++i) m /= 10;
            return Real(d.negative ? -m : m);
        }
        bool operator()(const ComplexKey& k) { return Int(k.value); }
        bool operator()(const std::u16string&) { return false; }
        bool operator()(const Binary&) { return false; }
        bool operator()(const Guid&) { return false; }
        bool operator()(const ExtendedDateTime&) { return false; }
    };
    *out = Number{};
    return std::visit(Visit{out}, v);
}

class Encoder {
  public:
    explicit Encoder(EncodedKey* out) : out_(out) {}

    // Each returns false once the key's position is settled (a value between stored ones, or
    // a partial column): later columns do not matter then.
    Status Column(const KeyColumn& c, const Value& v, size_t index, bool* goOn);

  private:
    void Integer(const KeyColumn& c, int64_t v, size_t bytes, bool sign);
    Status Integral(const KeyColumn& c, const Value& v, int64_t lo, int64_t hi, size_t bytes,
                    bool sign, bool* goOn);
    Status Currency(const KeyColumn& c, const Value& v, bool* goOn);
    template <typename F>
    Status Floating(const KeyColumn& c, const Value& v, bool* goOn);
    void PutFloating(const KeyColumn& c, uint64_t bits, size_t bytes);
    void Groups(const KeyColumn& c, const uint8_t* data, size_t size);
    bool Text(const KeyColumn& c, const std::u16string& s);

    EncodedKey* out_;
};

void Encoder::Integer(const KeyColumn& c, int64_t v, size_t bytes, bool sign) {
    const size_t at = out_->bytes.size();
    out_->bytes.push_back(format::kKeyAscendingValue);
    PutBigEndian(static_cast<uint64_t>(v), bytes, &out_->bytes);
    if (sign)
        out_->bytes[at + 1] ^= 0x80;
    if (!c.ascending)
        Invert(&out_->bytes, at);
}

Status Encoder::Integral(const KeyColumn& c, const Value& v, int64_t lo, int64_t hi, size_t bytes,
                         bool sign, bool* goOn) {
    Number n;
    if (!AsNumber(v, &n))
        return Mismatch();
    if (n.integer && *n.integer >= lo && *n.integer <= hi) {
        Integer(c, *n.integer, bytes, sign);
        return Status::Ok();
    }
    // The value just before the key in the index's order, if any.
    std::optional<int64_t> before;
    if (c.ascending) {
        const long double f = std::floor(n.value);
        if (f >= static_cast<long double>(lo))
            before = f > static_cast<long double>(hi) ? hi : static_cast<int64_t>(f);
    } else {
        const long double f = std::ceil(n.value);
        if (f <= static_cast<long double>(hi))
            before = f < static_cast<long double>(lo) ? lo : static_cast<int64_t>(f);
    }
    if (before) {
        Integer(c, *before, bytes, sign);
        out_->kind = EncodedKey::Kind::kAfter;
    } else {
        Integer(c, c.ascending ? lo : hi, bytes, sign);
        out_->kind = EncodedKey::Kind::kBefore;
    }
    *goOn = false;
    return Status::Ok();
}

Status Encoder::Currency(const KeyColumn& c, const Value& v, bool* goOn) {
    if (const auto* cy = std::get_if<qvx::Currency>(&v)) {
        Integer(c, cy->tenThousandths, 8, true);
        return Status::Ok();
    }
    Number n;
    if (!AsNumber(v, &n))
        return Mismatch();
    // In ten-thousandths, where the column's values are integers.
    return Integral(c, Value(static_cast<double>(n.value * 10000)), INT64_MIN, INT64_MAX, 8, true,
                    goOn);
}

void Encoder::PutFloating(const KeyColumn& c, uint64_t bits, size_t bytes) {
    const size_t at = out_->bytes.size();
    out_->bytes.push_back(format::kKeyAscendingValue);
    PutBigEndian(bits, bytes, &out_->bytes);
    // Positive numbers: the sign bit set; negative ones: every bit inverted.
    if ((out_->bytes[at + 1] & 0x80) == 0)
        out_->bytes[at + 1] ^= 0x80;
    else
        Invert(&out_->bytes, at + 1);
    if (!c.ascending)
        Invert(&out_->bytes, at);
}

template <typename F>
Status Encoder::Floating(const KeyColumn& c, const Value& v, bool* goOn) {
    Number n;
    if (!AsNumber(v, &n))
        return Mismatch();
    F f = static_cast<F>(n.value);
    auto put = [&](F x) {
        if constexpr (sizeof(F) == 4) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            PutFloating(c, bits, 4);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &x, 8);
            PutFloating(c, bits, 8);
        }
    };
    if (static_cast<long double>(f) == n.value) {
        put(f);
        return Status::Ok();
    }
    // Between two values of the column's type: right after the one before it in index order.
    const long double x = n.value;
    const F below = static_cast<long double>(f) < x ? f : std::nextafter(f, -INFINITY);
    const F above = static_cast<long double>(f) > x ? f : std::nextafter(f, INFINITY);
    put(c.ascending ? below : above);
    out_->kind = EncodedKey::Kind::kAfter;
    *goOn = false;
    return Status::Ok();
}

void Encoder::Groups(const KeyColumn& c, const uint8_t* data, size_t size) {
    const size_t at = out_->bytes.size();
    out_->bytes.push_back(format::kKeyAscendingValue);
    for (size_t pos = 0; pos < size; pos += format::kKeyGroupSize) {
        const size_t n = std::min(format::kKeyGroupSize, size - pos);
        const size_t group = out_->bytes.size();
        out_->bytes.insert(out_->bytes.end(), data + pos, data + pos + n);
        out_->bytes.resize(group + format::kKeyGroupSize, 0);
        const bool more = pos + n < size;
        out_->bytes.push_back(more ? format::kKeyGroupContinues : static_cast<uint8_t>(n));
        // Descending: a group's bytes inverted, the mark of a group that continues kept.
        if (!c.ascending) {
            for (size_t i = group; i < group + format::kKeyGroupSize + (more ? 0 : 1); ++i)
                out_->bytes[i] = static_cast<uint8_t>(~out_->bytes[i]);
        }
    }
    if (!c.ascending)
        out_->bytes[at] = format::kKeyDescendingValue;
}

// Outside the codes of every table: a character our tables lack sorts after all known ones.
constexpr uint8_t kUncodedMark = 0xFF;

// Whether `cc` gives its character a place in keys of `order` (Jet 3 keys take only simple codes).
bool Coded(TextOrder order, const CharCode& cc) {
    if (order == TextOrder::kJet3General)
        return cc.kind == CharCode::kSimple || cc.kind == CharCode::kIgnored;
    return cc.kind != CharCode::kNone;
}

// Appends a text's sort codes: every character's code and, with `tail`, the end mark, the
// accent codes and the unprintable marks (Jet 3 keys have none). A character not in our tables
// stops the codes (false) unless `uncoded`, which puts it by code point after every known one.
bool AppendTextCodes(TextOrder order, std::u16string_view s, bool uncoded, bool tail, Bytes* body) {
    const CharCode* codes = TextCodes(order);
    const bool jet3 = order == TextOrder::kJet3General;
    Bytes extra;            // accent codes, a placeholder for each character without one
    size_t extraChars = 0;  // characters the accent codes account for
    bool haveExtra = false;
    Bytes unprintable;
    size_t offset = 0;  // characters with a sort code so far
    for (size_t i = 0; i < s.size(); ++i) {
        const char16_t ch = s[i];
        const CharCode* cc = ch < 256 ? &codes[ch] : nullptr;
        if (cc == nullptr || !Coded(order, *cc)) {
            if (!uncoded)
                return false;
            char32_t point = ch;
            if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
                s[i + 1] < 0xE000) {
                point = 0x10000 + ((static_cast<char32_t>(ch) - 0xD800) << 10) +
                        (static_cast<char32_t>(s[i + 1]) - 0xDC00);
                ++i;
            }
            uint8_t primary[kMaxPrimaryTextCodes];
            body->insert(body->end(), primary, primary + PrimaryTextCodes(order, point, primary));
            ++offset;
            continue;
        }
        const size_t at = offset;
        body->insert(body->end(), cc->code, cc->code + cc->count);
        if (cc->count > 0)
            ++offset;
        if (cc->kind == CharCode::kInternational) {
            haveExtra = true;
            extra.resize(extra.size() + (at - extraChars), format::kKeyTextExtraPlaceholder);
            extra.push_back(cc->extra);
            extraChars = at + 1;
        } else if (cc->kind == CharCode::kUnprintable) {
            const size_t position = haveExtra ? extra.size() + (at - extraChars) : at;
            const uint32_t mark = (format::kKeyUnprintableBase +
                                   format::kKeyUnprintableStep * static_cast<uint32_t>(position)) |
                                  format::kKeyUnprintableFlag;
            PutBigEndian(mark, 2, &unprintable);
            unprintable.push_back(format::kKeyUnprintableMidfix);
            unprintable.push_back(cc->extra);
        }
    }
    if (!tail || jet3)
        return true;
    body->push_back(format::kKeyTextEnd);
    // Placeholders at the end say nothing.
    while (!extra.empty() && extra.back() <= format::kKeyTextExtraPlaceholder) extra.pop_back();
    body->insert(body->end(), extra.begin(), extra.end());
    if (!unprintable.empty()) {
        body->insert(body->end(), {format::kKeyTextEnd, format::kKeyTextEnd, format::kKeyTextEnd});
        body->insert(body->end(), unprintable.begin(), unprintable.end());
    }
    return true;
}

// Text as sort codes then the final mark. False when a character is not in our tables, or the
// text is longer than keys hold: the key then ends with the codes of the characters before it
// (of those it holds).
bool Encoder::Text(const KeyColumn& c, const std::u16string& whole) {
    const std::u16string_view s = std::u16string_view(whole).substr(0, format::kKeyTextMaxChars);
    // Keys hold only the first characters of a longer text: rows that share them are told
    // apart by their values.
    const bool wholeHeld = whole.size() == s.size();
    Bytes body{format::kKeyAscendingValue};
    if (!AppendTextCodes(c.order, s, false, wholeHeld, &body) || !wholeHeld) {
        if (!c.ascending)
            Invert(&body, 0);
        out_->bytes.insert(out_->bytes.end(), body.begin(), body.end());
        return false;
    }
    if (c.order != TextOrder::kJet3General && !c.ascending) {
        body.push_back(format::kKeyTextFinal);
        Invert(&body, 0);
    }
    body.push_back(format::kKeyTextFinal);
    if (c.order == TextOrder::kJet3General && !c.ascending)
        Invert(&body, 0);
    out_->bytes.insert(out_->bytes.end(), body.begin(), body.end());
    return true;
}

Status Encoder::Column(const KeyColumn& c, const Value& v, size_t index, bool* goOn) {
    *goOn = true;
    if (std::holds_alternative<std::monostate>(v)) {
        out_->bytes.push_back(c.ascending ? format::kKeyAscendingNull : format::kKeyDescendingNull);
        return Status::Ok();
    }
    switch (c.type) {
        case ColumnType::kByte:
            return Integral(c, v, 0, 255, 1, false, goOn);
        case ColumnType::kInteger:
            return Integral(c, v, INT16_MIN, INT16_MAX, 2, true, goOn);
        case ColumnType::kLong:
        case ColumnType::kComplex:
            return Integral(c, v, INT32_MIN, INT32_MAX, 4, true, goOn);
        case ColumnType::kBigInt:
            return Integral(c, v, INT64_MIN, INT64_MAX, 8, true, goOn);
        case ColumnType::kCurrency:
            return Currency(c, v, goOn);
        case ColumnType::kSingle:
            return Floating<float>(c, v, goOn);
        case ColumnType::kDouble:
        case ColumnType::kDateTime:
            return Floating<double>(c, v, goOn);
        case ColumnType::kBoolean: {
            Number n;
            if (!AsNumber(v, &n))
                return Mismatch();
            const bool truth = n.value != 0;
            const size_t at = out_->bytes.size();
            out_->bytes.push_back(format::kKeyAscendingValue);
            out_->bytes.push_back(truth ? format::kKeyBooleanTrue : format::kKeyBooleanFalse);
            if (!c.ascending)
                Invert(&out_->bytes, at);
            return Status::Ok();
        }
        case ColumnType::kText:
        case ColumnType::kMemo: {
            const auto* s = std::get_if<std::u16string>(&v);
            if (s == nullptr)
                return Mismatch();
            if (!Text(c, *s)) {
                out_->kind = EncodedKey::Kind::kPartial;
                out_->partialColumn = index;
                *goOn = false;
            }
            return Status::Ok();
        }
        case ColumnType::kBinary: {
            const auto* b = std::get_if<Binary>(&v);
            if (b == nullptr)
                return Mismatch();
            Groups(c, b->bytes.data(), b->bytes.size());
            return Status::Ok();
        }
        case ColumnType::kGuid: {
            const uint8_t* stored = nullptr;
            if (const auto* g = std::get_if<Guid>(&v))
                stored = g->bytes.data();
            else if (const auto* b = std::get_if<Binary>(&v); b && b->bytes.size() == 16)
                stored = b->bytes.data();
            if (stored == nullptr)
                return Mismatch();
            // Keys hold a GUID as it is written out: its first three parts big-endian.
            uint8_t g[16];
            std::memcpy(g, stored, 16);
            std::swap(g[0], g[3]);
            std::swap(g[1], g[2]);
            std::swap(g[4], g[5]);
            std::swap(g[6], g[7]);
            Groups(c, g, 16);
            return Status::Ok();
        }
        default:
            // A type whose key bytes this reader does not make: compared by value.
            out_->kind = EncodedKey::Kind::kPartial;
            out_->partialColumn = index;
            *goOn = false;
            return Status::Ok();
    }
}

int Sign(long double a, long double b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::vector<KeyColumn> KeyColumnsOf(const TableSchema& schema, const IndexInfo& index, bool jet3,
                                    uint16_t databaseSortOrder) {
    std::vector<KeyColumn> out;
    for (const IndexColumnInfo& ic : index.columns) {
        const ColumnInfo& col = schema.columns[ic.column];
        KeyColumn k;
        k.type = static_cast<ColumnType>(col.jetType);
        k.ascending = ic.ascending;
        const uint16_t sortOrder = col.sortOrder != 0 ? col.sortOrder : databaseSortOrder;
        if (sortOrder == format::kSortOrderGeneral || sortOrder == 0) {
            if (jet3)
                k.order = TextOrder::kJet3General;
            else
                k.order =
                    col.sortOrderVersion == 0 ? TextOrder::kJet4General : TextOrder::kAceGeneral;
        }
        out.push_back(k);
    }
    return out;
}

Status EncodeKey(const std::vector<KeyColumn>& columns, const std::vector<Value>& key,
                 EncodedKey* out) {
    // Reused by callers that seek again and again: its bytes keep their room.
    out->kind = EncodedKey::Kind::kExact;
    out->bytes.clear();
    out->bytes.reserve(32);
    out->partialColumn = 0;
    if (key.size() > columns.size())
        return Status::Error(kErrInvalidArgument,
                             "The key has more values than the index has columns.");
    Encoder e(out);
    for (size_t i = 0; i < key.size(); ++i) {
        bool goOn = true;
        QVX_RETURN_IF_ERROR(e.Column(columns[i], key[i], i, &goOn));
        if (!goOn)
            break;
    }
    return Status::Ok();
}

size_t PrimaryTextCodes(TextOrder order, char32_t c, uint8_t* out) {
    const CharCode* cc = c < 256 ? &TextCodes(order)[c] : nullptr;
    if (cc != nullptr && Coded(order, *cc)) {
        std::memcpy(out, cc->code, cc->count);
        return cc->count;
    }
    out[0] = kUncodedMark;
    for (size_t i = 0; i < 3; ++i) out[1 + i] = static_cast<uint8_t>(c >> (8 * (2 - i)));
    return 4;
}

const PrimaryTextCodeTable& PrimaryTextCodesOf(TextOrder order) {
    auto build = [](TextOrder o) {
        PrimaryTextCodeTable t{};
        for (char32_t c = 0; c < 256; ++c)
            t.count[c] = static_cast<uint8_t>(PrimaryTextCodes(o, c, t.codes[c]));
        return t;
    };
    // In the order of TextOrder.
    static const PrimaryTextCodeTable tables[] = {
        build(TextOrder::kJet3General), build(TextOrder::kJet4General),
        build(TextOrder::kAceGeneral), build(TextOrder::kOther)};
    return tables[static_cast<size_t>(order)];
}

void AppendTextSortKey(TextOrder order, std::u16string_view text, std::vector<uint8_t>* out) {
    out->push_back(format::kKeyAscendingValue);
    AppendTextCodes(order, text, true, true, out);
    out->push_back(format::kKeyTextFinal);
}

bool PrefixSuccessor(std::vector<uint8_t> prefix, std::vector<uint8_t>* out) {
    while (!prefix.empty() && prefix.back() == 0xFF) prefix.pop_back();
    if (prefix.empty())
        return false;
    ++prefix.back();
    *out = std::move(prefix);
    return true;
}

int CompareKeyValues(const Value& stored, const Value& key) {
    const bool nullA = std::holds_alternative<std::monostate>(stored);
    const bool nullB = std::holds_alternative<std::monostate>(key);
    if (nullA || nullB)
        return (nullA ? 0 : 1) - (nullB ? 0 : 1);
    const auto* ta = std::get_if<std::u16string>(&stored);
    const auto* tb = std::get_if<std::u16string>(&key);
    if (ta && tb) {
        const size_t n = std::min(ta->size(), tb->size());
        for (size_t i = 0; i < n; ++i) {
            const char16_t a = FoldCase((*ta)[i]), b = FoldCase((*tb)[i]);
            if (a != b)
                return a < b ? -1 : 1;
        }
        return ta->size() < tb->size() ? -1 : (ta->size() > tb->size() ? 1 : 0);
    }
    Number a, b;
    if (AsNumber(stored, &a) && AsNumber(key, &b)) {
        if (a.integer && b.integer)
            return *a.integer < *b.integer ? -1 : (*a.integer > *b.integer ? 1 : 0);
        return Sign(a.value, b.value);
    }
    auto bytesOf = [](const Value& v, std::vector<uint8_t>* out) {
        if (const auto* bin = std::get_if<Binary>(&v)) {
            *out = bin->bytes;
            return true;
        }
        if (const auto* g = std::get_if<Guid>(&v)) {
            out->assign(g->bytes.begin(), g->bytes.end());
            return true;
        }
        return false;
    };
    std::vector<uint8_t> ba, bb;
    if (bytesOf(stored, &ba) && bytesOf(key, &bb))
        return CompareBytes(ba, bb);
    // Values of kinds that do not compare: order by kind, so the walk still ends.
    return stored.index() < key.index() ? -1 : (stored.index() > key.index() ? 1 : 0);
}

}  // namespace qvx::jet
