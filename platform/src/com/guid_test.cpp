#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "com_test_support.h"
#include "qvxwin/com.h"

namespace {

using qvx::com::testing::GuidText;

// The literal helper is usable in constant expressions.
static_assert(IID_IUnknown.Data1 == 0 && IID_IUnknown.Data4[0] == 0xC0 &&
              IID_IUnknown.Data4[7] == 0x46);
static_assert(IID_IClassFactory.Data1 == 1);
static_assert(!(IID_IUnknown == IID_IClassFactory));

TEST(GuidTest, LiteralFillsTheWindowsFields) {
    constexpr GUID guid = QvxGuid("{00112233-4455-6677-8899-aAbBcCdDeEfF}");
    EXPECT_EQ(guid.Data1, 0x00112233u);
    EXPECT_EQ(guid.Data2, 0x4455);
    EXPECT_EQ(guid.Data3, 0x6677);
    const BYTE data4[8] = {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(guid.Data4[i], data4[i]) << i;
    }
    // The in-memory layout is the Windows one: Data1..3 little-endian, Data4 as is.
    const BYTE expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                               0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(0, std::memcmp(&guid, expected, 16));
}

TEST(GuidTest, EqualityLooksAtEveryByte) {
    for (int byte = 0; byte < 16; ++byte) {
        GUID changed = IID_IClassFactory;
        reinterpret_cast<BYTE*>(&changed)[byte] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(changed, IID_IClassFactory)) << byte;
        EXPECT_FALSE(changed == IID_IClassFactory) << byte;
    }
    EXPECT_TRUE(IsEqualIID(IID_IUnknown, QvxGuid("{00000000-0000-0000-c000-000000000046}")));
}

TEST(GuidTest, StringFromGuid2WritesTheRegistryForm) {
    OLECHAR text[40];
    std::fill(std::begin(text), std::end(text), u'#');
    ASSERT_EQ(StringFromGUID2(IID_IClassFactory, text, 40), 39);
    EXPECT_EQ(std::u16string(text), u"{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(text[39], u'#');
}

TEST(GuidTest, StringFromGuid2RefusesASmallBuffer) {
    OLECHAR text[39];
    std::fill(std::begin(text), std::end(text), u'#');
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 38), 0);
    EXPECT_EQ(text[0], u'#');
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, 39), 0);
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 39), 39);
}

TEST(GuidTest, StringRoundTrip) {
    const GUID guid = QvxGuid("{DEADBEEF-0123-4567-89AB-CDEF01234567}");
    OLECHAR text[39];
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    CLSID parsed{};
    ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
    EXPECT_TRUE(parsed == guid);
    EXPECT_EQ(GuidText(parsed), "{DEADBEEF-0123-4567-89AB-CDEF01234567}");
}

struct ParseCase {
    const char16_t* text;
    HRESULT clsidResult;
    HRESULT iidResult;
};

TEST(GuidTest, ParsingAcceptsOnlyTheRegistryForm) {
    const ParseCase cases[] = {
        {u"{00000001-0000-0000-C000-000000000046}", S_OK, S_OK},
        {u"{00000001-0000-0000-c000-000000000046}", S_OK, S_OK},
        {u"00000001-0000-0000-C000-000000000046", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"{00000001-0000-0000-C000-000000000046", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"{00000001-0000-0000-C000-000000000046}x", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"{00000001-0000-0000-C000+000000000046}", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"{0000000G-0000-0000-C000-000000000046}", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"{0000000\u0661-0000-0000-C000-000000000046}", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"Qvx.Engine.1", CO_E_CLASSSTRING, E_INVALIDARG},
        {u"", CO_E_CLASSSTRING, E_INVALIDARG},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CLSID clsid = IID_IUnknown;
        EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.clsidResult);
        IID iid = IID_IUnknown;
        EXPECT_EQ(IIDFromString(c.text, &iid), c.iidResult);
        if (c.clsidResult == S_OK) {
            EXPECT_TRUE(clsid == IID_IClassFactory);
            EXPECT_TRUE(iid == IID_IClassFactory);
        } else {
            EXPECT_TRUE(clsid == CLSID_NULL);
        }
    }
}

TEST(GuidTest, NullTextIsTheNullGuidAndNullResultIsRefused) {
    CLSID clsid = IID_IUnknown;
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_TRUE(clsid == CLSID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{00000001-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
    EXPECT_EQ(IIDFromString(u"{00000001-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

}  // namespace
