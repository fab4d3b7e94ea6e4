#include "access/access_values.h"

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

}  // namespace qvx::dao::access
