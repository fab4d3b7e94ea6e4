#include "jet/format/office_encryption.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "jet/format/bytes.h"
#include "jet/format/rc4.h"

namespace qvx::jet::format {

namespace {

// EncryptionHeader flags and algorithm identifiers of the CryptoAPI family.
constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagDocProps = 0x08;
constexpr uint32_t kFlagAes = 0x20;
constexpr uint32_t kAlgRc4 = 0x6801;
constexpr uint32_t kAlgAes128 = 0x660E;
constexpr uint32_t kAlgAes192 = 0x660F;
constexpr uint32_t kAlgAes256 = 0x6610;
constexpr uint32_t kAlgSha1 = 0x8004;
constexpr uint32_t kProviderRc4 = 0x01;
constexpr uint32_t kProviderAes = 0x18;
constexpr size_t kHeaderFixedSize = 32;  // EncryptionHeader before the provider name
constexpr size_t kVerifierSize = 16;
constexpr uint32_t kAgileReserved = 0x40;

// Block keys of the agile scheme's password key encryptor.
constexpr std::array<uint8_t, 8> kBlockVerifierInput = {0xfe, 0xa7, 0xd2, 0x76,
                                                        0x3b, 0x4b, 0x9e, 0x79};
constexpr std::array<uint8_t, 8> kBlockVerifierValue = {0xd7, 0xaa, 0x0f, 0x6d,
                                                        0x30, 0x61, 0x34, 0x4e};
constexpr std::array<uint8_t, 8> kBlockKeyValue = {0x14, 0x6e, 0x0b, 0xe7,
                                                   0xab, 0xac, 0xd0, 0xd6};
constexpr std::array<uint8_t, 8> kBlockHmacKey = {0x5f, 0xb2, 0xad, 0x01,
                                                  0x0c, 0xb9, 0xe1, 0xf6};
constexpr std::array<uint8_t, 8> kBlockHmacValue = {0xa0, 0x67, 0x7f, 0x02,
                                                    0xb2, 0x2c, 0x84, 0x33};

constexpr char kPasswordEncryptorUri[] =
    "http://schemas.microsoft.com/office/2006/keyEncryptor/password";

CryptResult Damaged(std::string detail) { return {CryptStatus::kDamaged, std::move(detail)}; }
CryptResult Unsupported(std::string detail) {
    return {CryptStatus::kUnsupported, std::move(detail)};
}
CryptResult WrongPassword() { return {CryptStatus::kWrongPassword, {}}; }

std::array<uint8_t, 4> Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    const auto b = Le32(v);
    out.insert(out.end(), b.begin(), b.end());
}
void PutBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

SecretBytes Fixed(SecretBytes bytes, size_t size, uint8_t pad) {
    bytes.Resize(size, pad);
    return bytes;
}

SecretBytes PasswordBytes(std::u16string_view password) {
    SecretBytes out(password.size() * 2);
    for (size_t i = 0; i < password.size(); ++i) {
        out.data()[2 * i] = static_cast<uint8_t>(password[i]);
        out.data()[2 * i + 1] = static_cast<uint8_t>(password[i] >> 8);
    }
    return out;
}

// H(salt + password), then `spins` rounds of H(round number + previous hash).
SecretBytes IteratedHash(HashAlgorithm algorithm, std::span<const uint8_t> salt,
                         std::span<const uint8_t> password, uint32_t spins) {
    Hasher h(algorithm);
    SecretBytes digest(h.size());
    h.Update(salt);
    h.Update(password);
    h.Final(digest.span());
    for (uint32_t i = 0; i < spins; ++i) {
        const auto round = Le32(i);
        h.Update(round);
        h.Update(digest.span());
        h.Final(digest.span());
    }
    return digest;
}

// ---- The CryptoAPI family: RC4 CryptoAPI and the standard AES scheme ----

size_t Rc4KeyBytes(uint32_t keyBits) { return keyBits / 8; }

// The key of one block: H(base hash + block number), cut to the key size. `sha1` is the
// caller's, so that a cipher of many pages keeps one.
SecretBytes Rc4Key(Hasher& sha1, const SecretBytes& baseHash, uint32_t keyBits, uint32_t block) {
    const auto b = Le32(block);
    sha1.Update(baseHash.span());
    sha1.Update(b);
    SecretBytes key(sha1.size());
    sha1.Final(key.span());
    key.Resize(Rc4KeyBytes(keyBits));
    // A 40-bit key is used as 128 bits with the rest zero.
    if (keyBits == 40)
        key.Resize(16, 0);
    return key;
}

SecretBytes Rc4Key(const SecretBytes& baseHash, uint32_t keyBits, uint32_t block) {
    Hasher sha1(HashAlgorithm::kSha1);
    return Rc4Key(sha1, baseHash, keyBits, block);
}

class Rc4CryptoApiCipher final : public PageCipher {
  public:
    Rc4CryptoApiCipher(SecretBytes baseHash, uint32_t keyBits, uint32_t databaseKey)
        : baseHash_(std::move(baseHash)), keyBits_(keyBits), databaseKey_(databaseKey) {}
    void Decrypt(uint32_t page, std::span<uint8_t> bytes) const override { Apply(page, bytes); }
    void Encrypt(uint32_t page, std::span<uint8_t> bytes) const override { Apply(page, bytes); }

  private:
    // One hash and one key stream serve every page: setting the library's contexts up anew
    // for each page cost about a twelfth of the page's decryption. They hold the last page's key
    // state until the next page or the close, which wipes them.
    void Apply(uint32_t page, std::span<uint8_t> bytes) const {
        std::lock_guard<std::mutex> lock(mutex_);
        rc4_.Rekey(Rc4Key(sha1_, baseHash_, keyBits_, databaseKey_ ^ page).span());
        rc4_.Apply(bytes);
    }
    SecretBytes baseHash_;
    uint32_t keyBits_;
    uint32_t databaseKey_;
    mutable std::mutex mutex_;
    mutable Hasher sha1_{HashAlgorithm::kSha1};
    mutable Rc4 rc4_;
};

SecretBytes StandardKey(const SecretBytes& iterated, size_t keyBytes, uint32_t block) {
    const auto b = Le32(block);
    SecretBytes final = HashOf(HashAlgorithm::kSha1, {iterated.span(), b});
    SecretBytes x(64);
    std::fill_n(x.data(), 64, uint8_t{0x36});
    for (size_t i = 0; i < final.size(); ++i) x.data()[i] ^= final.data()[i];
    SecretBytes x1 = HashOf(HashAlgorithm::kSha1, {x.span()});
    std::fill_n(x.data(), 64, uint8_t{0x5c});
    for (size_t i = 0; i < final.size(); ++i) x.data()[i] ^= final.data()[i];
    SecretBytes x2 = HashOf(HashAlgorithm::kSha1, {x.span()});
    SecretBytes key(x1.size() + x2.size());
    std::copy_n(x1.data(), x1.size(), key.data());
    std::copy_n(x2.data(), x2.size(), key.data() + x1.size());
    key.Resize(keyBytes);
    return key;
}

class StandardCipher final : public PageCipher {
  public:
    StandardCipher(SecretBytes iterated, size_t keyBytes, uint32_t databaseKey)
        : iterated_(std::move(iterated)), keyBytes_(keyBytes), databaseKey_(databaseKey) {}
    void Decrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        Aes(StandardKey(iterated_, keyBytes_, databaseKey_ ^ page).span())
            .Decrypt(Chaining::kEcb, {}, bytes);
    }
    void Encrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        Aes(StandardKey(iterated_, keyBytes_, databaseKey_ ^ page).span())
            .Encrypt(Chaining::kEcb, {}, bytes);
    }

  private:
    SecretBytes iterated_;
    size_t keyBytes_;
    uint32_t databaseKey_;
};

// ---- The agile scheme ----

SecretBytes AgileKey(const AgileKeyParams& p, const SecretBytes& iterated,
                     std::span<const uint8_t> block) {
    return Fixed(HashOf(p.hash, {iterated.span(), block}), p.keyBits / 8, 0x36);
}

SecretBytes AgileIv(const AgileKeyParams& p, std::span<const uint8_t> block) {
    if (block.empty())
        return Fixed(SecretBytes(p.salt), p.blockSize, 0x36);
    return Fixed(HashOf(p.hash, {p.salt, block}), p.blockSize, 0x36);
}

class AgileCipher final : public PageCipher {
  public:
    AgileCipher(const AgileKeyParams& keyData, const SecretBytes& key, uint32_t databaseKey)
        : keyData_(keyData),
          decrypt_(key.span(), keyData.chaining, false),
          encrypt_(key.span(), keyData.chaining, true),
          databaseKey_(databaseKey) {}
    void Decrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        const SecretBytes iv = Iv(page);
        std::lock_guard<std::mutex> lock(mutex_);
        decrypt_.Run(iv.span(), bytes);
    }
    void Encrypt(uint32_t page, std::span<uint8_t> bytes) const override {
        const SecretBytes iv = Iv(page);
        std::lock_guard<std::mutex> lock(mutex_);
        encrypt_.Run(iv.span(), bytes);
    }

  private:
    SecretBytes Iv(uint32_t page) const { return AgileIv(keyData_, Le32(databaseKey_ ^ page)); }
    AgileKeyParams keyData_;
    // The key never changes: its schedule is made once, not once a page.
    mutable std::mutex mutex_;
    mutable AesContext decrypt_;
    mutable AesContext encrypt_;
    uint32_t databaseKey_;
};

// ---- Reading the descriptor ----

// A start or empty tag of the agile descriptor, names without their prefix.
struct XmlTag {
    std::string_view name;
    bool end = false;  // a closing tag
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::optional<std::string_view> Attribute(std::string_view n) const {
        for (const auto& [k, v] : attributes)
            if (k == n)
                return v;
        return std::nullopt;
    }
};

std::string_view LocalName(std::string_view name) {
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the descriptor into its tags; false when it is not well formed as far as tags go.
bool ReadTags(std::string_view xml, std::vector<XmlTag>* tags) {
    size_t i = 0;
    const size_t n = xml.size();
    while (true) {
        i = xml.find('<', i);
        if (i == std::string_view::npos)
            return true;
        const std::string_view rest = xml.substr(i);
        if (rest.starts_with("<?") || rest.starts_with("<!--")) {
            const std::string_view close = rest.starts_with("<?") ? "?>" : "-->";
            const size_t e = xml.find(close, i + 2);
            if (e == std::string_view::npos)
                return false;
            i = e + close.size();
            continue;
        }
        XmlTag tag;
        ++i;
        if (i < n && xml[i] == '/') {
            tag.end = true;
            ++i;
        }
        const size_t nameStart = i;
        while (i < n && !IsSpace(xml[i]) && xml[i] != '/' && xml[i] != '>' && xml[i] != '=' &&
               xml[i] != '<')
            ++i;
        if (i == nameStart)
            return false;
        tag.name = LocalName(xml.substr(nameStart, i - nameStart));
        while (true) {
            while (i < n && IsSpace(xml[i])) ++i;
            if (i >= n)
                return false;
            if (xml[i] == '>') {
                ++i;
                break;
            }
            if (xml[i] == '/') {
                if (i + 1 >= n || xml[i + 1] != '>')
                    return false;
                i += 2;
                break;
            }
            const size_t keyStart = i;
            while (i < n && !IsSpace(xml[i]) && xml[i] != '=' && xml[i] != '>' && xml[i] != '/' &&
                   xml[i] != '<')
                ++i;
            const std::string_view key = xml.substr(keyStart, i - keyStart);
            while (i < n && IsSpace(xml[i])) ++i;
            if (key.empty() || i >= n || xml[i] != '=')
                return false;
            ++i;
            while (i < n && IsSpace(xml[i])) ++i;
            if (i >= n || (xml[i] != '"' && xml[i] != '\''))
                return false;
            const char quote = xml[i++];
            const size_t valueEnd = xml.find(quote, i);
            if (valueEnd == std::string_view::npos)
                return false;
            tag.attributes.emplace_back(LocalName(key), xml.substr(i, valueEnd - i));
            i = valueEnd + 1;
        }
        tags->push_back(std::move(tag));
    }
}

bool ParseNumber(std::string_view text, uint32_t max, uint32_t* out) {
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

std::optional<HashAlgorithm> HashByName(std::string_view name) {
    std::string n;
    for (char c : name)
        if (c != '-')
            n.push_back(c);
    if (n == "SHA1")
        return HashAlgorithm::kSha1;
    if (n == "SHA256")
        return HashAlgorithm::kSha256;
    if (n == "SHA384")
        return HashAlgorithm::kSha384;
    if (n == "SHA512")
        return HashAlgorithm::kSha512;
    if (n == "MD5")
        return HashAlgorithm::kMd5;
    return std::nullopt;
}

const char* HashName(HashAlgorithm h) {
    switch (h) {
        case HashAlgorithm::kSha1:
            return "SHA1";
        case HashAlgorithm::kSha256:
            return "SHA256";
        case HashAlgorithm::kSha384:
            return "SHA384";
        case HashAlgorithm::kSha512:
            return "SHA512";
        case HashAlgorithm::kMd5:
            return "MD5";
    }
    return "SHA1";
}

const char* ChainingName(Chaining c) {
    return c == Chaining::kCfb8 ? "ChainingModeCFB" : "ChainingModeCBC";
}

CryptResult Base64Attribute(const XmlTag& tag, std::string_view name, std::vector<uint8_t>* out) {
    const auto text = tag.Attribute(name);
    if (!text)
        return Damaged("The encryption descriptor lacks its " + std::string(name) + ".");
    auto bytes = Base64Decode(*text);
    if (!bytes)
        return Damaged("The encryption descriptor's " + std::string(name) + " is not base64.");
    *out = std::move(*bytes);
    return {};
}

// The attributes keyData and the password's encryptedKey share.
CryptResult ReadKeyParams(const XmlTag& tag, AgileKeyParams* p) {
    uint32_t saltSize = 0, hashSize = 0;
    const auto saltSizeText = tag.Attribute("saltSize");
    const auto blockSizeText = tag.Attribute("blockSize");
    const auto keyBitsText = tag.Attribute("keyBits");
    const auto hashSizeText = tag.Attribute("hashSize");
    const auto cipher = tag.Attribute("cipherAlgorithm");
    const auto chaining = tag.Attribute("cipherChaining");
    const auto hash = tag.Attribute("hashAlgorithm");
    if (!saltSizeText || !blockSizeText || !keyBitsText || !hashSizeText || !cipher ||
        !chaining || !hash || !ParseNumber(*saltSizeText, 65536, &saltSize) ||
        !ParseNumber(*blockSizeText, 4096, &p->blockSize) ||
        !ParseNumber(*keyBitsText, 65536, &p->keyBits) ||
        !ParseNumber(*hashSizeText, 65536, &hashSize))
        return Damaged("The encryption descriptor's key parameters are missing or malformed.");
    if (*cipher != "AES")
        return Unsupported("The database is encrypted with " + std::string(*cipher) +
                           ", which this engine does not decrypt.");
    if (*chaining == "ChainingModeCBC")
        p->chaining = Chaining::kCbc;
    else if (*chaining == "ChainingModeCFB")
        p->chaining = Chaining::kCfb8;
    else
        return Unsupported("The database's encryption uses the chaining mode " +
                           std::string(*chaining) + ", which this engine does not decrypt.");
    const auto h = HashByName(*hash);
    if (!h)
        return Unsupported("The database's encryption uses the hash " + std::string(*hash) +
                           ", which this engine does not compute.");
    p->hash = *h;
    if (p->blockSize != Aes::kBlockSize || !Aes::IsKeySize(p->keyBits / 8) ||
        p->keyBits % 8 != 0 || hashSize != HashSize(p->hash))
        return Damaged("The encryption descriptor's key sizes do not fit its algorithms.");
    CryptResult r = Base64Attribute(tag, "saltValue", &p->salt);
    if (!r.ok())
        return r;
    if (p->salt.size() != saltSize || saltSize == 0)
        return Damaged("The encryption descriptor's salt is not of the size it gives.");
    return {};
}

// An encrypted value of the agile descriptor: whole blocks, at least `least` bytes.
bool FitsBlocks(const std::vector<uint8_t>& v, size_t least, const AgileKeyParams& p) {
    return v.size() >= least && (p.chaining == Chaining::kCfb8 || v.size() % p.blockSize == 0);
}

CryptResult ReadAgile(std::span<const uint8_t> info, OfficeEncryption* e) {
    if (info.size() < 4 || U32(info.data()) != kAgileReserved)
        return Damaged("The agile encryption descriptor does not start as it should.");
    std::string_view xml(reinterpret_cast<const char*>(info.data() + 4), info.size() - 4);
    xml = xml.substr(0, xml.find('\0'));
    std::vector<XmlTag> tags;
    if (!ReadTags(xml, &tags))
        return Damaged("The agile encryption descriptor is not well-formed XML.");

    const XmlTag* keyData = nullptr;
    const XmlTag* integrity = nullptr;
    const XmlTag* passwordKey = nullptr;
    bool inPasswordEncryptor = false;
    for (const XmlTag& t : tags) {
        if (t.name == "keyEncryptor") {
            inPasswordEncryptor = !t.end && t.Attribute("uri") == kPasswordEncryptorUri;
        } else if (!t.end && t.name == "keyData" && keyData == nullptr) {
            keyData = &t;
        } else if (!t.end && t.name == "dataIntegrity" && integrity == nullptr) {
            integrity = &t;
        } else if (!t.end && t.name == "encryptedKey" && inPasswordEncryptor &&
                   passwordKey == nullptr) {
            passwordKey = &t;
        }
    }
    if (keyData == nullptr)
        return Damaged("The agile encryption descriptor has no keyData.");
    if (passwordKey == nullptr)
        return Unsupported(
            "The database's key is not encrypted with a password (a certificate, perhaps), "
            "which this engine does not read.");
    CryptResult r = ReadKeyParams(*keyData, &e->keyData);
    if (!r.ok())
        return r;
    r = ReadKeyParams(*passwordKey, &e->passwordKey);
    if (!r.ok())
        return r;
    const auto spin = passwordKey->Attribute("spinCount");
    if (!spin || !ParseNumber(*spin, kMaxSpinCount, &e->spinCount))
        return Damaged("The encryption descriptor's spin count is missing or out of range.");
    for (auto [name, field] : {std::pair{"encryptedVerifierHashInput",
                                         &e->encryptedVerifierHashInput},
                               std::pair{"encryptedVerifierHashValue",
                                         &e->encryptedVerifierHashValue},
                               std::pair{"encryptedKeyValue", &e->encryptedKeyValue}}) {
        r = Base64Attribute(*passwordKey, name, field);
        if (!r.ok())
            return r;
    }
    const AgileKeyParams& pk = e->passwordKey;
    if (!FitsBlocks(e->encryptedVerifierHashInput, pk.salt.size(), pk) ||
        !FitsBlocks(e->encryptedVerifierHashValue, HashSize(pk.hash), pk) ||
        !FitsBlocks(e->encryptedKeyValue, e->keyData.keyBits / 8, pk))
        return Damaged("The encryption descriptor's encrypted values are cut short.");
    if (integrity != nullptr) {
        r = Base64Attribute(*integrity, "encryptedHmacKey", &e->encryptedHmacKey);
        if (r.ok())
            r = Base64Attribute(*integrity, "encryptedHmacValue", &e->encryptedHmacValue);
        if (!r.ok())
            return r;
        const size_t hashSize = HashSize(e->keyData.hash);
        if (!FitsBlocks(e->encryptedHmacKey, hashSize, e->keyData) ||
            !FitsBlocks(e->encryptedHmacValue, hashSize, e->keyData))
            return Damaged("The encryption descriptor's integrity values are cut short.");
    }
    e->scheme = OfficeScheme::kAgile;
    return {};
}

CryptResult ReadCryptoApi(std::span<const uint8_t> info, OfficeEncryption* e) {
    ByteReader r(info);
    uint32_t flags = 0, headerSize = 0;
    // After the version: the flags again, the header's size, the header, the verifier.
    if (!r.U32At(4, &flags) || !r.U32At(8, &headerSize) || headerSize < kHeaderFixedSize ||
        !r.Has(12, headerSize))
        return Damaged("The encryption header is cut short.");
    const uint8_t* h = info.data() + 12;
    const uint32_t headerFlags = U32(h), sizeExtra = U32(h + 4), algId = U32(h + 8),
                   hashId = U32(h + 12), keyBits = U32(h + 16);
    if (sizeExtra != 0 || (headerFlags & kFlagCryptoApi) == 0 || (flags & kFlagCryptoApi) == 0)
        return Unsupported("The database is encrypted with a scheme this engine does not read.");
    if (hashId != 0 && hashId != kAlgSha1)
        return Unsupported("The database's encryption uses a hash this engine does not compute.");
    const bool aes = (headerFlags & kFlagAes) != 0;
    if (aes) {
        const uint32_t expected = algId == kAlgAes192   ? 192
                                  : algId == kAlgAes256 ? 256
                                  : algId == kAlgAes128 || algId == 0 ? 128
                                                                      : 0;
        if (expected == 0)
            return Unsupported("The database's encryption uses a cipher this engine does not "
                               "decrypt.");
        if (keyBits != expected)
            return Damaged("The encryption header's key size does not fit its cipher.");
        e->scheme = OfficeScheme::kStandard;
        e->keyBits = keyBits;
    } else {
        if (algId != 0 && algId != kAlgRc4)
            return Unsupported("The database's encryption uses a cipher this engine does not "
                               "decrypt.");
        const uint32_t bits = keyBits == 0 ? 40 : keyBits;
        if (bits < 40 || bits > 128 || bits % 8 != 0)
            return Damaged("The encryption header's key size does not fit RC4.");
        e->scheme = OfficeScheme::kRc4CryptoApi;
        e->keyBits = bits;
    }
    size_t at = 12 + headerSize;
    uint32_t saltSize = 0;
    if (!r.U32At(at, &saltSize) || saltSize != 16 || !r.Has(at + 4, saltSize + kVerifierSize + 4))
        return Damaged("The encryption verifier is cut short.");
    at += 4;
    e->salt.assign(info.begin() + at, info.begin() + at + saltSize);
    at += saltSize;
    e->encryptedVerifier.assign(info.begin() + at, info.begin() + at + kVerifierSize);
    at += kVerifierSize;
    r.U32At(at, &e->verifierHashSize);
    at += 4;
    if (e->verifierHashSize != HashSize(HashAlgorithm::kSha1))
        return Damaged("The encryption verifier's hash size is not SHA-1's.");
    // AES encrypts the hash in whole blocks.
    const size_t stored = aes ? 32 : e->verifierHashSize;
    if (!r.Has(at, stored))
        return Damaged("The encryption verifier is cut short.");
    e->encryptedVerifierHash.assign(info.begin() + at, info.begin() + at + stored);
    return {};
}

}  // namespace

const char* OfficeSchemeName(OfficeScheme scheme) {
    switch (scheme) {
        case OfficeScheme::kRc4CryptoApi:
            return "RC4 CryptoAPI";
        case OfficeScheme::kStandard:
            return "standard";
        case OfficeScheme::kAgile:
            return "agile";
    }
    return "?";
}

CryptResult ReadOfficeEncryption(std::span<const uint8_t> page0, OfficeEncryption* out) {
    if (!InRange(page0.size(), kEncryptionInfoOffsetAce, 2))
        return Damaged("The header page is too short for an encryption descriptor.");
    const uint16_t length = U16(page0.data() + kEncryptionInfoOffsetAce);
    if (!InRange(page0.size(), kEncryptionInfoOffsetAce + 2, length) || length < 4)
        return Damaged("The encryption descriptor's length does not fit the header page.");
    const auto info = page0.subspan(kEncryptionInfoOffsetAce + 2, length);
    OfficeEncryption e;
    e.versionMajor = U16(info.data());
    e.versionMinor = U16(info.data() + 2);
    CryptResult r;
    if (e.versionMajor == 4 && e.versionMinor == 4)
        r = ReadAgile(info.subspan(4), &e);
    else if (e.versionMinor == 2 && e.versionMajor >= 2 && e.versionMajor <= 4)
        r = ReadCryptoApi(info, &e);
    else if ((e.versionMinor == 3 && (e.versionMajor == 3 || e.versionMajor == 4)) ||
             (e.versionMajor == 1 && e.versionMinor == 1))
        r = Unsupported("The database is encrypted with a scheme this engine does not read.");
    else
        r = Damaged("The encryption descriptor has a version of no known scheme.");
    if (r.ok())
        *out = std::move(e);
    return r;
}

CryptResult OpenOfficeCipher(const OfficeEncryption& e, std::u16string_view password,
                             uint32_t databaseKey, uint32_t maxSpinCount,
                             std::unique_ptr<PageCipher>* out) {
    if (password.size() > kMaxOfficePasswordLength)
        return WrongPassword();
    const SecretBytes pw = PasswordBytes(password);
    switch (e.scheme) {
        case OfficeScheme::kRc4CryptoApi: {
            SecretBytes base = HashOf(HashAlgorithm::kSha1, {e.salt, pw.span()});
            SecretBytes key = Rc4Key(base, e.keyBits, 0);
            Rc4 rc4(key.span());
            SecretBytes verifier(e.encryptedVerifier);
            SecretBytes hash(e.encryptedVerifierHash);
            rc4.Apply(verifier.span());
            rc4.Apply(hash.span());
            const SecretBytes expected = HashOf(HashAlgorithm::kSha1, {verifier.span()});
            if (!EqualSecret(expected.span(), hash.span()))
                return WrongPassword();
            *out = std::make_unique<Rc4CryptoApiCipher>(std::move(base), e.keyBits, databaseKey);
            return {};
        }
        case OfficeScheme::kStandard: {
            if (kStandardSpinCount > maxSpinCount)
                return Unsupported("The database's key derivation asks for more work than "
                                   "this engine allows.");
            SecretBytes iterated =
                IteratedHash(HashAlgorithm::kSha1, e.salt, pw.span(), kStandardSpinCount);
            const Aes aes(StandardKey(iterated, e.keyBits / 8, 0).span());
            SecretBytes verifier(e.encryptedVerifier);
            SecretBytes hash(e.encryptedVerifierHash);
            aes.Decrypt(Chaining::kEcb, {}, verifier.span());
            aes.Decrypt(Chaining::kEcb, {}, hash.span());
            const SecretBytes expected = HashOf(HashAlgorithm::kSha1, {verifier.span()});
            if (!EqualSecret(expected.span(), hash.span().first(e.verifierHashSize)))
                return WrongPassword();
            *out = std::make_unique<StandardCipher>(std::move(iterated), e.keyBits / 8,
                                                    databaseKey);
            return {};
        }
        case OfficeScheme::kAgile: {
            if (e.spinCount > maxSpinCount)
                return Unsupported("The database's key derivation asks for more work than "
                                   "this engine allows.");
            const AgileKeyParams& pk = e.passwordKey;
            const SecretBytes iterated = IteratedHash(pk.hash, pk.salt, pw.span(), e.spinCount);
            const SecretBytes iv = AgileIv(pk, {});
            auto decrypt = [&](std::span<const uint8_t> block, const std::vector<uint8_t>& in) {
                SecretBytes value(in);
                Aes(AgileKey(pk, iterated, block).span()).Decrypt(pk.chaining, iv.span(),
                                                                  value.span());
                return value;
            };
            const SecretBytes input = decrypt(kBlockVerifierInput, e.encryptedVerifierHashInput);
            const SecretBytes value = decrypt(kBlockVerifierValue, e.encryptedVerifierHashValue);
            const SecretBytes expected = HashOf(pk.hash, {input.span().first(pk.salt.size())});
            if (!EqualSecret(expected.span(), value.span().first(expected.size())))
                return WrongPassword();
            SecretBytes key = decrypt(kBlockKeyValue, e.encryptedKeyValue);
            key.Resize(e.keyData.keyBits / 8);
            *out = std::make_unique<AgileCipher>(e.keyData, key, databaseKey);
            return {};
        }
    }
    return Unsupported("The database is encrypted with a scheme this engine does not read.");
}

CryptResult BuildOfficeEncryption(const OfficeEncryptionParams& params,
                                  std::u16string_view password, uint32_t databaseKey,
                                  const RandomFill& random, std::vector<uint8_t>* descriptor,
                                  std::unique_ptr<PageCipher>* cipher) {
    if (password.size() > kMaxOfficePasswordLength)
        return Unsupported("The password is longer than the scheme allows.");
    const SecretBytes pw = PasswordBytes(password);
    std::vector<uint8_t> out;
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> b(n);
        random(b);
        return b;
    };
    if (params.scheme == OfficeScheme::kAgile) {
        if (!Aes::IsKeySize(params.keyBits / 8) || params.keyBits % 8 != 0 ||
            params.spinCount > kMaxSpinCount)
            return Unsupported("The agile scheme cannot take these parameters.");
        AgileKeyParams p;
        p.hash = params.hash;
        p.keyBits = params.keyBits;
        p.chaining = params.chaining;
        AgileKeyParams keyData = p;
        keyData.salt = randomBytes(16);
        p.salt = randomBytes(16);
        const size_t hashSize = HashSize(p.hash);
        const size_t hashBlocks = (hashSize + 15) / 16 * 16;
        SecretBytes secret(params.keyBits / 8);
        random(secret.span());

        const SecretBytes iterated = IteratedHash(p.hash, p.salt, pw.span(), params.spinCount);
        const SecretBytes iv = AgileIv(p, {});
        auto encrypt = [&](std::span<const uint8_t> block, SecretBytes value) {
            Aes(AgileKey(p, iterated, block).span()).Encrypt(p.chaining, iv.span(),
                                                             value.span());
            return std::vector<uint8_t>(value.data(), value.data() + value.size());
        };
        SecretBytes verifier(16);
        random(verifier.span());
        const auto hashInput = encrypt(kBlockVerifierInput, SecretBytes(verifier.span()));
        const auto hashValue = encrypt(
            kBlockVerifierValue, Fixed(HashOf(p.hash, {verifier.span()}), hashBlocks, 0));
        const auto keyValue = encrypt(kBlockKeyValue, SecretBytes(secret.span()));

        auto params_ = [&](const AgileKeyParams& k) {
            return "saltSize=\"16\" blockSize=\"16\" keyBits=\"" + std::to_string(k.keyBits) +
                   "\" hashSize=\"" + std::to_string(hashSize) +
                   "\" cipherAlgorithm=\"AES\" cipherChaining=\"" + ChainingName(k.chaining) +
                   "\" hashAlgorithm=\"" + HashName(k.hash) + "\" saltValue=\"" +
                   Base64Encode(k.salt) + "\"";
        };
        std::string xml =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
            "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
            "<keyData " + params_(keyData) + "/>";
        if (params.dataIntegrity) {
            // The reader checks the integrity values' form, not their HMAC: a database has no
            // package stream for it to cover. The key is random and the value a digest of it.
            SecretBytes hmacKey(hashSize);
            random(hmacKey.span());
            auto integrityValue = [&](std::span<const uint8_t> block, SecretBytes value) {
                value.Resize(hashBlocks, 0);
                Aes(secret.span()).Encrypt(keyData.chaining, AgileIv(keyData, block).span(),
                                           value.span());
                return Base64Encode(value.span());
            };
            xml += "<dataIntegrity encryptedHmacKey=\"" +
                   integrityValue(kBlockHmacKey, SecretBytes(hmacKey.span())) +
                   "\" encryptedHmacValue=\"" +
                   integrityValue(kBlockHmacValue, HashOf(keyData.hash, {hmacKey.span()})) +
                   "\"/>";
        }
        xml += "<keyEncryptors><keyEncryptor uri=\"" + std::string(kPasswordEncryptorUri) +
               "\"><p:encryptedKey spinCount=\"" + std::to_string(params.spinCount) + "\" " +
               params_(p) + " encryptedVerifierHashInput=\"" + Base64Encode(hashInput) +
               "\" encryptedVerifierHashValue=\"" + Base64Encode(hashValue) +
               "\" encryptedKeyValue=\"" + Base64Encode(keyValue) +
               "\"/></keyEncryptor></keyEncryptors></encryption>";
        PutU16(out, 4);
        PutU16(out, 4);
        PutU32(out, kAgileReserved);
        out.insert(out.end(), xml.begin(), xml.end());
        *cipher = std::make_unique<AgileCipher>(keyData, secret, databaseKey);
        *descriptor = std::move(out);
        return {};
    }

    const bool aes = params.scheme == OfficeScheme::kStandard;
    if (aes ? !Aes::IsKeySize(params.keyBits / 8) || params.keyBits % 8 != 0
            : params.keyBits < 40 || params.keyBits > 128 || params.keyBits % 8 != 0)
        return Unsupported("The scheme cannot take this key size.");
    const uint32_t flags = kFlagCryptoApi | (aes ? kFlagAes : kFlagDocProps);
    const std::u16string provider = aes ? u"Microsoft Enhanced RSA and AES Cryptographic Provider"
                                        : u"Microsoft Enhanced Cryptographic Provider v1.0";
    std::vector<uint8_t> header;
    PutU32(header, flags);
    PutU32(header, 0);
    PutU32(header, aes ? (params.keyBits == 256   ? kAlgAes256
                          : params.keyBits == 192 ? kAlgAes192
                                                  : kAlgAes128)
                       : kAlgRc4);
    PutU32(header, kAlgSha1);
    PutU32(header, params.keyBits);
    PutU32(header, aes ? kProviderAes : kProviderRc4);
    PutU32(header, 0);
    PutU32(header, 0);
    for (char16_t c : provider) PutU16(header, static_cast<uint16_t>(c));
    PutU16(header, 0);

    const std::vector<uint8_t> salt = randomBytes(16);
    SecretBytes verifier(kVerifierSize);
    random(verifier.span());
    SecretBytes hash = HashOf(HashAlgorithm::kSha1, {verifier.span()});
    if (aes) {
        SecretBytes iterated =
            IteratedHash(HashAlgorithm::kSha1, salt, pw.span(), kStandardSpinCount);
        const Aes cipher0(StandardKey(iterated, params.keyBits / 8, 0).span());
        hash.Resize(32, 0);
        cipher0.Encrypt(Chaining::kEcb, {}, verifier.span());
        cipher0.Encrypt(Chaining::kEcb, {}, hash.span());
        *cipher = std::make_unique<StandardCipher>(std::move(iterated), params.keyBits / 8,
                                                   databaseKey);
    } else {
        SecretBytes base = HashOf(HashAlgorithm::kSha1, {salt, pw.span()});
        Rc4 rc4(Rc4Key(base, params.keyBits, 0).span());
        rc4.Apply(verifier.span());
        rc4.Apply(hash.span());
        *cipher = std::make_unique<Rc4CryptoApiCipher>(std::move(base), params.keyBits,
                                                       databaseKey);
    }
    PutU16(out, 4);
    PutU16(out, 2);
    PutU32(out, flags);
    PutU32(out, static_cast<uint32_t>(header.size()));
    PutBytes(out, header);
    PutU32(out, 16);
    PutBytes(out, salt);
    PutBytes(out, verifier.span());
    PutU32(out, static_cast<uint32_t>(HashSize(HashAlgorithm::kSha1)));
    PutBytes(out, hash.span());
    *descriptor = std::move(out);
    return {};
}

}  // namespace qvx::jet::format
