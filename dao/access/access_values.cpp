#include "access/access_values.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qvx::dao::access {
namespace {

constexpr uint32_t kCompactPageLimit = 1u << 21;
constexpr uint32_t kCompactSlotLimit = 1u << 11;

// Builds the engine's value in place: the backend hands out millions of them.
struct IntoEngine {
    Value* out;
    void operator()(std::monostate) const { out->emplace<std::monostate>(); }
    void operator()(bool v) const { out->emplace<bool>(v); }
    void operator()(uint8_t v) const { out->emplace<uint8_t>(v); }
    void operator()(int16_t v) const { out->emplace<int16_t>(v); }
    void operator()(int32_t v) const { out->emplace<int32_t>(v); }
    void operator()(jet::BigInt v) const { out->emplace<BigInt>(BigInt{v.value}); }
    void operator()(jet::Currency v) const { out->emplace<Currency>(Currency{v.tenThousandths}); }
    void operator()(float v) const { out->emplace<float>(v); }
    void operator()(double v) const { out->emplace<double>(v); }
    void operator()(jet::Date v) const { out->emplace<Date>(Date{v.oaDate}); }
    // Text and bytes move: the reader's value is spent.
    void operator()(std::u16string& v) const { out->emplace<std::u16string>(std::move(v)); }
    void operator()(jet::Binary& v) const { out->emplace<Binary>(Binary{std::move(v.bytes)}); }
    void operator()(const jet::Guid& v) const { out->emplace<Guid>(Guid{v.bytes}); }
    void operator()(const jet::Decimal& v) const {
        out->emplace<Decimal>(Decimal{v.negative, v.precision, v.scale, v.high, v.low});
    }
    void operator()(const jet::ExtendedDateTime& v) const {
        out->emplace<ExtendedDateTime>(ExtendedDateTime{v.days, v.seconds, v.hundredNanoseconds});
    }
    void operator()(jet::ComplexKey v) const { out->emplace<ComplexKey>(ComplexKey{v.value}); }
};

}  // namespace

void AppendBookmark(const jet::Bookmark& bookmark, std::vector<uint8_t>* out) {
    auto put = [out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out->push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    if (bookmark.page < kCompactPageLimit && bookmark.row < kCompactSlotLimit) {
        put((bookmark.page << 11) | bookmark.row, 4);
        return;
    }
    put(bookmark.page, 4);
    put(bookmark.row, 2);
}

std::vector<uint8_t> EncodeBookmark(const jet::Bookmark& bookmark) {
    std::vector<uint8_t> out;
    out.reserve(6);
    AppendBookmark(bookmark, &out);
    return out;
}

bool DecodeBookmark(const std::vector<uint8_t>& bytes, jet::Bookmark* out) {
    auto u32 = [&](size_t at) {
        return uint32_t{bytes[at]} | (uint32_t{bytes[at + 1]} << 8) |
               (uint32_t{bytes[at + 2]} << 16) | (uint32_t{bytes[at + 3]} << 24);
    };
    if (bytes.size() == 4) {
        const uint32_t packed = u32(0);
        out->page = packed >> 11;
        out->row = static_cast<uint16_t>(packed & (kCompactSlotLimit - 1));
        return true;
    }
    if (bytes.size() == 6) {
        out->page = u32(0);
        out->row = static_cast<uint16_t>(bytes[4] | (bytes[5] << 8));
        // A row that fits the short form is only ever named by it.
        return out->page >= kCompactPageLimit || out->row >= kCompactSlotLimit;
    }
    return false;
}

void MoveToEngineValue(jet::Value&& value, Value* out) {
    std::visit(IntoEngine{out}, value);
}

namespace {

// The reader's and the engine's values list the same kinds in the same order.
static_assert(std::variant_size_v<jet::Value> == std::variant_size_v<Value>);

// A value of the kind *out holds already, written in place: no visit, nothing destroyed.
template <size_t kKind>
bool SameKind(jet::Value* value, Value* out) {
    if (value->index() != kKind || out->index() != kKind) {
        return false;
    }
    auto& from = *std::get_if<kKind>(value);
    auto& to = *std::get_if<kKind>(out);
    using Kind = std::decay_t<decltype(to)>;
    if constexpr (std::is_same_v<Kind, std::u16string>) {
        // A copy into room already there is cheaper than a swap; a longer text trades buffers.
        if (from.size() <= to.capacity()) {
            to.assign(from);
        } else {
            to.swap(from);
        }
    } else if constexpr (std::is_same_v<Kind, Currency>) {
        to.tenThousandths = from.tenThousandths;
    } else if constexpr (std::is_same_v<Kind, Date>) {
        to.oaDate = from.oaDate;
    } else {
        static_assert(std::is_arithmetic_v<Kind> && std::is_same_v<decltype(from), decltype(to)>);
        to = from;
    }
    return true;
}

template <size_t... kKinds>
bool AnySameKind(jet::Value* value, Value* out, std::index_sequence<kKinds...>) {
    return (SameKind<kKinds>(value, out) || ...);
}

}  // namespace

void ExchangeIntoEngineValue(jet::Value* value, Value* out) {
    // Boolean, Byte, Integer, Long, Currency, Single, Double, Date and text: most columns.
    if (AnySameKind(value, out, std::index_sequence<1, 2, 3, 4, 6, 7, 8, 9, 10>{})) {
        return;
    }
    if (auto* text = std::get_if<std::u16string>(value)) {
        if (auto* held = std::get_if<std::u16string>(out)) {
            held->swap(*text);
            return;
        }
    } else if (auto* binary = std::get_if<jet::Binary>(value)) {
        if (auto* held = std::get_if<Binary>(out)) {
            held->bytes.swap(binary->bytes);
            return;
        }
    }
    MoveToEngineValue(std::move(*value), out);
}

Value ToEngineValue(jet::Value&& value) {
    Value out;
    MoveToEngineValue(std::move(value), &out);
    return out;
}

}  // namespace qvx::dao::access
