// RC4 stream cipher (the crypto library's), as the format uses it: the header mask of
// page 0, the page encoding of Jet 4 databases that Access encoded with their
// database key, and the RC4 CryptoAPI encryption of ACE files. Encoding and
// decoding are the same operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "jet/format/crypto.h"

namespace qvx::jet::format {

class Rc4 {
  public:
    // A key of 1 to 256 bytes (RC4 uses no more); an empty key is taken as one zero byte.
    explicit Rc4(std::span<const uint8_t> key);
    // No key yet (Apply zeroes until Rekey).
    Rc4() = default;
    // Starts over under `key`, in the same library context.
    void Rekey(std::span<const uint8_t> key);
    // XORs `data` in place with the next bytes of the key stream.
    void Apply(std::span<uint8_t> data);

  private:
    Rc4Stream stream_;
};

// The 4-byte key of a little-endian integer.
std::array<uint8_t, 4> Rc4Key32(uint32_t key);

// Applies RC4 under a 4-byte key given as a little-endian integer.
void Rc4WithKey32(uint32_t key, std::span<uint8_t> data);

}  // namespace qvx::jet::format
