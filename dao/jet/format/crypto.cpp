#include "jet/format/crypto.h"

#include <nettle/base64.h>
#include <nettle/cbc.h>
#include <nettle/cfb.h>
#include <nettle/memops.h>
#include <nettle/nettle-meta.h>

#include <algorithm>

#include "base/wipe.h"

namespace qvx::jet::format {

void Wipe(std::span<uint8_t> bytes) { WipeBytes(bytes.data(), bytes.size()); }

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        Clear();
        bytes_ = std::move(other.bytes_);
    }
    return *this;
}

void SecretBytes::Clear() {
    Wipe(bytes_);
    bytes_.clear();
}

void SecretBytes::Resize(size_t size, uint8_t pad) {
    if (size < bytes_.size()) {
        Wipe(std::span<uint8_t>(bytes_).subspan(size));
        bytes_.resize(size);
        return;
    }
    // Growing may move the bytes: copy them into a new buffer and wipe the old one.
    std::vector<uint8_t> grown;
    grown.reserve(size);
    grown.assign(bytes_.begin(), bytes_.end());
    grown.resize(size, pad);
    Clear();
    bytes_ = std::move(grown);
}

namespace {

const nettle_hash& HashFor(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::kSha1:
            return nettle_sha1;
        case HashAlgorithm::kSha256:
            return nettle_sha256;
        case HashAlgorithm::kSha384:
            return nettle_sha384;
        case HashAlgorithm::kSha512:
            return nettle_sha512;
        case HashAlgorithm::kMd5:
            return nettle_md5;
    }
    return nettle_sha1;
}

const nettle_cipher& AesFor(size_t keyBytes) {
    return keyBytes == 32 ? nettle_aes256 : keyBytes == 24 ? nettle_aes192 : nettle_aes128;
}

}  // namespace

size_t HashSize(HashAlgorithm algorithm) { return HashFor(algorithm).digest_size; }

Hasher::Hasher(HashAlgorithm algorithm) : hash_(&HashFor(algorithm)) {
    const auto& h = *static_cast<const nettle_hash*>(hash_);
    context_ = SecretBytes(h.context_size);
    h.init(context_.data());
}

size_t Hasher::size() const { return static_cast<const nettle_hash*>(hash_)->digest_size; }

void Hasher::Update(std::span<const uint8_t> bytes) {
    static_cast<const nettle_hash*>(hash_)->update(context_.data(), bytes.size(), bytes.data());
}

void Hasher::Final(std::span<uint8_t> out) {
    // nettle resets the context after a digest.
    static_cast<const nettle_hash*>(hash_)->digest(context_.data(), size(), out.data());
}

SecretBytes HashOf(HashAlgorithm algorithm,
                   std::initializer_list<std::span<const uint8_t>> parts) {
    const nettle_hash& h = HashFor(algorithm);
    SecretBytes context(h.context_size);
    h.init(context.data());
    for (std::span<const uint8_t> part : parts) h.update(context.data(), part.size(), part.data());
    SecretBytes digest(h.digest_size);
    h.digest(context.data(), digest.size(), digest.data());
    return digest;
}

Aes::Aes(std::span<const uint8_t> key) {
    const nettle_cipher& c = AesFor(key.size());
    cipher_ = &c;
    // A key of another size is the caller's fault; it gets AES-128 of the bytes there are,
    // zero-padded, rather than a read past the key.
    SecretBytes k(key);
    k.Resize(c.key_size);
    encryptKey_ = SecretBytes(c.context_size);
    decryptKey_ = SecretBytes(c.context_size);
    c.set_encrypt_key(encryptKey_.data(), k.data());
    c.set_decrypt_key(decryptKey_.data(), k.data());
}

void Aes::Decrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
    const auto& c = *static_cast<const nettle_cipher*>(cipher_);
    uint8_t chain[kBlockSize] = {};
    std::copy_n(iv.begin(), std::min(iv.size(), kBlockSize), chain);
    switch (chaining) {
        case Chaining::kEcb:
            c.decrypt(decryptKey_.data(), data.size() / kBlockSize * kBlockSize, data.data(),
                      data.data());
            break;
        case Chaining::kCbc:
            cbc_decrypt(decryptKey_.data(), c.decrypt, kBlockSize, chain,
                        data.size() / kBlockSize * kBlockSize, data.data(), data.data());
            break;
        case Chaining::kCfb8: {
            // CFB runs the cipher forwards in both directions; decrypt into a copy, since
            // nettle does not promise CFB8 in place.
            std::vector<uint8_t> out(data.size());
            cfb8_decrypt(encryptKey_.data(), c.encrypt, kBlockSize, chain, data.size(),
                         out.data(), data.data());
            std::copy(out.begin(), out.end(), data.begin());
            Wipe(out);
            break;
        }
    }
    Wipe(chain);
}

void Aes::Encrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
    const auto& c = *static_cast<const nettle_cipher*>(cipher_);
    uint8_t chain[kBlockSize] = {};
    std::copy_n(iv.begin(), std::min(iv.size(), kBlockSize), chain);
    switch (chaining) {
        case Chaining::kEcb:
            c.encrypt(encryptKey_.data(), data.size() / kBlockSize * kBlockSize, data.data(),
                      data.data());
            break;
        case Chaining::kCbc:
            cbc_encrypt(encryptKey_.data(), c.encrypt, kBlockSize, chain,
                        data.size() / kBlockSize * kBlockSize, data.data(), data.data());
            break;
        case Chaining::kCfb8: {
            std::vector<uint8_t> out(data.size());
            cfb8_encrypt(encryptKey_.data(), c.encrypt, kBlockSize, chain, data.size(),
                         out.data(), data.data());
            std::copy(out.begin(), out.end(), data.begin());
            break;
        }
    }
    Wipe(chain);
}

bool EqualSecret(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size()) != 0;
}

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    // Padding is what makes the length of the decoded bytes certain.
    if (text.size() % 4 != 0)
        return std::nullopt;
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    std::vector<uint8_t> out(BASE64_DECODE_LENGTH(text.size()));
    size_t length = out.size();
    if (!base64_decode_update(&ctx, &length, out.data(), text.size(), text.data()) ||
        !base64_decode_final(&ctx))
        return std::nullopt;
    // nettle skips white space inside; the format writes none.
    if (text.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    out.resize(length);
    return out;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out(BASE64_ENCODE_RAW_LENGTH(bytes.size()), '\0');
    base64_encode_raw(out.data(), bytes.size(), bytes.data());
    return out;
}

}  // namespace qvx::jet::format
