// Page 0: the header mask, the password masks and the facts read from it.
#include "jet/format/header.h"

#include <gtest/gtest.h>

#include "jet/format/rc4.h"
#include "jet/image_builder.h"

namespace qvx::jet::format {
namespace {

using testing::ImageBuilder;

TEST(Rc4Test, MatchesThePublishedTestVector) {
    const uint8_t key[] = {'K', 'e', 'y'};
    std::vector<uint8_t> data = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
    Rc4(key).Apply(data);
    const std::vector<uint8_t> expect = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    EXPECT_EQ(data, expect);
}

std::vector<uint8_t> Page0(ImageBuilder& b) {
    std::vector<uint8_t> image = b.Finish();
    image.resize(b.pageSize());
    return image;
}

struct VersionCase {
    Version version;
    uint32_t pageSize;
    bool ace;
};

class HeaderVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(HeaderVersionTest, ReadsVersionPageSizeCodePageAndDate) {
    ImageBuilder b(GetParam().version);
    b.SetCodePage(1251);
    b.SetCreationDate(45000.25);
    const auto page0 = Page0(b);
    HeaderFacts f;
    ASSERT_EQ(ReadHeader(page0, &f), HeaderStatus::kOk);
    EXPECT_EQ(f.version, GetParam().version);
    EXPECT_EQ(f.pageSize, GetParam().pageSize);
    EXPECT_EQ(f.ace, GetParam().ace);
    EXPECT_EQ(f.codePage, 1251);
    EXPECT_EQ(f.sortOrder, 1033);
    EXPECT_TRUE(f.password.empty());
    if (GetParam().version == Version::kJet3) {
        EXPECT_FALSE(f.creationDate.has_value());
    } else {
        ASSERT_TRUE(f.creationDate.has_value());
        EXPECT_EQ(*f.creationDate, 45000.25);
    }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, HeaderVersionTest,
                         ::testing::Values(VersionCase{Version::kJet3, 2048, false},
                                           VersionCase{Version::kJet4, 4096, false},
                                           VersionCase{Version::kAce12, 4096, true},
                                           VersionCase{Version::kAce14, 4096, true},
                                           VersionCase{Version::kAce16, 4096, true},
                                           VersionCase{Version::kAce17, 4096, true}));

TEST(HeaderTest, Jet4PasswordIsUnmaskedWithTheCreationDate) {
    ImageBuilder b(Version::kJet4);
    b.SetCreationDate(38000.9);  // the mask is the whole day number
    b.SetPassword(u"S3cret\u00e9");
    const auto page0 = Page0(b);
    HeaderFacts f;
    ASSERT_EQ(ReadHeader(page0, &f), HeaderStatus::kOk);
    EXPECT_EQ(f.password, ImageBuilder::Utf16(u"S3cret\u00e9"));
}

TEST(HeaderTest, Jet3PasswordIsCodePageBytesWithoutDateMask) {
    ImageBuilder b(Version::kJet3);
    b.SetPasswordBytes({'p', 'w', 0xE9});
    const auto page0 = Page0(b);
    HeaderFacts f;
    ASSERT_EQ(ReadHeader(page0, &f), HeaderStatus::kOk);
    EXPECT_EQ(f.password, (std::vector<uint8_t>{'p', 'w', 0xE9}));
}

TEST(HeaderTest, AceWithADatabaseKeyIsOfficeEncrypted) {
    ImageBuilder b(Version::kAce14);
    b.SetDatabaseKey(0x12345678);
    const auto page0 = Page0(b);
    HeaderFacts f;
    ASSERT_EQ(ReadHeader(page0, &f), HeaderStatus::kOk);
    EXPECT_TRUE(f.officeEncrypted);
}

TEST(HeaderTest, Jet4WithADatabaseKeyHasEncodedPages) {
    ImageBuilder b(Version::kJet4);
    b.SetDatabaseKey(0x0BADF00D);
    const auto page0 = Page0(b);
    HeaderFacts f;
    ASSERT_EQ(ReadHeader(page0, &f), HeaderStatus::kOk);
    EXPECT_FALSE(f.officeEncrypted);
    EXPECT_EQ(f.databaseKey, 0x0BADF00Du);
}

TEST(HeaderTest, RejectsWhatIsNoAccessHeader) {
    ImageBuilder b(Version::kJet4);
    const auto good = Page0(b);
    struct Case {
        const char* what;
        size_t offset;
        uint8_t value;
        HeaderStatus expect;
    } cases[] = {
        {"magic", 0, 0x7F, HeaderStatus::kNotAccess},
        {"signature", 5, 'x', HeaderStatus::kNotAccess},
        {"version past ACE 17", kVersionOffset, 0x07, HeaderStatus::kUnknownVersion},
        {"ACE version with a Jet signature", kVersionOffset, 0x03, HeaderStatus::kUnknownVersion},
    };
    for (const Case& c : cases) {
        auto page = good;
        page[c.offset] = c.value;
        HeaderFacts f;
        EXPECT_EQ(ReadHeader(page, &f), c.expect) << c.what;
    }
    HeaderFacts f;
    EXPECT_EQ(ReadHeader(std::span<const uint8_t>(good.data(), 100), &f), HeaderStatus::kTooShort);
}

}  // namespace
}  // namespace qvx::jet::format
