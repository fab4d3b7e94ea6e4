// The cryptographic primitives the format's encryption schemes are built from,
// over nettle: hashes, AES with the chaining modes the schemes name, base64 and
// a comparison that takes the same time whatever the bytes. Nothing here is a
// cipher of ours. Keys and the states built from them live in SecretBytes,
// which zeroes its bytes when it lets them go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::jet::format {

// Zeroes `bytes` in a way the compiler cannot leave out.
void Wipe(std::span<uint8_t> bytes);

// A byte buffer for keys, passwords and cipher states: zeroed when destroyed,
// resized or assigned over. Move-only, so a secret has one owner.
class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(size_t size) : bytes_(size, 0) {}
    explicit SecretBytes(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { Clear(); }

    void Clear();
    // Cuts or pads (with `pad`) to `size` bytes; bytes cut off are zeroed first.
    void Resize(size_t size, uint8_t pad = 0);
    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::span<uint8_t> span() { return bytes_; }
    std::span<const uint8_t> span() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
};

enum class HashAlgorithm { kSha1, kSha256, kSha384, kSha512, kMd5 };

size_t HashSize(HashAlgorithm algorithm);

// One hash computed piece by piece; Final gives the digest and starts the next hash.
class Hasher {
  public:
    explicit Hasher(HashAlgorithm algorithm);
    size_t size() const;
    void Update(std::span<const uint8_t> bytes);
    // Writes the digest to `out` (at least size() bytes) and starts over.
    void Final(std::span<uint8_t> out);

  private:
    const void* hash_;  // nettle's description of the algorithm
    SecretBytes context_;
};

// The hash of the parts one after another.
SecretBytes HashOf(HashAlgorithm algorithm, std::initializer_list<std::span<const uint8_t>> parts);

enum class Chaining { kEcb, kCbc, kCfb8 };

// AES under one key (16, 24 or 32 bytes). Data lengths are whole 16-byte blocks
// for ECB and CBC, any length for CFB8. `iv` is 16 bytes (unused for ECB).
class Aes {
  public:
    static bool IsKeySize(size_t bytes) { return bytes == 16 || bytes == 24 || bytes == 32; }
    static constexpr size_t kBlockSize = 16;

    explicit Aes(std::span<const uint8_t> key);
    void Decrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const;
    void Encrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const;

  private:
    const void* cipher_;     // nettle's description of AES of this key size
    SecretBytes encryptKey_;  // nettle contexts: the key schedules
    SecretBytes decryptKey_;
};

// Whether `a` and `b` hold the same bytes, in a time that depends only on their lengths.
bool EqualSecret(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Standard base64 (RFC 4648, padding required as the format writes it); nullopt
// for anything else.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);
std::string Base64Encode(std::span<const uint8_t> bytes);

}  // namespace qvx::jet::format
