#include "access/access_values.h"

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qvx::dao::access {
namespace {

constexpr uint32_t kCompactPageLimit = 1u << 21;
constexpr uint32_t kCompactSlotLimit = 1u << 11;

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

void MoveToEngineValue(jet::Value&& value, Value* out) { *out = std::move(value); }

namespace {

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
    } else {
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
    if (auto* binary = std::get_if<Binary>(value)) {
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
