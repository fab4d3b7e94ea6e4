// The primitives over the crypto library: published vectors, so a wrong mode, key size or
// padding shows here before it shows as a file that does not open; base64 as the encryption
// descriptor writes it.
#include "jet/format/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx::jet::format {
namespace {

std::vector<uint8_t> Hex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(CryptoTest, TheLibraryLoads) { EXPECT_TRUE(CryptoAvailable()); }

TEST(CryptoTest, HashesOfAbc) {
    const struct {
        HashAlgorithm algorithm;
        const char* digest;
    } cases[] = {
        {HashAlgorithm::kSha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {HashAlgorithm::kSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HashAlgorithm::kMd5, "900150983cd24fb0d6963f7d28e17f72"},
        {HashAlgorithm::kSha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> expected = Hex(c.digest);
        EXPECT_EQ(HashSize(c.algorithm), expected.size());
        // In parts, and again with the same hasher: Final starts the next hash.
        const std::vector<uint8_t> a = Bytes("a"), bc = Bytes("bc");
        const SecretBytes d = HashOf(c.algorithm, {a, bc});
        EXPECT_EQ(std::vector<uint8_t>(d.data(), d.data() + d.size()), expected);
        Hasher h(c.algorithm);
        std::vector<uint8_t> out(h.size());
        h.Update(Bytes("xyz"));
        h.Final(out);
        h.Update(Bytes("abc"));
        h.Final(out);
        EXPECT_EQ(out, expected);
    }
}

TEST(CryptoTest, AesOfTheStandardsVectors) {
    // FIPS-197 C.1 and C.3, and SP 800-38A F.2.1 (CBC) and F.3.7 (CFB8), AES-128.
    const std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
    const struct {
        const char* key;
        const char* cipher;
    } ecb[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : ecb) {
        const Aes aes(Hex(c.key));
        std::vector<uint8_t> data = plain;
        aes.Encrypt(Chaining::kEcb, {}, data);
        EXPECT_EQ(data, Hex(c.cipher));
        aes.Decrypt(Chaining::kEcb, {}, data);
        EXPECT_EQ(data, plain);
    }
    const Aes aes(Hex("2b7e151628aed2a6abf7158809cf4f3c"));
    const std::vector<uint8_t> iv = Hex("000102030405060708090a0b0c0d0e0f");
    const std::vector<uint8_t> twoBlocks =
        Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    std::vector<uint8_t> data = twoBlocks;
    aes.Encrypt(Chaining::kCbc, iv, data);
    EXPECT_EQ(data, Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"));
    aes.Decrypt(Chaining::kCbc, iv, data);
    EXPECT_EQ(data, twoBlocks);
    data = Hex("6bc1bee22e409f96e93d7e117393172aae2d");
    aes.Encrypt(Chaining::kCfb8, iv, data);
    EXPECT_EQ(data, Hex("3b79424c9c0dd436bace9e0ed4586a4f32b9"));
    aes.Decrypt(Chaining::kCfb8, iv, data);
    EXPECT_EQ(data, Hex("6bc1bee22e409f96e93d7e117393172aae2d"));
}

struct Rc4Vector {
    const char* key;
    const char* text;
    const char* stream;
};
constexpr Rc4Vector kRc4Vectors[] = {
    {"Key", "Plaintext", "bbf316e8d940af0ad3"},
    {"Wiki", "pedia", "1021bf0420"},
    {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"},
};

// Keys shorter than five bytes too: the format's page keys have four, which not every library
// takes as they are.
TEST(CryptoTest, Rc4OfKnownVectors) {
    for (const auto& c : kRc4Vectors) {
        SCOPED_TRACE(c.key);
        std::vector<uint8_t> data = Bytes(c.text);
        Rc4Stream rc4(Bytes(c.key));
        // In two pieces: the stream goes on where the first call left it.
        rc4.Apply(std::span(data).first(2));
        rc4.Apply(std::span(data).subspan(2));
        EXPECT_EQ(data, Hex(c.stream));
    }
}

// Page ciphers keep one stream and rekey it for each page: each key's stream starts from its
// beginning, whatever the previous key's length or how far its stream had gone.
TEST(CryptoTest, Rc4RekeyedStartsEachKeysStreamOver) {
    Rc4Stream rc4;
    std::vector<uint8_t> unkeyed = {1, 2, 3};
    rc4.Apply(unkeyed);
    EXPECT_EQ(unkeyed, std::vector<uint8_t>(3, 0));
    // Each key twice running (the same length, as a database's page keys have) and the keys'
    // lengths changing between.
    for (int round = 0; round < 2; ++round)
        for (const auto& c : kRc4Vectors)
            for (int again = 0; again < 2; ++again) {
                SCOPED_TRACE(c.key);
                std::vector<uint8_t> data = Bytes(c.text);
                rc4.Rekey(Bytes(c.key));
                rc4.Apply(data);
                EXPECT_EQ(data, Hex(c.stream));
            }
    rc4.Rekey({});
    std::vector<uint8_t> data = {1, 2, 3};
    rc4.Apply(data);
    EXPECT_EQ(data, std::vector<uint8_t>(3, 0)) << "an empty key leaves no stream";
}

TEST(CryptoTest, Base64AsTheDescriptorWritesIt) {
    const struct {
        const char* text;
        std::optional<std::string> bytes;
    } cases[] = {
        {"", std::string()},       {"QQ==", std::string("A")}, {"QUI=", std::string("AB")},
        {"QUJD", std::string("ABC")}, {"QQ=", std::nullopt},   {"Q===", std::nullopt},
        {"QQ=A", std::nullopt},    {"QU I", std::nullopt},     {"QU*D", std::nullopt},
        {"=QUJ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = Base64Decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes);
            EXPECT_EQ(Base64Encode(*decoded), c.text);
        }
    }
}

TEST(CryptoTest, SecretsCompareByValueAndShrinkOrGrowKeepingTheirBytes) {
    const std::vector<uint8_t> a = {1, 2, 3}, b = {1, 2, 4}, c = {1, 2};
    EXPECT_TRUE(EqualSecret(a, a));
    EXPECT_FALSE(EqualSecret(a, b));
    EXPECT_FALSE(EqualSecret(a, c));
    SecretBytes s(a);
    s.Resize(5, 0x36);
    EXPECT_EQ(std::vector<uint8_t>(s.data(), s.data() + s.size()),
              (std::vector<uint8_t>{1, 2, 3, 0x36, 0x36}));
    s.Resize(2);
    EXPECT_EQ(std::vector<uint8_t>(s.data(), s.data() + s.size()), c);
    SecretBytes moved = std::move(s);
    EXPECT_EQ(moved.size(), 2u);
}

}  // namespace
}  // namespace qvx::jet::format
