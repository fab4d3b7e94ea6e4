// SHA-256 (FIPS 180-4), for the salted password hashes of the workgroup file. Our own small
// implementation: the machines have no crypto library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvx::dao {

class Sha256 {
  public:
    Sha256();
    void Update(const void* data, size_t size);
    void Update(std::string_view text) { Update(text.data(), text.size()); }
    std::array<uint8_t, 32> Finish();

    // The lower-case hex digest of `text`.
    static std::string HexDigest(std::string_view text);

  private:
    void Block(const uint8_t* block);

    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes hashed so far
};

}  // namespace qvx::dao
