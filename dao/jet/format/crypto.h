// The cryptographic primitives the format's encryption schemes are built from:
// hashes, AES with the chaining modes the schemes name, RC4, base64 and a
// comparison that takes the same time whatever the bytes. Nothing here is a
// cipher of ours: CMake picks the library, OpenSSL's libcrypto on Linux
// (crypto_openssl.cpp: a library context of our own, with the legacy provider
// for RC4), libgcrypt on Windows (crypto_gcrypt.cpp). Keys live in SecretBytes,
// which zeroes its bytes when it lets them go; both libraries wipe their own key
// schedules when they are freed. Thread-safe: the library is set up once, every
// call has its own context.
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

// Whether every algorithm here could be loaded (with OpenSSL, RC4 needs its legacy provider). When
// not, ciphers and hashes give zeros: callers check this first and refuse with an error.
bool CryptoAvailable();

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
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    size_t size() const;
    void Update(std::span<const uint8_t> bytes);
    // Writes the digest to `out` (at least size() bytes) and starts over.
    void Final(std::span<uint8_t> out);

  private:
    const void* hash_;  // the library's hash (OpenSSL's EVP_MD; unused with libgcrypt)
    void* context_;     // its hashing context, owned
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
    void Run(Chaining chaining, bool encrypt, std::span<const uint8_t> iv,
             std::span<uint8_t> data) const;
    SecretBytes key_;
};

// AES under one key, for one chaining and direction, with its key schedule kept from call to
// call: a page cipher whose key does not change sets it up once. Each Run starts the chaining
// over at `iv` (16 bytes; unused for ECB); lengths as for Aes. A key of another size than
// Aes takes gives no cipher: Run zeroes the data. Not thread-safe: its owner guards it.
class AesContext {
  public:
    AesContext(std::span<const uint8_t> key, Chaining chaining, bool encrypt);
    ~AesContext();
    AesContext(const AesContext&) = delete;
    AesContext& operator=(const AesContext&) = delete;
    void Run(std::span<const uint8_t> iv, std::span<uint8_t> data);

  private:
    // The library's part: `part` in place from the chaining value `chain`; false on a failure.
    bool Cipher(const uint8_t* chain, std::span<uint8_t> part);
    void* context_;  // the library's cipher context, owned; it holds the key schedule
    Chaining chaining_;
    bool encrypt_;
    bool ok_ = false;
};

// An RC4 key stream. A key of 1 to 256 bytes. Rekey starts the stream over under another
// key in the same library context, so a reader of many pages (each under its own key) sets
// the context up once instead of once a page.
class Rc4Stream {
  public:
    // No key yet: Apply zeroes the data until Rekey.
    Rc4Stream();
    explicit Rc4Stream(std::span<const uint8_t> key);
    ~Rc4Stream();
    Rc4Stream(const Rc4Stream&) = delete;
    Rc4Stream& operator=(const Rc4Stream&) = delete;
    void Rekey(std::span<const uint8_t> key);
    // XORs `data` in place with the next bytes of the key stream.
    void Apply(std::span<uint8_t> data);

  private:
    void* context_;  // the library's cipher context, owned
    size_t keyLength_ = 0;  // the key length the context is set to; 0: none yet
    bool ok_ = false;
};

// Whether `a` and `b` hold the same bytes, in a time that depends only on their lengths.
bool EqualSecret(std::span<const uint8_t> a, std::span<const uint8_t> b);

// Standard base64 (RFC 4648, padding required as the format writes it); nullopt
// for anything else.
std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text);
std::string Base64Encode(std::span<const uint8_t> bytes);

}  // namespace qvx::jet::format
