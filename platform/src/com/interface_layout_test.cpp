// The binary contract of the interfaces: other modules (and the VARIANT code)
// call IUnknown through a mirror of its first three stdcall slots.
#include <gtest/gtest.h>

#include "com_test_support.h"
#include "qvxwin/com.h"

namespace {

using qvx::com::testing::LocalFactory;

static_assert(sizeof(IUnknown) == sizeof(void*), "an interface is one vtable pointer");
static_assert(sizeof(IClassFactory) == sizeof(void*));

typedef HRESULT(STDMETHODCALLTYPE* QueryInterfaceSlot)(void*, REFIID, void**);
typedef ULONG(STDMETHODCALLTYPE* CountSlot)(void*);
typedef HRESULT(STDMETHODCALLTYPE* LockServerSlot)(void*, BOOL);

TEST(InterfaceLayoutTest, SlotsAreInWindowsOrder) {
    LocalFactory object;
    IClassFactory* factory = &object;
    void** vtable = *reinterpret_cast<void***>(factory);

    void* queried = nullptr;
    EXPECT_EQ(reinterpret_cast<QueryInterfaceSlot>(vtable[0])(factory, IID_IUnknown, &queried),
              S_OK);
    EXPECT_EQ(queried, factory);
    EXPECT_EQ(reinterpret_cast<CountSlot>(vtable[1])(factory), 3u);  // AddRef
    EXPECT_EQ(reinterpret_cast<CountSlot>(vtable[2])(factory), 2u);  // Release
    EXPECT_EQ(reinterpret_cast<CountSlot>(vtable[2])(factory), 1u);
    EXPECT_EQ(reinterpret_cast<LockServerSlot>(vtable[4])(factory, TRUE), S_OK);
    EXPECT_EQ(object.references(), 1u);
}

}  // namespace
