// What the two back ends of crypto.h share: secrets, their wiping and comparing, what is built
// over the back end's hash and cipher, and base64 (no cipher: the format's text encoding of
// salts and keys).
#include "jet/format/crypto.h"

#include <algorithm>
#include <array>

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

SecretBytes HashOf(HashAlgorithm algorithm,
                   std::initializer_list<std::span<const uint8_t>> parts) {
    Hasher h(algorithm);
    for (std::span<const uint8_t> part : parts) h.Update(part);
    SecretBytes digest(h.size());
    h.Final(digest.span());
    return digest;
}

Aes::Aes(std::span<const uint8_t> key) : key_(key) {
    // A key of another size is the caller's fault; it gets AES-128 of the bytes there are,
    // zero-padded, rather than a read past the key.
    if (!IsKeySize(key_.size()))
        key_.Resize(16);
}

void Aes::Decrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
    Run(chaining, false, iv, data);
}

void Aes::Encrypt(Chaining chaining, std::span<const uint8_t> iv, std::span<uint8_t> data) const {
    Run(chaining, true, iv, data);
}

void Aes::Run(Chaining chaining, bool encrypt, std::span<const uint8_t> iv,
              std::span<uint8_t> data) const {
    AesContext(key_.span(), chaining, encrypt).Run(iv, data);
}

void AesContext::Run(std::span<const uint8_t> iv, std::span<uint8_t> data) {
    uint8_t chain[Aes::kBlockSize] = {};
    std::copy_n(iv.begin(), std::min(iv.size(), Aes::kBlockSize), chain);
    // ECB and CBC take whole blocks; a tail shorter than a block is left as it is.
    const size_t length = chaining_ == Chaining::kCfb8
                              ? data.size()
                              : data.size() / Aes::kBlockSize * Aes::kBlockSize;
    std::span<uint8_t> part = data.first(length);
    // On a failure of the library (which CryptoAvailable rules out) the data is zeroed rather
    // than left half done.
    if (!part.empty() && !(ok_ && Cipher(chain, part)))
        Wipe(part);
    Wipe(chain);
}

bool EqualSecret(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (a.size() != b.size())
        return false;
    // Every byte is looked at, whatever differs first; volatile keeps the loop whole.
    volatile uint8_t difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference = difference | (a[i] ^ b[i]);
    return difference == 0;
}

namespace {

constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> Base64Values() {
    std::array<int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kBase64Digits[i])] = static_cast<int8_t>(i);
    return values;
}

constexpr std::array<int8_t, 256> kBase64Values = Base64Values();

}  // namespace

std::optional<std::vector<uint8_t>> Base64Decode(std::string_view text) {
    // Padding is what makes the length of the decoded bytes certain, and the format writes no
    // white space: anything else is refused.
    if (text.size() % 4 != 0)
        return std::nullopt;
    const size_t pad = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t group = 0;
        const bool last = i + 4 == text.size();
        const size_t digits = last ? 4 - pad : 4;
        for (size_t j = 0; j < 4; ++j) {
            int8_t value = 0;
            if (j < digits) {
                value = kBase64Values[static_cast<uint8_t>(text[i + j])];
                if (value < 0)
                    return std::nullopt;
            }
            group = group << 6 | static_cast<uint32_t>(value);
        }
        out.push_back(static_cast<uint8_t>(group >> 16));
        if (digits > 2)
            out.push_back(static_cast<uint8_t>(group >> 8));
        if (digits > 3)
            out.push_back(static_cast<uint8_t>(group));
    }
    return out;
}

std::string Base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (n > 1)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= bytes[i + 2];
        out.push_back(kBase64Digits[group >> 18 & 63]);
        out.push_back(kBase64Digits[group >> 12 & 63]);
        out.push_back(n > 1 ? kBase64Digits[group >> 6 & 63] : '=');
        out.push_back(n > 2 ? kBase64Digits[group & 63] : '=');
    }
    return out;
}

}  // namespace qvx::jet::format
