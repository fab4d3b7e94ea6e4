// Allocation failures: every operation that allocates either succeeds or reports
// E_OUTOFMEMORY (or a null result) with its output as it was and nothing leaked; the sanitizer
// build checks the leaks.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "oleauto_test_support.h"
#include "qvxwin/oleauto.h"

namespace {

using namespace oleauto_test;

// The allocation limit is state shared by all threads and outlives a test, so it is lifted after
// each one, even when an assertion ended the test early.
class OleAutoFault : public testing::Test {
  protected:
    void TearDown() override { QvxOleAutoFailAllocations(-1); }

    // Runs `prepare` freely, then `operation` with the hook letting 0, 1, 2, ... allocations
    // through, then `check` freely, until the operation succeeds; every earlier run must fail
    // cleanly. Returns how many runs failed.
    static int FailEachAllocation(const std::function<void()>& prepare,
                                  const std::function<HRESULT()>& operation,
                                  const std::function<bool(HRESULT)>& check) {
        for (LONG allowed = 0; allowed < 100; ++allowed) {
            // Runs before the limit is set, so its own allocations are not counted.
            prepare();
            QvxOleAutoFailAllocations(allowed);
            const HRESULT hr = operation();
            // Lifted before the check, which may itself allocate in order to describe or compare
            // values.
            QvxOleAutoFailAllocations(-1);
            EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
            EXPECT_TRUE(check(hr)) << "after " << allowed << " allocations";
            // Runs with 0 to allowed - 1 allocations have failed, so the first success tells how
            // many allocations the operation needs. The tests compare this count exactly, and an
            // additional allocation in an operation changes it.
            if (hr == S_OK) {
                return static_cast<int>(allowed);
            }
        }
        ADD_FAILURE() << "never succeeded";
        return -1;
    }
};

TEST_F(OleAutoFault, HookCountsSuccessesThenFailsUntilReset) {
    QvxOleAutoFailAllocations(2);
    BSTR first = SysAllocStringByteLen("a", 1);
    // The string used the first of the two allocations and the descriptor takes the second, so the
    // data block fails. The call must return null and release the descriptor it already had.
    SAFEARRAY* descriptorOnly = SafeArrayCreateVector(VT_I4, 0, 1);  // descriptor, then data
    BSTR third = SysAllocStringByteLen("c", 1);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(descriptorOnly, nullptr);
    EXPECT_EQ(third, nullptr);
    // Failure lasts: later requests are refused too, until the limit is lifted.
    EXPECT_EQ(SysAllocString(u"x"), nullptr);
    QvxOleAutoFailAllocations(-1);
    BSTR again = SysAllocStringByteLen("d", 1);
    EXPECT_NE(again, nullptr);
    SysFreeString(first);
    SysFreeString(again);
}

TEST_F(OleAutoFault, HookIsExactAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kAttempts = 500;
    // Four threads make 2000 attempts against one limit of 500, so exactly 500 may succeed in
    // total. Freeing a string does not give its allocation back, otherwise the count would be
    // higher.
    QvxOleAutoFailAllocations(kAttempts);
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&successes] {
            for (int i = 0; i < kAttempts; ++i) {
                BSTR value = SysAllocStringByteLen("thread", 6);
                if (value != nullptr) {
                    ++successes;
                    SysFreeString(value);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(successes.load(), kAttempts);
}

TEST_F(OleAutoFault, VariantCopyOfAnArrayOfText) {
    VARIANT source = Empty();
    source.vt = VT_ARRAY | VT_VARIANT;
    source.parray = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    for (LONG i = 0; i < 3; ++i) {
        VARIANT element = Text("element " + std::to_string(i));
        SafeArrayPutElement(source.parray, &i, &element);
        // The array holds its own copy of the string, so the local one must be cleared.
        VariantClear(&element);
    }
    VARIANT target = Empty();
    const int failures = FailEachAllocation(
        [&] { target = Text("previous"); }, [&] { return VariantCopy(&target, &source); },
        [&](HRESULT hr) {
            // A failed copy must leave the old text in the target. The target is then cleared on
            // success and failure alike, because the next prepare step overwrites it without
            // freeing.
            const bool clean = hr == S_OK || Describe(target) == "BSTR:'previous'";
            VariantClear(&target);
            return clean;
        });
    // Descriptor, data and three strings.
    EXPECT_EQ(failures, 5);
    VariantClear(&source);
}

TEST_F(OleAutoFault, ChangeTypeToText) {
    for (VARIANT source : {R8(1.5), Date(36526.5), Cy(12345), Bool(VARIANT_TRUE)}) {
        const std::string from = Describe(source);
        VARIANT target = Empty();
        const int failures = FailEachAllocation(
            [&] { target = I4(9); },
            [&] { return VariantChangeType(&target, &source, VARIANT_ALPHABOOL, VT_BSTR); },
            [&](HRESULT hr) {
                // The target starts with a type and value unlike any source, so a half-finished
                // conversion would show.
                const bool clean = hr == S_OK || Describe(target) == "I4:9";
                VariantClear(&target);
                return clean;
            });
        // Only the resulting string is allocated through the hook, so a single run fails.
        EXPECT_EQ(failures, 1) << from;
    }
}

TEST_F(OleAutoFault, SafeArrayOperations) {
    SAFEARRAY* source = SafeArrayCreateVector(VT_BSTR, 0, 2);
    for (LONG i = 0; i < 2; ++i) {
        BSTR text = Bytes("text");
        SafeArrayPutElement(source, &i, text);
        SysFreeString(text);
    }
    SAFEARRAY* copy = nullptr;
    // The pointer starts out non-null, so finding null after a failure proves that SafeArrayCopy
    // reset it.
    EXPECT_EQ(FailEachAllocation([&] { copy = reinterpret_cast<SAFEARRAY*>(1); },
                                 [&] { return SafeArrayCopy(source, &copy); },
                                 [&](HRESULT hr) {
                                     const bool clean = hr == S_OK || copy == nullptr;
                                     SafeArrayDestroy(copy);
                                     return clean;
                                 }),
              4);  // descriptor, data, two strings
    SAFEARRAYBOUND bound{4, 0};
    // Growing from two to four elements takes one new data block. A failed run must keep the count
    // at 2 and the array usable, since the next run resizes the same array.
    EXPECT_EQ(FailEachAllocation(
                  [] {}, [&] { return SafeArrayRedim(source, &bound); },
                  [&](HRESULT hr) { return hr == S_OK || source->rgsabound[0].cElements == 2; }),
              1);
    BSTR text = nullptr;
    // Valid only because the resize above left four elements. The new slot starts as null, and a
    // failed put must leave it so.
    LONG index = 3;
    EXPECT_EQ(FailEachAllocation([&] { text = Bytes("put"); },
                                 [&] { return SafeArrayPutElement(source, &index, text); },
                                 [&](HRESULT hr) {
                                     // Freed even after a successful put, because the array stores
                                     // a copy; the comparison below reads that copy.
                                     SysFreeString(text);
                                     BSTR* data = static_cast<BSTR*>(source->pvData);
                                     return hr == S_OK ? TextOf(data[3]) == "put"
                                                       : data[3] == nullptr;
                                 }),
              1);
    SAFEARRAY* created = nullptr;
    EXPECT_EQ(FailEachAllocation([] {},
                                 [&] {
                                     // Returns a pointer and no HRESULT, so null is translated for
                                     // the helper. The ten elements start out empty, which leaves
                                     // the descriptor and the data as the only allocations.
                                     created = SafeArrayCreateVector(VT_VARIANT, 0, 10);
                                     return created != nullptr ? S_OK : E_OUTOFMEMORY;
                                 },
                                 [&](HRESULT) {
                                     SafeArrayDestroy(created);
                                     return true;
                                 }),
              2);
    SafeArrayDestroy(source);
}

}  // namespace
