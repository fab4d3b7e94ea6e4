// crypto.h over OpenSSL's libcrypto (the Linux build).
#include "jet/format/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>

namespace qvx::jet::format {

namespace {

constexpr HashAlgorithm kHashes[] = {HashAlgorithm::kSha1, HashAlgorithm::kSha256,
                                     HashAlgorithm::kSha384, HashAlgorithm::kSha512,
                                     HashAlgorithm::kMd5};
constexpr const char* kHashNames[] = {"SHA1", "SHA256", "SHA384", "SHA512", "MD5"};
constexpr Chaining kChainings[] = {Chaining::kEcb, Chaining::kCbc, Chaining::kCfb8};

// The algorithms, fetched once from a library context of our own that has the default provider
// and the legacy one (for RC4): the process's default context and its providers stay as the host
// left them. Released when the module that holds it is unloaded or the process ends (before
// OpenSSL's own clean-up, which it registers while this is being built).
struct Library {
    OSSL_LIB_CTX* context = nullptr;
    const EVP_MD* hashes[std::size(kHashes)] = {};
    const EVP_CIPHER* aes[3][std::size(kChainings)] = {};  // by key size 16, 24, 32, by chaining
    const EVP_CIPHER* rc4 = nullptr;
    OSSL_PROVIDER* defaultProvider = nullptr;
    OSSL_PROVIDER* legacyProvider = nullptr;
    bool complete = false;

    Library() {
        context = OSSL_LIB_CTX_new();
        if (context == nullptr)
            return;
        defaultProvider = OSSL_PROVIDER_load(context, "default");
        legacyProvider = OSSL_PROVIDER_load(context, "legacy");
        if (defaultProvider == nullptr || legacyProvider == nullptr)
            return;
        complete = true;
        for (size_t h = 0; h < std::size(kHashes); ++h) {
            hashes[h] = EVP_MD_fetch(context, kHashNames[h], nullptr);
            complete = complete && hashes[h] != nullptr;
        }
        const char* names[3][3] = {{"AES-128-ECB", "AES-128-CBC", "AES-128-CFB8"},
                                   {"AES-192-ECB", "AES-192-CBC", "AES-192-CFB8"},
                                   {"AES-256-ECB", "AES-256-CBC", "AES-256-CFB8"}};
        for (size_t k = 0; k < 3; ++k)
            for (size_t c = 0; c < 3; ++c) {
                aes[k][c] = EVP_CIPHER_fetch(context, names[k][c], nullptr);
                complete = complete && aes[k][c] != nullptr;
            }
        rc4 = EVP_CIPHER_fetch(context, "RC4", nullptr);
        complete = complete && rc4 != nullptr;
    }
    ~Library() {
        for (const EVP_MD* h : hashes) EVP_MD_free(const_cast<EVP_MD*>(h));
        for (auto& bySize : aes)
            for (const EVP_CIPHER* c : bySize) EVP_CIPHER_free(const_cast<EVP_CIPHER*>(c));
        EVP_CIPHER_free(const_cast<EVP_CIPHER*>(rc4));
        if (legacyProvider != nullptr)
            OSSL_PROVIDER_unload(legacyProvider);
        if (defaultProvider != nullptr)
            OSSL_PROVIDER_unload(defaultProvider);
        OSSL_LIB_CTX_free(context);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

const Library& Lib() {
    static const Library library;
    return library;
}

const EVP_MD* HashFor(HashAlgorithm algorithm) {
    for (size_t h = 0; h < std::size(kHashes); ++h)
        if (kHashes[h] == algorithm)
            return Lib().hashes[h];
    return nullptr;
}

const EVP_CIPHER* AesFor(size_t keyBytes, Chaining chaining) {
    const size_t k = keyBytes == 32 ? 2 : keyBytes == 24 ? 1 : 0;
    for (size_t c = 0; c < std::size(kChainings); ++c)
        if (kChainings[c] == chaining)
            return Lib().aes[k][c];
    return nullptr;
}

}  // namespace

bool CryptoAvailable() { return Lib().complete; }

size_t HashSize(HashAlgorithm algorithm) {
    const EVP_MD* md = HashFor(algorithm);
    return md != nullptr ? static_cast<size_t>(EVP_MD_get_size(md)) : 0;
}

Hasher::Hasher(HashAlgorithm algorithm) : hash_(HashFor(algorithm)), context_(EVP_MD_CTX_new()) {
    if (context_ != nullptr && hash_ != nullptr)
        EVP_DigestInit_ex2(static_cast<EVP_MD_CTX*>(context_), static_cast<const EVP_MD*>(hash_),
                           nullptr);
}

Hasher::~Hasher() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

size_t Hasher::size() const {
    return hash_ != nullptr ? static_cast<size_t>(EVP_MD_get_size(static_cast<const EVP_MD*>(hash_)))
                            : 0;
}

void Hasher::Update(std::span<const uint8_t> bytes) {
    if (context_ != nullptr)
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), bytes.size());
}

void Hasher::Final(std::span<uint8_t> out) {
    auto* ctx = static_cast<EVP_MD_CTX*>(context_);
    if (ctx == nullptr || hash_ == nullptr ||
        EVP_DigestFinal_ex(ctx, out.data(), nullptr) != 1 ||
        EVP_DigestInit_ex2(ctx, static_cast<const EVP_MD*>(hash_), nullptr) != 1)
        Wipe(out.first(std::min(out.size(), size())));
}

AesContext::AesContext(std::span<const uint8_t> key, Chaining chaining, bool encrypt)
    : context_(EVP_CIPHER_CTX_new()), chaining_(chaining), encrypt_(encrypt) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
    const EVP_CIPHER* cipher = Aes::IsKeySize(key.size()) ? AesFor(key.size(), chaining) : nullptr;
    ok_ = ctx != nullptr && cipher != nullptr &&
          EVP_CipherInit_ex2(ctx, cipher, key.data(), nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
}

AesContext::~AesContext() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_)); }

bool AesContext::Cipher(const uint8_t* chain, std::span<uint8_t> part) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
    int out = 0;
    // Setting the IV alone keeps the key schedule and starts the chaining over.
    return (chaining_ == Chaining::kEcb ||
            EVP_CipherInit_ex2(ctx, nullptr, nullptr, chain, encrypt_ ? 1 : 0, nullptr) == 1) &&
           EVP_CipherUpdate(ctx, part.data(), &out, part.data(), static_cast<int>(part.size())) ==
               1 &&
           static_cast<size_t>(out) == part.size();
}

Rc4Stream::Rc4Stream() : context_(EVP_CIPHER_CTX_new()) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
    if (ctx != nullptr && Lib().rc4 != nullptr &&
        EVP_EncryptInit_ex2(ctx, Lib().rc4, nullptr, nullptr, nullptr) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        context_ = nullptr;
    }
}

Rc4Stream::Rc4Stream(std::span<const uint8_t> key) : Rc4Stream() { Rekey(key); }

void Rc4Stream::Rekey(std::span<const uint8_t> key) {
    auto* ctx = static_cast<EVP_CIPHER_CTX*>(context_);
    // The key length is set only when it changes: pages of one database share it.
    ok_ = ctx != nullptr && Lib().rc4 != nullptr && !key.empty() &&
          (key.size() == keyLength_ ||
           EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1) &&
          EVP_EncryptInit_ex2(ctx, nullptr, key.data(), nullptr, nullptr) == 1;
    keyLength_ = ok_ ? key.size() : 0;
}

Rc4Stream::~Rc4Stream() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_)); }

void Rc4Stream::Apply(std::span<uint8_t> data) {
    int length = 0;
    if (!ok_ || data.empty())
        return Wipe(data);
    if (EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(context_), data.data(), &length,
                          data.data(), static_cast<int>(data.size())) != 1 ||
        static_cast<size_t>(length) != data.size())
        Wipe(data);
}

}  // namespace qvx::jet::format
