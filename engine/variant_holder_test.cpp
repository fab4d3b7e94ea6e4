#include "engine/variant_holder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(VariantHolder, StartsAsAnOmittedArgument) {
    VariantHolder holder;
    EXPECT_EQ(holder.Get().vt, VT_ERROR);
    EXPECT_EQ(holder.Get().scode, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(holder.TextOrEmpty(), nullptr);
}

TEST(VariantHolder, NumericSettersStoreTagAndValue) {
    VariantHolder holder;
    holder.SetBool(2);
    EXPECT_EQ(holder.Get().vt, VT_BOOL);
    EXPECT_EQ(holder.Get().boolVal, VARIANT_TRUE);
    holder.SetBool(0);
    EXPECT_EQ(holder.Get().boolVal, VARIANT_FALSE);

    struct ShortCase {
        int32_t argument;
        SHORT stored;
    };
    for (const ShortCase c : {ShortCase{5, 5}, ShortCase{0x12345, 0x2345},
                              ShortCase{0x18000, -32768}, ShortCase{-1, -1},
                              ShortCase{70000, 4464}}) {
        holder.SetShort(c.argument);
        EXPECT_EQ(holder.Get().vt, VT_I2);
        EXPECT_EQ(holder.Get().iVal, c.stored) << c.argument;
    }

    holder.SetLong(-7);
    EXPECT_EQ(holder.Get().vt, VT_I4);
    EXPECT_EQ(holder.Get().lVal, -7);
    holder.SetSingle(0.1f);
    EXPECT_EQ(holder.Get().vt, VT_R4);
    EXPECT_EQ(holder.Get().fltVal, 0.1f);
    holder.SetDouble(2.5);
    EXPECT_EQ(holder.Get().vt, VT_R8);
    EXPECT_EQ(holder.Get().dblVal, 2.5);
    holder.SetCurrency(-123456789012345LL);
    EXPECT_EQ(holder.Get().vt, VT_CY);
    EXPECT_EQ(holder.Get().cyVal.int64, -123456789012345LL);
    holder.SetDate(-1.25);
    EXPECT_EQ(holder.Get().vt, VT_DATE);
    EXPECT_EQ(holder.Get().date, -1.25);
}

TEST(VariantHolder, TextKeepsItsBytesInAByteLengthString) {
    VariantHolder holder;
    const char text[] = "Gr\xFC\xDF" "e";  // 8-bit text, never widened
    holder.SetText(text);
    ASSERT_EQ(holder.Get().vt, VT_BSTR);
    BSTR stored = holder.TextOrEmpty();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(SysStringByteLen(stored), std::strlen(text));
    EXPECT_EQ(std::memcmp(stored, text, sizeof text), 0);  // with its terminator

    holder.SetText("");
    ASSERT_NE(holder.TextOrEmpty(), nullptr);  // an empty string, not a null one
    EXPECT_EQ(SysStringByteLen(holder.TextOrEmpty()), 0u);

    holder.SetText(nullptr);
    ASSERT_NE(holder.TextOrEmpty(), nullptr);
    EXPECT_EQ(SysStringByteLen(holder.TextOrEmpty()), 0u);

    holder.SetLong(1);  // the text is freed (a sanitizer build reports a leak otherwise)
    EXPECT_EQ(holder.TextOrEmpty(), nullptr);
}

TEST(VariantHolder, TextAllocationFailureKeepsTheTagWithANullString) {
    VariantHolder holder;
    QvxOleAutoFailAllocations(0);
    holder.SetText("abc");
    QvxOleAutoFailAllocations(-1);
    EXPECT_EQ(holder.Get().vt, VT_BSTR);
    EXPECT_EQ(holder.Get().bstrVal, nullptr);
    EXPECT_EQ(holder.TextOrEmpty(), nullptr);
}

TEST(VariantHolder, OwnsTheByteArrayItIsGiven) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(array, nullptr);
    {
        VariantHolder holder;
        holder.SetByteArray(array);
        EXPECT_EQ(holder.Get().vt, VT_ARRAY | VT_UI1);
        EXPECT_EQ(holder.Get().parray, array);
        VARIANT copy = holder.Value();  // passed by value: ownership stays with the holder
        EXPECT_EQ(copy.parray, array);
    }  // destroyed here; a sanitizer build reports a leak or a double free otherwise
}

TEST(VariantHolder, ReceiveClearsBeforeAnEngineFillsIt) {
    VariantHolder holder;
    holder.SetText("old");
    VARIANT* out = holder.Receive();
    EXPECT_EQ(out->vt, VT_EMPTY);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringByteLen("new", 3);
    EXPECT_EQ(SysStringByteLen(holder.TextOrEmpty()), 3u);
}

}  // namespace
