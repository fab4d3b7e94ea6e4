// RC4 stream cipher, as the format uses it: the header mask of page 0 and the
// page encoding of Jet 4 databases that Access encoded with their database key.
// Encoding and decoding are the same operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qvx::jet::format {

class Rc4 {
  public:
    explicit Rc4(std::span<const uint8_t> key);
    // XORs `data` in place with the next bytes of the key stream.
    void Apply(std::span<uint8_t> data);

  private:
    uint8_t s_[256];
    uint8_t i_ = 0;
    uint8_t j_ = 0;
};

// Applies RC4 under a 4-byte key given as a little-endian integer.
void Rc4WithKey32(uint32_t key, std::span<uint8_t> data);

}  // namespace qvx::jet::format
