/*
 * Checks Sha256 against fixed digests for inputs from zero to a million bytes, then checks that
 * cutting the input between two Update calls changes nothing. The second test compares the class
 * only with itself, so it relies on the first for the digests being right.
 */
#include "objects/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx::dao {
namespace {

TEST(Sha256Test, KnownDigests) {
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the padding needs a block of its own.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::HexDigest(c.input), c.digest) << c.input.size() << " bytes";
    }
}

TEST(Sha256Test, PiecewiseUpdatesGiveTheSameDigest) {
    const std::string text =
        "The quick brown fox jumps over the lazy dog, twice over: " + std::string(130, 'x');
    // The text has 187 bytes, so the cuts run 0, 7, 14 up to 182. They fall on both sides of the
    // 64-byte block ends, such as 63 and 70, and the first leaves an empty piece.
    for (size_t split = 0; split <= text.size(); split += 7) {
        Sha256 hash;
        hash.Update(text.substr(0, split));
        hash.Update(text.substr(split));
        const auto digest = hash.Finish();
        Sha256 whole;
        whole.Update(text);
        EXPECT_EQ(digest, whole.Finish()) << split;
    }
}

}  // namespace
}  // namespace qvx::dao
