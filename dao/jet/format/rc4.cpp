#include "jet/format/rc4.h"

#include <nettle/arcfour.h>

#include <algorithm>

namespace qvx::jet::format {

Rc4::Rc4(std::span<const uint8_t> key) : state_(sizeof(arcfour_ctx)) {
    const uint8_t zero = 0;
    if (key.empty())
        key = std::span<const uint8_t>(&zero, 1);
    arcfour_set_key(reinterpret_cast<arcfour_ctx*>(state_.data()),
                    std::min<size_t>(key.size(), ARCFOUR_MAX_KEY_SIZE), key.data());
}

void Rc4::Apply(std::span<uint8_t> data) {
    arcfour_crypt(reinterpret_cast<arcfour_ctx*>(state_.data()), data.size(), data.data(),
                  data.data());
}

void Rc4WithKey32(uint32_t key, std::span<uint8_t> data) {
    const uint8_t k[4] = {static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                          static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)};
    Rc4 rc4(k);
    rc4.Apply(data);
}

}  // namespace qvx::jet::format
