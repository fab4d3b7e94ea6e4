#include "jet/format/rc4.h"

#include <algorithm>

namespace qvx::jet::format {

namespace {

std::span<const uint8_t> UsableKey(std::span<const uint8_t> key) {
    static const uint8_t kZero = 0;
    if (key.empty())
        return std::span<const uint8_t>(&kZero, 1);
    return key.first(std::min<size_t>(key.size(), 256));
}

}  // namespace

Rc4::Rc4(std::span<const uint8_t> key) : stream_(UsableKey(key)) {}

void Rc4::Rekey(std::span<const uint8_t> key) { stream_.Rekey(UsableKey(key)); }

void Rc4::Apply(std::span<uint8_t> data) { stream_.Apply(data); }

std::array<uint8_t, 4> Rc4Key32(uint32_t key) {
    return {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
            static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
}

void Rc4WithKey32(uint32_t key, std::span<uint8_t> data) {
    const auto k = Rc4Key32(key);
    Rc4 rc4(k);
    rc4.Apply(data);
}

}  // namespace qvx::jet::format
