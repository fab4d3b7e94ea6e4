// The Office encryption of ACE files with a database password: the descriptor
// page 0 keeps after the header (RC4 CryptoAPI, the standard AES scheme, or the
// agile scheme with its XML descriptor), the keys a password derives from it,
// and the per-page ciphers. Every page but page 0 is encrypted on its own, under
// a block number of the database key XOR the page number, so a page is decrypted
// as it is read and nothing else needs to be.
//
// Parsing checks every length and value it takes from the file; what cannot be
// parsed is damage, what is well formed but names an algorithm or scheme we do
// not implement is "unsupported". Derived keys and password bytes live in
// SecretBytes and are wiped when the cipher (or the step that made them) ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format/crypto.h"
#include "jet/format/format.h"

namespace qvx::jet::format {

// Schemes cap the password at this many UTF-16 units.
inline constexpr size_t kMaxOfficePasswordLength = 255;
// The agile scheme's own limit on its spin count.
inline constexpr uint32_t kMaxSpinCount = 10'000'000;
// The standard scheme's fixed count of hash rounds.
inline constexpr uint32_t kStandardSpinCount = 50'000;

enum class OfficeScheme { kRc4CryptoApi, kStandard, kAgile };

const char* OfficeSchemeName(OfficeScheme scheme);

// Cipher and key-derivation parameters of one agile key (keyData or the password's).
struct AgileKeyParams {
    HashAlgorithm hash = HashAlgorithm::kSha512;
    uint32_t keyBits = 256;
    uint32_t blockSize = 16;
    Chaining chaining = Chaining::kCbc;
    std::vector<uint8_t> salt;
};

// What the descriptor says; it holds no secret (everything here is in the file).
struct OfficeEncryption {
    OfficeScheme scheme = OfficeScheme::kAgile;
    uint16_t versionMajor = 0;
    uint16_t versionMinor = 0;
    // RC4 CryptoAPI and standard: key size, salt and the encrypted verifier.
    uint32_t keyBits = 0;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> encryptedVerifier;
    std::vector<uint8_t> encryptedVerifierHash;
    uint32_t verifierHashSize = 0;
    // Agile.
    AgileKeyParams keyData;
    AgileKeyParams passwordKey;
    uint32_t spinCount = 0;
    std::vector<uint8_t> encryptedVerifierHashInput;
    std::vector<uint8_t> encryptedVerifierHashValue;
    std::vector<uint8_t> encryptedKeyValue;
    // The dataIntegrity element; empty when the descriptor has none.
    std::vector<uint8_t> encryptedHmacKey;
    std::vector<uint8_t> encryptedHmacValue;
};

enum class CryptStatus { kOk, kDamaged, kUnsupported, kWrongPassword };

struct CryptResult {
    CryptStatus status = CryptStatus::kOk;
    std::string detail;  // for damage and unsupported schemes: what, in our words; no secret
    bool ok() const { return status == CryptStatus::kOk; }
};

// Reads the descriptor of a raw page 0 image (the descriptor lies outside the masked area).
CryptResult ReadOfficeEncryption(std::span<const uint8_t> page0, OfficeEncryption* out);

// Decrypts and encrypts the pages of one database (page numbers above 0) in place.
// Thread-safe: a cipher that keeps library contexts from page to page guards them.
class PageCipher {
  public:
    virtual ~PageCipher() = default;
    virtual void Decrypt(uint32_t page, std::span<uint8_t> bytes) const = 0;
    virtual void Encrypt(uint32_t page, std::span<uint8_t> bytes) const = 0;
};

// Derives the keys from `password` (UTF-16, as the connect string gave it), checks it
// against the descriptor's verifier and gives the page cipher. `databaseKey` is the
// header's key. A spin count above `maxSpinCount` is refused as unsupported, so a caller
// can bound the work a file asks for.
CryptResult OpenOfficeCipher(const OfficeEncryption& encryption, std::u16string_view password,
                             uint32_t databaseKey, uint32_t maxSpinCount,
                             std::unique_ptr<PageCipher>* out);

// What a writer of encrypted files chooses. Salts and keys come from `random`.
struct OfficeEncryptionParams {
    OfficeScheme scheme = OfficeScheme::kAgile;
    // RC4 CryptoAPI: 40 to 128 bits; standard: 128, 192 or 256; agile: both keys' size.
    uint32_t keyBits = 256;
    // Agile only.
    HashAlgorithm hash = HashAlgorithm::kSha512;
    uint32_t spinCount = 100'000;
    Chaining chaining = Chaining::kCbc;
    bool dataIntegrity = true;
};

using RandomFill = std::function<void(std::span<uint8_t>)>;

// The descriptor bytes for `params` and `password` (to be stored at kEncryptionInfoOffsetAce
// after their 16-bit length) and the cipher for the pages. Unsupported for parameters the
// scheme cannot take, or a password over kMaxOfficePasswordLength.
CryptResult BuildOfficeEncryption(const OfficeEncryptionParams& params,
                                  std::u16string_view password, uint32_t databaseKey,
                                  const RandomFill& random, std::vector<uint8_t>* descriptor,
                                  std::unique_ptr<PageCipher>* cipher);

}  // namespace qvx::jet::format
