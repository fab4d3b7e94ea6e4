// crypto.h over libgcrypt (the Windows build, linked statically: no OpenSSL is built for it).
#include "jet/format/crypto.h"

#include <gcrypt.h>

#include <algorithm>

namespace qvx::jet::format {

namespace {

// libgcrypt is set up once, before its first use (its rule); secure memory stays off, since
// the keys live in SecretBytes and in cipher handles that libgcrypt wipes when closed.
struct Library {
    bool complete = false;
    Library() {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr)
            return;
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        complete = true;
        for (int algorithm : {GCRY_MD_SHA1, GCRY_MD_SHA256, GCRY_MD_SHA384, GCRY_MD_SHA512,
                              GCRY_MD_MD5})
            complete = complete && gcry_md_test_algo(algorithm) == 0;
        for (int algorithm : {GCRY_CIPHER_AES128, GCRY_CIPHER_AES192, GCRY_CIPHER_AES256,
                              GCRY_CIPHER_ARCFOUR})
            complete = complete && gcry_cipher_test_algo(algorithm) == 0;
    }
};

const Library& Lib() {
    static const Library library;
    return library;
}

int HashFor(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::kSha1:
            return GCRY_MD_SHA1;
        case HashAlgorithm::kSha256:
            return GCRY_MD_SHA256;
        case HashAlgorithm::kSha384:
            return GCRY_MD_SHA384;
        case HashAlgorithm::kSha512:
            return GCRY_MD_SHA512;
        case HashAlgorithm::kMd5:
            return GCRY_MD_MD5;
    }
    return GCRY_MD_NONE;
}

int ModeFor(Chaining chaining) {
    switch (chaining) {
        case Chaining::kEcb:
            return GCRY_CIPHER_MODE_ECB;
        case Chaining::kCbc:
            return GCRY_CIPHER_MODE_CBC;
        case Chaining::kCfb8:
            return GCRY_CIPHER_MODE_CFB8;
    }
    return GCRY_CIPHER_MODE_NONE;
}

int AesFor(size_t keyBytes) {
    return keyBytes == 32 ? GCRY_CIPHER_AES256
                          : keyBytes == 24 ? GCRY_CIPHER_AES192 : GCRY_CIPHER_AES128;
}

// libgcrypt refuses RC4 keys shorter than 5 bytes, which the format uses (4-byte page keys).
// RC4's key schedule reads the key cyclically over its 256 steps, so the key repeated to a
// length of 5 or more, a multiple of its own, gives the same key stream.
SecretBytes Rc4Key(std::span<const uint8_t> key) {
    if (key.empty() || key.size() >= 5)
        return SecretBytes(key);
    const size_t repeats = (5 + key.size() - 1) / key.size();
    SecretBytes longer(key.size() * repeats);
    for (size_t r = 0; r < repeats; ++r)
        std::copy(key.begin(), key.end(), longer.data() + r * key.size());
    return longer;
}

}  // namespace

bool CryptoAvailable() { return Lib().complete; }

size_t HashSize(HashAlgorithm algorithm) {
    return Lib().complete ? gcry_md_get_algo_dlen(HashFor(algorithm)) : 0;
}

Hasher::Hasher(HashAlgorithm algorithm) : hash_(nullptr), context_(nullptr) {
    gcry_md_hd_t handle = nullptr;
    if (Lib().complete && gcry_md_open(&handle, HashFor(algorithm), 0) == 0)
        context_ = handle;
}

Hasher::~Hasher() {
    if (context_ != nullptr)
        gcry_md_close(static_cast<gcry_md_hd_t>(context_));
}

size_t Hasher::size() const {
    if (context_ == nullptr)
        return 0;
    return gcry_md_get_algo_dlen(gcry_md_get_algo(static_cast<gcry_md_hd_t>(context_)));
}

void Hasher::Update(std::span<const uint8_t> bytes) {
    if (context_ != nullptr)
        gcry_md_write(static_cast<gcry_md_hd_t>(context_), bytes.data(), bytes.size());
}

void Hasher::Final(std::span<uint8_t> out) {
    const size_t n = std::min(out.size(), size());
    auto* handle = static_cast<gcry_md_hd_t>(context_);
    const unsigned char* digest = handle != nullptr ? gcry_md_read(handle, 0) : nullptr;
    if (digest == nullptr)
        return Wipe(out.first(n));
    std::copy_n(digest, n, out.begin());
    gcry_md_reset(handle);
}

AesContext::AesContext(std::span<const uint8_t> key, Chaining chaining, bool encrypt)
    : context_(nullptr), chaining_(chaining), encrypt_(encrypt) {
    gcry_cipher_hd_t handle = nullptr;
    if (!Lib().complete || !Aes::IsKeySize(key.size()) ||
        gcry_cipher_open(&handle, AesFor(key.size()), ModeFor(chaining), 0) != 0)
        return;
    context_ = handle;
    ok_ = gcry_cipher_setkey(handle, key.data(), key.size()) == 0;
}

AesContext::~AesContext() {
    if (context_ != nullptr)
        gcry_cipher_close(static_cast<gcry_cipher_hd_t>(context_));  // wipes the key schedule
}

bool AesContext::Cipher(const uint8_t* chain, std::span<uint8_t> part) {
    auto* handle = static_cast<gcry_cipher_hd_t>(context_);
    // Setting the IV starts the chaining over; the key schedule stays.
    if (chaining_ != Chaining::kEcb && gcry_cipher_setiv(handle, chain, Aes::kBlockSize) != 0)
        return false;
    return (encrypt_ ? gcry_cipher_encrypt(handle, part.data(), part.size(), nullptr, 0)
                     : gcry_cipher_decrypt(handle, part.data(), part.size(), nullptr, 0)) == 0;
}

Rc4Stream::Rc4Stream() : context_(nullptr) {
    gcry_cipher_hd_t handle = nullptr;
    if (Lib().complete &&
        gcry_cipher_open(&handle, GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, 0) == 0)
        context_ = handle;
}

Rc4Stream::Rc4Stream(std::span<const uint8_t> key) : Rc4Stream() { Rekey(key); }

void Rc4Stream::Rekey(std::span<const uint8_t> key) {
    ok_ = false;
    if (context_ == nullptr || key.empty())
        return;
    // Setting the key starts libgcrypt's stream over.
    const SecretBytes usable = Rc4Key(key);
    ok_ = gcry_cipher_setkey(static_cast<gcry_cipher_hd_t>(context_), usable.data(),
                             usable.size()) == 0;
    keyLength_ = ok_ ? key.size() : 0;
}

Rc4Stream::~Rc4Stream() {
    if (context_ != nullptr)
        gcry_cipher_close(static_cast<gcry_cipher_hd_t>(context_));
}

void Rc4Stream::Apply(std::span<uint8_t> data) {
    if (!ok_ || data.empty())
        return Wipe(data);
    if (gcry_cipher_encrypt(static_cast<gcry_cipher_hd_t>(context_), data.data(), data.size(),
                            nullptr, 0) != 0)
        Wipe(data);
}

}  // namespace qvx::jet::format
