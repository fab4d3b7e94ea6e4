/*
 * Exercises the SAFEARRAY functions through their public interface and compares the results with
 * the descriptor's own fields, such as fFeatures, cLocks, rgsabound and pvData. Copies are told
 * from shared values by comparing pointers, and ownership of interfaces is followed through the
 * reference count of a stack object. The tests share no state: they create their own arrays and
 * destroy them before ending. Strings and VARIANTs a test made, or got back as copies, are
 * released by the test itself, because the array keeps separate ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "oleauto_test_support.h"
#include "qvxwin/oleauto.h"

namespace {

using namespace oleauto_test;

// Runs one table of types through creation. The sizes of 4 for BSTR and interface cells are
// pointer sizes, so the table describes a 32-bit build.
TEST(SafeArrayCreate, SizesElementsByType) {
    struct Case {
        VARTYPE vt;
        UINT size;
        USHORT kindFeature;
    };
    for (const Case c : {Case{VT_UI1, 1, 0}, Case{VT_I2, 2, 0}, Case{VT_BOOL, 2, 0},
                         Case{VT_I4, 4, 0}, Case{VT_R4, 4, 0}, Case{VT_R8, 8, 0}, Case{VT_CY, 8, 0},
                         Case{VT_DATE, 8, 0}, Case{VT_I8, 8, 0}, Case{VT_DECIMAL, 16, 0},
                         Case{VT_BSTR, 4, FADF_BSTR}, Case{VT_VARIANT, 16, FADF_VARIANT},
                         Case{VT_UNKNOWN, 4, FADF_UNKNOWN}, Case{VT_DISPATCH, 4, FADF_DISPATCH}}) {
        SAFEARRAY* array = SafeArrayCreateVector(c.vt, 0, 3);
        ASSERT_NE(array, nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(array), c.size) << c.vt;
        EXPECT_EQ(SafeArrayGetDim(array), 1u);
        // Masks out the other feature bits, so exactly the expected kind bit, or none for plain
        // types, has to be present.
        EXPECT_EQ(array->fFeatures & (FADF_BSTR | FADF_VARIANT | FADF_UNKNOWN | FADF_DISPATCH),
                  c.kindFeature);
        // Starts as a type that no case uses, so a call that returned S_OK without writing would
        // be noticed.
        VARTYPE vt = VT_EMPTY;
        ASSERT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        // Zero-filled.
        const auto* data = static_cast<const unsigned char*>(array->pvData);
        // Checks the bytes of all three elements, 3 * size, since zeroed cells are what later lets
        // an unwritten string or interface be released.
        for (UINT i = 0; i < 3 * c.size; ++i) {
            ASSERT_EQ(data[i], 0);
        }
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

TEST(SafeArrayCreate, RefusesWhatCannotBeAnArray) {
    // Covers the empty and null types, a number and a type without an element size, and the array
    // and by-reference modifiers, which describe a VARIANT's content and not an element.
    for (const VARTYPE vt : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(15), VARTYPE(VT_VOID),
                             VARTYPE(VT_ARRAY | VT_I4), VARTYPE(VT_BYREF | VT_I4)}) {
        EXPECT_EQ(SafeArrayCreateVector(vt, 0, 1), nullptr) << vt;
    }
    SAFEARRAYBOUND bound{1, 0};
    // The first call has a usable bound but no dimensions, the second a dimension count but no
    // bounds.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // Sizes past the address space.
    EXPECT_EQ(SafeArrayCreateVector(VT_R8, 0, 0x40000000), nullptr);
    // Each bound is small by itself, but 0x10000 * 0x10000 is 0x100000000, one more than the
    // largest 32-bit element count.
    SAFEARRAYBOUND huge[2] = {{0x10000, 0}, {0x10000, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, huge), nullptr);
    // Null is accepted here: destroying it succeeds, and both queries answer 0 instead of an error
    // code.
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
}

TEST(SafeArrayBounds, NonZeroLowerBound) {
    // Elements 5, 6 and 7: a lower bound of 5 plus 3 elements puts the upper bound at 5 + 3 - 1 =
    // 7.
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 5, 3);
    ASSERT_NE(array, nullptr);
    LONG lower = 0;
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(upper, 7);
    for (LONG index = 5; index <= 7; ++index) {
        // The value is derived from the index, so a lower bound applied wrongly in either
        // direction would show up as another element's number.
        LONG value = index * 100;
        ASSERT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    }
    for (LONG index = 5; index <= 7; ++index) {
        LONG value = 0;
        ASSERT_EQ(SafeArrayGetElement(array, &index, &value), S_OK);
        EXPECT_EQ(value, index * 100);
    }
    // 4 and 8 lie just outside the range. The two extremes test the subtraction: 0x80000000 is the
    // most negative LONG, and taking 5 from it in 32 bits would wrap to a large positive position.
    for (LONG index : {4, 8, -1, 0x7FFFFFFF, static_cast<LONG>(0x80000000)}) {
        LONG value = 0;
        EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX) << index;
        EXPECT_EQ(SafeArrayPutElement(array, &index, &value), DISP_E_BADINDEX) << index;
        void* where = nullptr;
        EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, &where), DISP_E_BADINDEX) << index;
    }
    // Dimension numbers start at 1, so 0 is as wrong as 2 is for a vector.
    EXPECT_EQ(SafeArrayGetLBound(array, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lower), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetLBound(array, 1, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayBounds, TwoDimensionsFirstIndexVariesFastest) {
    // Dimension 1: 1..3, dimension 2: -1..0.
    SAFEARRAYBOUND bounds[2] = {{3, 1}, {2, -1}};
    SAFEARRAY* array = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 2u);
    // The descriptor stores the last dimension first.
    EXPECT_EQ(array->rgsabound[0].cElements, 2u);
    // These are the bounds given second, for dimension 2.
    EXPECT_EQ(array->rgsabound[0].lLbound, -1);
    struct BoundCase {
        UINT dim;
        LONG lower;
        LONG upper;
    };
    for (const BoundCase c : {BoundCase{1, 1, 3}, BoundCase{2, -1, 0}}) {
        LONG lower = 0;
        LONG upper = 0;
        ASSERT_EQ(SafeArrayGetLBound(array, c.dim, &lower), S_OK);
        ASSERT_EQ(SafeArrayGetUBound(array, c.dim, &upper), S_OK);
        EXPECT_EQ(lower, c.lower) << c.dim;
        EXPECT_EQ(upper, c.upper) << c.dim;
    }
    // Dimension 3 lies one past the last of this two-dimensional array.
    LONG lower = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 3, &lower), DISP_E_BADINDEX);

    for (LONG j = -1; j <= 0; ++j) {
        for (LONG i = 1; i <= 3; ++i) {
            LONG indices[2] = {i, j};
            // Gives each cell a different number: i = 1 makes 9 or 10, i = 2 makes 19 or 20, i = 3
            // makes 29 or 30, depending on j.
            SHORT value = static_cast<SHORT>(10 * i + j);
            ASSERT_EQ(SafeArrayPutElement(array, indices, &value), S_OK);
        }
    }
    SHORT* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    for (LONG j = -1; j <= 0; ++j) {
        for (LONG i = 1; i <= 3; ++i) {
            // The expected layout written out by hand: i moves by one cell and j by a whole row of
            // 3. For i = 3, j = 0 the cell is 2 + 3 * 1 = 5 and holds 30.
            EXPECT_EQ(data[(i - 1) + 3 * (j + 1)], 10 * i + j) << i << "," << j;
        }
    }
    ASSERT_EQ(SafeArrayUnaccessData(array), S_OK);

    struct IndexCase {
        LONG i;
        LONG j;
    };
    // One index at a time leaves its range while the other stays valid: i below and above 1..3,
    // then j above and below -1..0.
    for (const IndexCase c :
         {IndexCase{0, -1}, IndexCase{4, 0}, IndexCase{1, 1}, IndexCase{3, -2}}) {
        LONG indices[2] = {c.i, c.j};
        SHORT value = 0;
        EXPECT_EQ(SafeArrayGetElement(array, indices, &value), DISP_E_BADINDEX)
            << c.i << "," << c.j;
    }
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

// A dimension without elements is a valid array. Its upper bound lies one below the lower, so no
// index fits, not even the lower bound itself.
TEST(SafeArrayBounds, EmptyDimension) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 0);
    ASSERT_NE(array, nullptr);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    LONG index = 0;
    BYTE value = 0;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayLocks, DestroyIsRefusedWhileAccessed) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 8);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
    EXPECT_EQ(data, array->pvData);
    // A second lock on top of the one taken by SafeArrayAccessData shows that locks are counted
    // rather than switched on and off.
    ASSERT_EQ(SafeArrayLock(array), S_OK);
    EXPECT_EQ(array->cLocks, 2u);
    // The refused calls must leave the array intact, because it goes on being used below.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bound{4, 0};
    EXPECT_EQ(SafeArrayRedim(array, &bound), DISP_E_ARRAYISLOCKED);
    // Elements stay reachable while locked.
    LONG index = 3;
    BYTE value = 9;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    // The two release functions lower the same count, so their order does not matter; it has to
    // reach 0 before the final destroy can succeed.
    EXPECT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayLocks, UnlockingAnUnlockedArrayIsAnError) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    // A new array has no locks, so either release function has to fail, and the count must stay at
    // 0 instead of wrapping.
    EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(array->cLocks, 0u);
    EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayUnlock(nullptr), E_INVALIDARG);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
    EXPECT_EQ(SafeArrayAccessData(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayElements, TextIsCopiedBothWays) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 2);
    LONG index = 0;
    // The explicit length makes the trailing NUL part of the text, so the string put in is four
    // bytes long.
    BSTR text = Bytes(std::string_view("odd\0", 4));
    ASSERT_EQ(SafeArrayPutElement(array, &index, text), S_OK);
    SysFreeString(text);  // the array holds its own copy
    BSTR replaced = Bytes("second");
    // Writing to an occupied element has to free the copy stored by the first call.
    ASSERT_EQ(SafeArrayPutElement(array, &index, replaced), S_OK);
    SysFreeString(replaced);

    BSTR out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(TextOf(out), "second");
    BSTR* data = static_cast<BSTR*>(array->pvData);
    // Equal text at a different address shows that reading gives the caller its own string, which
    // is why it is freed here and the array's is left alone.
    EXPECT_NE(out, data[0]);
    SysFreeString(out);

    // An element that was never written reads as a null BSTR, and null is also accepted as a value
    // to store.
    index = 1;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(SafeArrayPutElement(array, &index, nullptr), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayElements, VariantsAreCopiedDeeply) {
    // The vector runs from 1 to 2, so index 2 is the second cell, data[1] in the raw block.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 1, 2);
    LONG index = 2;
    VARIANT text = Text("inside");
    ASSERT_EQ(SafeArrayPutElement(array, &index, &text), S_OK);
    // The original is cleared before the read, so the text found below must come from the array's
    // own copy.
    VariantClear(&text);
    // The destination already holds a valid VARIANT of another type, which the read has to replace
    // completely.
    VARIANT out = I4(5);
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(Describe(out), "BSTR:'inside'");
    const auto* data = static_cast<const VARIANT*>(array->pvData);
    EXPECT_NE(out.bstrVal, data[1].bstrVal);
    VariantClear(&out);
    // The first element was not written: its zeroed bytes are already a valid VT_EMPTY VARIANT.
    index = 1;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(out.vt, VT_EMPTY);
    // Unlike a string or interface element, a VARIANT is passed by address, so null is not a value
    // here.
    EXPECT_EQ(SafeArrayPutElement(array, &index, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayElements, InterfacesAreCounted) {
    // The objects live on the stack and start with one reference, and Release does not delete
    // them, so their counts can still be read after the array is gone.
    TestObject first;
    TestObject second;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(array, &index, first.unknown()), S_OK);
    EXPECT_EQ(first.references(), 2u);
    // Replacing the element gives the first object its reference back and takes one on the second.
    ASSERT_EQ(SafeArrayPutElement(array, &index, second.unknown()), S_OK);
    EXPECT_EQ(first.references(), 1u);
    EXPECT_EQ(second.references(), 2u);
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    EXPECT_EQ(out, second.unknown());
    // Three holders: the test's own reference, the array's, and the one that came with the
    // returned pointer. The next line gives the last of these back.
    EXPECT_EQ(second.references(), 3u);
    second.Release();
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
    // Copying the array shares the object and adds a reference, from 2 to 3. Destroying both
    // arrays then brings it down to 1.
    EXPECT_EQ(second.references(), 3u);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(second.references(), 1u);
}

TEST(SafeArrayElements, ArgumentsAreChecked) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 1);
    LONG index = 0;
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetElement(nullptr, &index, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(array, nullptr, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetElement(array, &index, nullptr), E_INVALIDARG);
    // Null is refused because VT_I4 is a plain type, where pv is the address of the value.
    EXPECT_EQ(SafeArrayPutElement(array, &index, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayPutElement(nullptr, &index, &value), E_INVALIDARG);
    void* where = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, nullptr), E_INVALIDARG);
    ASSERT_EQ(SafeArrayPtrOfIndex(array, &index, &where), S_OK);
    // The lowest index addresses the first byte of the data block.
    EXPECT_EQ(where, array->pvData);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(SafeArrayElements, HoldsPointersInLongElements) {
    // The memo bookmark list keeps byte-array pointers in a VT_I4 array.
    SAFEARRAY* bookmark = SafeArrayCreateVector(VT_UI1, 0, 4);
    SAFEARRAY* list = SafeArrayCreateVector(VT_I4, 0, 2);
    LONG index = 1;
    // The address has to fit a 32-bit LONG for this round trip, in keeping with the 4-byte
    // pointers in the size table above.
    LONG stored = static_cast<LONG>(reinterpret_cast<intptr_t>(bookmark));
    ASSERT_EQ(SafeArrayPutElement(list, &index, &stored), S_OK);
    LONG fetched = 0;
    ASSERT_EQ(SafeArrayGetElement(list, &index, &fetched), S_OK);
    EXPECT_EQ(reinterpret_cast<SAFEARRAY*>(static_cast<intptr_t>(fetched)), bookmark);
    // Destroying the list leaves what its elements point to alone.
    EXPECT_EQ(SafeArrayDestroy(list), S_OK);
    // Still answers after the list was destroyed: a VT_I4 element is a plain number to the array,
    // so nothing it refers to is released.
    EXPECT_EQ(SafeArrayGetDim(bookmark), 1u);
    EXPECT_EQ(SafeArrayDestroy(bookmark), S_OK);
}

TEST(SafeArrayCopy, IsDeepAndUnlocked) {
    SAFEARRAYBOUND bounds[2] = {{2, 10}, {2, 20}};
    SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 2, bounds);
    // The highest index of both dimensions, 10..11 and 20..21, which is cell 1 + 1 * 2 = 3, the
    // last of four. The three cells before it stay null and are copied as null.
    LONG indices[2] = {11, 21};
    BSTR text = Bytes("corner");
    ASSERT_EQ(SafeArrayPutElement(array, indices, text), S_OK);
    SysFreeString(text);
    // Locked on purpose: a lock does not hinder copying, and the count must not be carried over to
    // the copy.
    SafeArrayLock(array);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->cLocks, 0u);
    EXPECT_EQ(SafeArrayGetDim(copy), 2u);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    for (UINT dim = 1; dim <= 2; ++dim) {
        LONG a = 0;
        LONG b = 0;
        SafeArrayGetLBound(array, dim, &a);
        SafeArrayGetLBound(copy, dim, &b);
        EXPECT_EQ(a, b);
    }
    BSTR* original = nullptr;
    BSTR* copied = nullptr;
    SafeArrayPtrOfIndex(array, indices, reinterpret_cast<void**>(&original));
    SafeArrayPtrOfIndex(copy, indices, reinterpret_cast<void**>(&copied));
    // These are addresses of cells, so the strings are compared through them: different pointers,
    // equal text.
    EXPECT_NE(*original, *copied);
    EXPECT_EQ(TextOf(*copied), "corner");
    // The lock has to go before the original can be destroyed. The copy's text is then read again,
    // to show that it did not depend on the original.
    SafeArrayUnlock(array);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    EXPECT_EQ(TextOf(*copied), "corner");
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

    // A value that is neither null nor a real array, so the test sees that the output is actually
    // written. It is not dereferenced.
    SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
    ASSERT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SafeArrayCopy(nullptr, nullptr), E_INVALIDARG);
}

TEST(SafeArrayRedim, ChangesTheLastDimension) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 3);
    for (LONG i = 0; i < 3; ++i) {
        // Stores "a", "b" and "c", so an element's text tells which cell it started in.
        BSTR text = Bytes(std::string(1, static_cast<char>('a' + i)));
        SafeArrayPutElement(array, &i, text);
        SysFreeString(text);
    }
    // Changes the size and the lower bound together. Values stay with their cells, not with their
    // indices: "c" remains in the third cell, which was index 2 and is now index 3.
    SAFEARRAYBOUND grown{5, 1};
    ASSERT_EQ(SafeArrayRedim(array, &grown), S_OK);
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 5);
    BSTR* data = static_cast<BSTR*>(array->pvData);
    EXPECT_EQ(TextOf(data[2]), "c");
    EXPECT_EQ(data[3], nullptr);
    EXPECT_EQ(data[4], nullptr);
    // Shrinking frees the dropped elements (the sanitizer build proves it).
    SAFEARRAYBOUND shrunk{1, 0};
    ASSERT_EQ(SafeArrayRedim(array, &shrunk), S_OK);
    // Resizing moves the data to a new block, so the earlier pointer may not be used any more and
    // is fetched again.
    data = static_cast<BSTR*>(array->pvData);
    EXPECT_EQ(TextOf(data[0]), "a");
    EXPECT_EQ(SafeArrayRedim(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);

    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* matrix = SafeArrayCreate(VT_I4, 2, bounds);
    // Cell 1 + 1 * 2 = 3 both before and after the change, because the dimension being widened is
    // the slowest-varying one. The value must therefore still be found under the same indices.
    LONG corner[2] = {1, 1};
    LONG value = 77;
    SafeArrayPutElement(matrix, corner, &value);
    SAFEARRAYBOUND wider{3, 0};
    ASSERT_EQ(SafeArrayRedim(matrix, &wider), S_OK);
    // Dimension 2 now ends at 2, while dimension 1 keeps its upper bound of 1.
    SafeArrayGetUBound(matrix, 2, &upper);
    EXPECT_EQ(upper, 2);
    SafeArrayGetUBound(matrix, 1, &upper);
    EXPECT_EQ(upper, 1);
    value = 0;
    ASSERT_EQ(SafeArrayGetElement(matrix, corner, &value), S_OK);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(SafeArrayDestroy(matrix), S_OK);
}

TEST(SafeArrayVartype, ComesFromTheFeaturesWithoutARecordedType) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    // Hides the recorded type, so the answer has to come from the kind bits instead. The cell
    // contents and their release do not depend on this flag.
    array->fFeatures &= ~FADF_HAVEVARTYPE;
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
    EXPECT_EQ(vt, VT_VARIANT);
    EXPECT_EQ(SafeArrayGetVartype(array, nullptr), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    SAFEARRAY* plain = SafeArrayCreateVector(VT_R8, 0, 1);
    plain->fFeatures &= ~FADF_HAVEVARTYPE;
    // A VT_R8 array has no kind bit, and its cell size of 8 would fit several types, so the call
    // has to fail instead of guessing.
    EXPECT_EQ(SafeArrayGetVartype(plain, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroy(plain), S_OK);
}

TEST(SafeArrayVectors, BytesRoundTripThroughText) {
    // The bytes include a NUL and a value above 127, so treating them as terminated or 7-bit text
    // would lose something. Three bytes give bounds 0 to 2.
    BSTR text = Bytes(std::string_view("\x01\0\xFF", 3));
    SAFEARRAY* array = nullptr;
    ASSERT_EQ(VectorFromBstr(text, &array), S_OK);
    LONG upper = 0;
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(upper, 2);
    BSTR back = nullptr;
    ASSERT_EQ(BstrFromVector(array, &back), S_OK);
    EXPECT_EQ(TextOf(back), std::string_view("\x01\0\xFF", 3));
    SysFreeString(back);
    SafeArrayDestroy(array);
    SysFreeString(text);

    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 1);
    // The elements are 4 bytes wide, not single bytes. The output still held the address of the
    // string freed above, so finding null shows that it is reset even when the call fails.
    EXPECT_EQ(BstrFromVector(numbers, &back), E_INVALIDARG);
    EXPECT_EQ(back, nullptr);
    SafeArrayDestroy(numbers);
    // No string becomes an array with no elements, not a null array, so the caller still has
    // something to destroy.
    ASSERT_EQ(VectorFromBstr(nullptr, &array), S_OK);
    EXPECT_EQ(array->rgsabound[0].cElements, 0u);
    SafeArrayDestroy(array);
}

}  // namespace
