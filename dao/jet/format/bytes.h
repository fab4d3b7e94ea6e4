// Little-endian reads from a bounded byte range. Every read is checked against
// the range: callers get false (or an empty view) instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qvx::jet::format {

using Bytes = std::span<const uint8_t>;

// True when [offset, offset + length) lies inside a range of `size` bytes,
// without overflow.
inline constexpr bool InRange(size_t size, size_t offset, size_t length) {
    return offset <= size && length <= size - offset;
}

inline uint8_t U8(const uint8_t* p) {
    return p[0];
}
inline uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t U24(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
}
inline uint32_t U32(const uint8_t* p) {
    return U24(p) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t U64(const uint8_t* p) {
    return static_cast<uint64_t>(U32(p)) | (static_cast<uint64_t>(U32(p + 4)) << 32);
}
inline double F64(const uint8_t* p) {
    uint64_t bits = U64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
inline float F32(const uint8_t* p) {
    uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A checked cursor-free reader over a span: Get* return false when out of range.
class ByteReader {
  public:
    explicit ByteReader(Bytes bytes) : bytes_(bytes) {}

    size_t size() const { return bytes_.size(); }
    bool Has(size_t offset, size_t length) const { return InRange(bytes_.size(), offset, length); }
    bool U8At(size_t offset, uint8_t* out) const {
        if (!Has(offset, 1))
            return false;
        *out = bytes_[offset];
        return true;
    }
    bool U16At(size_t offset, uint16_t* out) const {
        if (!Has(offset, 2))
            return false;
        *out = U16(bytes_.data() + offset);
        return true;
    }
    bool U32At(size_t offset, uint32_t* out) const {
        if (!Has(offset, 4))
            return false;
        *out = U32(bytes_.data() + offset);
        return true;
    }
    Bytes Sub(size_t offset, size_t length) const {
        if (!Has(offset, length))
            return {};
        return bytes_.subspan(offset, length);
    }
    const uint8_t* data() const { return bytes_.data(); }

  private:
    Bytes bytes_;
};

}  // namespace qvx::jet::format
