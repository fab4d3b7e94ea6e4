/*
 * Checks how COM initialisation is counted per thread and when a thread may use COM. ProbeCom
 * makes a call that needs COM, and the tests compare its result with CO_E_NOTINITIALIZED before,
 * between and after the initialising calls. The counts outlive a single test, so each test must
 * balance its successful calls with CoUninitialize before it ends.
 */
#include <gtest/gtest.h>

#include <thread>

#include "com_test_support.h"
#include "qvxwin/com.h"

namespace {

using qvx::com::testing::LocalFactory;

// Whether the calling thread may use COM, seen through a call that needs it.
HRESULT ProbeCom() {
    // A non-null start value, so that the check below proves that the failed call cleared the
    // pointer.
    void* object = reinterpret_cast<void*>(1);
    HRESULT hr = CoGetClassObject(CLSID_NULL, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, &object);
    EXPECT_EQ(object, nullptr);
    return hr;
}

// Three calls bring the count to 3. After two releases it is 1 and COM still works; the third ends
// it.
TEST(ApartmentTest, FirstCallCountsOkFurtherCallsFalse) {
    EXPECT_EQ(ProbeCom(), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_NE(ProbeCom(), CO_E_NOTINITIALIZED);
    CoUninitialize();
    EXPECT_EQ(ProbeCom(), CO_E_NOTINITIALIZED);
    // Surplus calls do nothing: the next initialisation is a first one again.
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(ApartmentTest, ChangingTheModelIsRefusedAndNotCounted) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    // One call is enough here, because the refused one added nothing to the count.
    CoUninitialize();
    EXPECT_EQ(ProbeCom(), CO_E_NOTINITIALIZED);

    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(ProbeCom(), CO_E_NOTINITIALIZED);
}

TEST(ApartmentTest, ReservedMustBeNull) {
    int reserved = 0;
    EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
    EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    EXPECT_EQ(ProbeCom(), CO_E_NOTINITIALIZED);
}

TEST(ApartmentTest, CountsArePerThread) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    HRESULT otherFirst = E_FAIL;
    HRESULT otherProbe = S_OK;
    // Joined at once, so the results are complete before they are read and this thread stays
    // initialised throughout.
    std::thread([&] {
        otherProbe = ProbeCom();  // an apartment elsewhere does not count here
        otherFirst = CoInitialize(nullptr);
        CoUninitialize();
    }).join();
    EXPECT_EQ(otherProbe, CO_E_NOTINITIALIZED);
    EXPECT_EQ(otherFirst, S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // this thread's count is untouched
    CoUninitialize();
    CoUninitialize();
}

TEST(ApartmentTest, AThreadWithoutInitialisationJoinsTheMultithreadedApartment) {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    LocalFactory object;
    HRESULT registered = E_FAIL;
    HRESULT revoked = E_FAIL;
    // This thread never initialises COM itself; both calls rely on the multithreaded apartment
    // that the main thread holds open.
    std::thread([&] {
        DWORD cookie = 0;
        registered = CoRegisterClassObject(CLSID_QvxTestUnknown, &object, CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie);
        revoked = CoRevokeClassObject(cookie);
    }).join();
    EXPECT_EQ(registered, S_OK);
    EXPECT_EQ(revoked, S_OK);
    // Back at one reference, so revoking released what the registration held on this stack object.
    EXPECT_EQ(object.references(), 1u);
    CoUninitialize();
}

}  // namespace
