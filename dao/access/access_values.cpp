#include "access/access_values.h"

#include <string>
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

std::vector<uint8_t> EncodeBookmark(const jet::Bookmark& bookmark) {
    if (bookmark.page < kCompactPageLimit && bookmark.row < kCompactSlotLimit) {
        const uint32_t packed = (bookmark.page << 11) | bookmark.row;
        return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
    }
    const uint32_t page = bookmark.page;
    return {static_cast<uint8_t>(page),         static_cast<uint8_t>(page >> 8),
            static_cast<uint8_t>(page >> 16),   static_cast<uint8_t>(page >> 24),
            static_cast<uint8_t>(bookmark.row), static_cast<uint8_t>(bookmark.row >> 8)};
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

Value ToEngineValue(jet::Value&& value) {
    Value out;
    MoveToEngineValue(std::move(value), &out);
    return out;
}

}  // namespace qvx::dao::access
