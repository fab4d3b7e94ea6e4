#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "oleauto_test_support.h"
#include "qvxwin/oleauto.h"

namespace {

using oleauto_test::Bytes;
using oleauto_test::TextOf;

DWORD PrefixOf(BSTR value) {
    DWORD prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(value) - 4, sizeof(prefix));
    return prefix;
}

// The layout every BSTR has: the byte length before the data, two NUL bytes after it.
void ExpectLayout(BSTR value, std::string_view data) {
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(PrefixOf(value), data.size());
    EXPECT_EQ(SysStringByteLen(value), data.size());
    EXPECT_EQ(SysStringLen(value), data.size() / 2);
    const auto* bytes = reinterpret_cast<const unsigned char*>(value);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes), data.size()), data);
    EXPECT_EQ(bytes[data.size()], 0);
    EXPECT_EQ(bytes[data.size() + 1], 0);
}

TEST(BstrByteLength, KeepsEveryByteAndTerminates) {
    const std::string_view cases[] = {
        std::string_view("", 0),
        std::string_view("A", 1),
        std::string_view("abc", 3),
        std::string_view("abcd", 4),
        std::string_view("a\0b", 3),
        std::string_view("\0\0", 2),
        std::string_view("\xFF\xFE", 2),
        std::string_view("Gr\xFC\xDF"
                         "e",
                         5),
    };
    for (const std::string_view data : cases) {
        SCOPED_TRACE(testing::Message() << "length " << data.size());
        BSTR value = SysAllocStringByteLen(data.data(), static_cast<UINT>(data.size()));
        ExpectLayout(value, data);
        // A wide reader stops at an aligned NUL OLECHAR, odd byte lengths included.
        EXPECT_EQ(value[(data.size() + 1) / 2], 0);
        SysFreeString(value);
    }
}

TEST(BstrByteLength, NullSourceGivesZeroedData) {
    for (const UINT length : {0u, 1u, 7u, 64u}) {
        BSTR value = SysAllocStringByteLen(nullptr, length);
        ExpectLayout(value, std::string(length, '\0'));
        SysFreeString(value);
    }
}

TEST(BstrByteLength, NullStringHasNoLength) {
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(BstrByteLength, UnrepresentableLengthsFail) {
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFAu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(BstrWide, AllocStringCountsCharactersToTheTerminator) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    BSTR value = SysAllocString(u"Jet");
    ExpectLayout(value, std::string_view(reinterpret_cast<const char*>(u"Jet"), 6));
    SysFreeString(value);
    BSTR empty = SysAllocString(u"");
    ExpectLayout(empty, {});
    SysFreeString(empty);
}

TEST(BstrWide, AllocStringLenKeepsEmbeddedNulsAndZeroesWithoutSource) {
    const OLECHAR text[] = {u'a', 0, u'b'};
    BSTR value = SysAllocStringLen(text, 3);
    ExpectLayout(value, std::string_view(reinterpret_cast<const char*>(text), 6));
    SysFreeString(value);
    BSTR zeroed = SysAllocStringLen(nullptr, 4);
    ExpectLayout(zeroed, std::string(8, '\0'));
    SysFreeString(zeroed);
}

TEST(BstrRealloc, ReplacesTheString) {
    BSTR value = SysAllocString(u"first");
    ASSERT_EQ(SysReAllocString(&value, u"second one"), TRUE);
    EXPECT_EQ(SysStringLen(value), 10u);
    EXPECT_EQ(std::u16string_view(value), u"second one");
    ASSERT_EQ(SysReAllocStringLen(&value, u"abcdef", 3), TRUE);
    EXPECT_EQ(std::u16string_view(value, SysStringLen(value)), u"abc");
    EXPECT_EQ(value[3], 0);
    ASSERT_EQ(SysReAllocStringLen(&value, nullptr, 2), TRUE);
    EXPECT_EQ(SysStringLen(value), 2u);
    ASSERT_EQ(SysReAllocString(&value, nullptr), TRUE);
    EXPECT_EQ(value, nullptr);
    SysFreeString(value);
}

TEST(BstrRealloc, SourceMayLieInsideTheOldString) {
    BSTR value = SysAllocString(u"hello world");
    ASSERT_EQ(SysReAllocStringLen(&value, value + 6, 5), TRUE);
    EXPECT_EQ(std::u16string_view(value, SysStringLen(value)), u"world");
    ASSERT_EQ(SysReAllocString(&value, value + 1), TRUE);
    EXPECT_EQ(std::u16string_view(value, SysStringLen(value)), u"orld");
    SysFreeString(value);
}

TEST(BstrRealloc, NullTargetIsRefused) {
    EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
    EXPECT_EQ(SysReAllocStringLen(nullptr, u"x", 1), FALSE);
}

TEST(BstrRealloc, StartsFromANullString) {
    BSTR value = nullptr;
    ASSERT_EQ(SysReAllocString(&value, u"new"), TRUE);
    EXPECT_EQ(std::u16string_view(value), u"new");
    SysFreeString(value);
}

TEST(BstrRealloc, FailureKeepsTheOldString) {
    BSTR value = Bytes("keep");
    QvxOleAutoFailAllocations(0);
    EXPECT_EQ(SysReAllocString(&value, u"lost"), FALSE);
    EXPECT_EQ(SysReAllocStringLen(&value, u"lost", 4), FALSE);
    QvxOleAutoFailAllocations(-1);
    EXPECT_EQ(TextOf(value), "keep");
    SysFreeString(value);
}

}  // namespace
