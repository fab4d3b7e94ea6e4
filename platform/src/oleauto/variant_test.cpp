#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "oleauto_test_support.h"
#include "qvxwin/oleauto.h"

namespace {

using namespace oleauto_test;

TEST(VariantLayout, MatchesWindowsOnI386) {
    static_assert(sizeof(VARIANT) == 16);
    static_assert(offsetof(VARIANT, vt) == 0);
    static_assert(offsetof(VARIANT, wReserved1) == 2);
    static_assert(offsetof(VARIANT, llVal) == 8);
    static_assert(offsetof(VARIANT, bstrVal) == 8);
    static_assert(offsetof(VARIANT, cyVal) == 8);
    static_assert(offsetof(DECIMAL, scale) == 2);
    static_assert(offsetof(DECIMAL, sign) == 3);
    static_assert(offsetof(DECIMAL, Hi32) == 4);
    static_assert(offsetof(DECIMAL, Lo64) == 8);
    static_assert(offsetof(SAFEARRAY, pvData) == 12);
    static_assert(offsetof(SAFEARRAY, rgsabound) == 16);
    static_assert(VT_ARRAY == 0x2000 && VT_BYREF == 0x4000 && VT_UI8 == 21);
    // The DECIMAL overlay keeps its tag where vt is.
    VARIANT v = Dec(true, 0, 125, 2);
    EXPECT_EQ(v.vt, VT_DECIMAL);
    EXPECT_EQ(v.decVal.wReserved, VT_DECIMAL);
}

TEST(VariantClear, RejectsWhatAVariantCannotHold) {
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
    for (const VARTYPE vt :
         {VARTYPE(VT_VARIANT), VARTYPE(15), VARTYPE(VT_VOID), VARTYPE(VT_EMPTY | VT_BYREF),
          VARTYPE(VT_NULL | VT_ARRAY), VARTYPE(VT_I4 | VT_VECTOR), VARTYPE(VT_I4 | VT_RESERVED),
          VARTYPE(VT_RECORD), VARTYPE(VT_CLSID), VARTYPE(0x0FFF)}) {
        VARIANT v = Empty();
        v.vt = vt;
        EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << std::hex << vt;
        EXPECT_EQ(v.vt, vt);
    }
}

TEST(VariantClear, ReleasesWhatItOwnsAndNothingElse) {
    TestObject object;
    VARIANT owned = Empty();
    owned.vt = VT_UNKNOWN;
    owned.punkVal = object.unknown();
    object.AddRef();
    ASSERT_EQ(object.references(), 2u);
    EXPECT_EQ(VariantClear(&owned), S_OK);
    EXPECT_EQ(owned.vt, VT_EMPTY);
    EXPECT_EQ(object.references(), 1u);

    IUnknown* pointer = object.unknown();
    VARIANT borrowed = Empty();
    borrowed.vt = VT_BYREF | VT_UNKNOWN;
    borrowed.ppunkVal = &pointer;
    EXPECT_EQ(VariantClear(&borrowed), S_OK);
    EXPECT_EQ(object.references(), 1u);

    // A text and an array are freed (the sanitizer build proves it).
    VARIANT text = Text("owned text");
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    VARIANT array = Empty();
    array.vt = VT_ARRAY | VT_BSTR;
    array.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 1;
    BSTR element = Bytes("element");
    ASSERT_EQ(SafeArrayPutElement(array.parray, &index, element), S_OK);
    SysFreeString(element);
    EXPECT_EQ(VariantClear(&array), S_OK);

    // A null interface or array is nothing to release.
    VARIANT nothing = Empty();
    nothing.vt = VT_DISPATCH;
    EXPECT_EQ(VariantClear(&nothing), S_OK);
    nothing.vt = VT_ARRAY | VT_I4;
    nothing.parray = nullptr;
    EXPECT_EQ(VariantClear(&nothing), S_OK);
}

TEST(VariantClear, LockedArrayStays) {
    VARIANT v = Empty();
    v.vt = VT_ARRAY | VT_UI1;
    v.parray = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(VariantCopy, CopiesTextDeeplyWithItsByteLength) {
    VARIANT source =
        Make(VT_BSTR, [](VARIANT& x) { x.bstrVal = Bytes(std::string_view("a\0c", 3)); });
    VARIANT copy = Text("old value, freed by the copy");
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(TextOf(copy.bstrVal), std::string_view("a\0c", 3));
    source.bstrVal[0] = u'Z';
    EXPECT_EQ(TextOf(copy.bstrVal)[0], 'a');
    VariantClear(&source);
    VariantClear(&copy);

    VARIANT nullText = Empty();
    nullText.vt = VT_BSTR;
    VARIANT target = Empty();
    ASSERT_EQ(VariantCopy(&target, &nullText), S_OK);
    EXPECT_EQ(target.vt, VT_BSTR);
    EXPECT_EQ(target.bstrVal, nullptr);
}

TEST(VariantCopy, CopiesArraysDeeply) {
    VARIANT source = Empty();
    source.vt = VT_ARRAY | VT_BSTR;
    source.parray = SafeArrayCreateVector(VT_BSTR, 3, 2);
    LONG index = 4;
    BSTR element = Bytes("deep");
    ASSERT_EQ(SafeArrayPutElement(source.parray, &index, element), S_OK);
    SysFreeString(element);

    VARIANT copy = Empty();
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_EQ(copy.vt, VT_ARRAY | VT_BSTR);
    ASSERT_NE(copy.parray, source.parray);
    LONG lower = 0;
    ASSERT_EQ(SafeArrayGetLBound(copy.parray, 1, &lower), S_OK);
    EXPECT_EQ(lower, 3);
    BSTR* sourceData = nullptr;
    BSTR* copyData = nullptr;
    ASSERT_EQ(SafeArrayAccessData(source.parray, reinterpret_cast<void**>(&sourceData)), S_OK);
    ASSERT_EQ(SafeArrayAccessData(copy.parray, reinterpret_cast<void**>(&copyData)), S_OK);
    EXPECT_EQ(copyData[0], nullptr);
    EXPECT_NE(copyData[1], sourceData[1]);
    EXPECT_EQ(TextOf(copyData[1]), "deep");
    SafeArrayUnaccessData(source.parray);
    SafeArrayUnaccessData(copy.parray);
    VariantClear(&source);
    // The copy outlives its source.
    EXPECT_EQ(TextOf(copyData[1]), "deep");
    VariantClear(&copy);
}

TEST(VariantCopy, AddRefsInterfacesAndReleasesTheOldDestination) {
    TestObject kept;
    TestObject replaced;
    VARIANT source = Empty();
    source.vt = VT_DISPATCH;
    source.pdispVal = kept.dispatch();
    VARIANT target = Empty();
    target.vt = VT_UNKNOWN;
    target.punkVal = replaced.unknown();
    replaced.AddRef();
    ASSERT_EQ(VariantCopy(&target, &source), S_OK);
    EXPECT_EQ(target.vt, VT_DISPATCH);
    EXPECT_EQ(kept.references(), 2u);
    EXPECT_EQ(replaced.references(), 1u);
    VariantClear(&target);
    EXPECT_EQ(kept.references(), 1u);
}

TEST(VariantCopy, KeepsReferencesAndScalarsAsTheyAre) {
    LONG number = 41;
    VARIANT reference = Empty();
    reference.vt = VT_BYREF | VT_I4;
    reference.plVal = &number;
    VARIANT copy = Empty();
    ASSERT_EQ(VariantCopy(&copy, &reference), S_OK);
    EXPECT_EQ(copy.vt, VT_BYREF | VT_I4);
    EXPECT_EQ(copy.plVal, &number);

    const VARIANT scalars[] = {Error(DISP_E_PARAMNOTFOUND), Cy(-123456789),
                               Dec(true, 7, 99, 3),         Date(-1.25),
                               Bool(VARIANT_TRUE),          Null()};
    for (const VARIANT& scalar : scalars) {
        ASSERT_EQ(VariantCopy(&copy, &scalar), S_OK);
        EXPECT_EQ(Describe(copy), Describe(scalar));
        EXPECT_EQ(std::memcmp(&copy.llVal, &scalar.llVal, 8), 0);
    }
}

TEST(VariantCopy, RefusalsLeaveTheDestinationAlone) {
    VARIANT source = Text("new");
    EXPECT_EQ(VariantCopy(nullptr, &source), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&source, nullptr), E_INVALIDARG);
    EXPECT_EQ(VariantCopy(&source, &source), S_OK);
    EXPECT_EQ(Describe(source), "BSTR:'new'");

    VARIANT bad = Empty();
    bad.vt = 15;
    VARIANT target = I4(7);
    EXPECT_EQ(VariantCopy(&target, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(Describe(target), "I4:7");

    VARIANT locked = Empty();
    locked.vt = VT_ARRAY | VT_I4;
    locked.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    SafeArrayLock(locked.parray);
    EXPECT_EQ(VariantCopy(&locked, &source), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(locked.vt, VT_ARRAY | VT_I4);
    SafeArrayUnlock(locked.parray);
    VariantClear(&locked);
    VariantClear(&source);
}

TEST(VariantCopyInd, CopiesWhatAReferencePointsTo) {
    LONG number = -9;
    BSTR text = Bytes("pointed");
    VARIANT inner = Text("inner");
    SAFEARRAY* array = SafeArrayCreateVector(VT_I2, 0, 3);
    struct Case {
        VARIANT source;
        const char* expected;
    };
    Case cases[] = {
        {Make(VT_BYREF | VT_I4, [&](VARIANT& x) { x.plVal = &number; }), "I4:-9"},
        {Make(VT_BYREF | VT_BSTR, [&](VARIANT& x) { x.pbstrVal = &text; }), "BSTR:'pointed'"},
        {Make(VT_BYREF | VT_VARIANT, [&](VARIANT& x) { x.pvarVal = &inner; }), "BSTR:'inner'"},
        {I4(5), "I4:5"},
    };
    for (Case& c : cases) {
        VARIANT copy = Empty();
        ASSERT_EQ(VariantCopyInd(&copy, &c.source), S_OK) << c.expected;
        EXPECT_EQ(Describe(copy), c.expected);
        if (copy.vt == VT_BSTR) {
            EXPECT_NE(copy.bstrVal, text);
            EXPECT_NE(copy.bstrVal, inner.bstrVal);
        }
        VariantClear(&copy);
    }

    VARIANT arrayReference =
        Make(VT_BYREF | VT_ARRAY | VT_I2, [&](VARIANT& x) { x.pparray = &array; });
    VARIANT arrayCopy = Empty();
    ASSERT_EQ(VariantCopyInd(&arrayCopy, &arrayReference), S_OK);
    EXPECT_EQ(arrayCopy.vt, VT_ARRAY | VT_I2);
    EXPECT_NE(arrayCopy.parray, array);
    VariantClear(&arrayCopy);

    // In place: the reference becomes the value.
    VARIANT inPlace = Make(VT_BYREF | VT_BSTR, [&](VARIANT& x) { x.pbstrVal = &text; });
    ASSERT_EQ(VariantCopyInd(&inPlace, &inPlace), S_OK);
    EXPECT_EQ(Describe(inPlace), "BSTR:'pointed'");
    EXPECT_NE(inPlace.bstrVal, text);
    VariantClear(&inPlace);

    SafeArrayDestroy(array);
    VariantClear(&inner);
    SysFreeString(text);
}

TEST(VariantCopyInd, RefusesBrokenReferences) {
    VARIANT copy = I4(1);
    VARIANT nullReference = Make(VT_BYREF | VT_I4, [](VARIANT& x) { x.plVal = nullptr; });
    EXPECT_EQ(VariantCopyInd(&copy, &nullReference), E_INVALIDARG);
    LONG number = 3;
    VARIANT innerReference = Make(VT_BYREF | VT_I4, [&](VARIANT& x) { x.plVal = &number; });
    VARIANT doubleReference =
        Make(VT_BYREF | VT_VARIANT, [&](VARIANT& x) { x.pvarVal = &innerReference; });
    VARIANT variantOfVariantReference =
        Make(VT_BYREF | VT_VARIANT, [&](VARIANT& x) { x.pvarVal = &doubleReference; });
    EXPECT_EQ(VariantCopyInd(&copy, &variantOfVariantReference), E_INVALIDARG);
    EXPECT_EQ(Describe(copy), "I4:1");
    // One level of reference inside a VARIANT reference is followed.
    ASSERT_EQ(VariantCopyInd(&copy, &doubleReference), S_OK);
    EXPECT_EQ(Describe(copy), "I4:3");
    EXPECT_EQ(VariantCopyInd(nullptr, &copy), E_INVALIDARG);
}

}  // namespace
