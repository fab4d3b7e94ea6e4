#include "qvxwin/comptr.h"

#include <gtest/gtest.h>

#include <utility>

#include "com_test_support.h"

namespace {

using qvx::com::testing::LocalFactory;

// Each test starts with the object's own reference (1) and ends where it began:
// every owner released exactly what it held.
class ComPtrTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(object.references(), 1u); }
    LocalFactory object;
};

TEST_F(ComPtrTest, AdoptReleasesOnceAtTheEnd) {
    object.AddRef();
    {
        auto owner = ComPtr<IClassFactory>::Adopt(&object);
        EXPECT_EQ(object.references(), 2u);
        EXPECT_EQ(owner.Get(), &object);
    }
    EXPECT_EQ(object.references(), 1u);
}

TEST_F(ComPtrTest, ShareTakesAReferenceOfItsOwn) {
    auto owner = ComPtr<IClassFactory>::Share(&object);
    EXPECT_EQ(object.references(), 2u);
    owner.Reset();
    EXPECT_EQ(object.references(), 1u);
    owner.Reset();  // empty: nothing more to release
    EXPECT_FALSE(owner);
}

TEST_F(ComPtrTest, MoveHandsTheReferenceOver) {
    auto first = ComPtr<IClassFactory>::Share(&object);
    ComPtr<IClassFactory> second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(object.references(), 2u);
    ComPtr<IUnknown> base(std::move(second));
    EXPECT_EQ(object.references(), 2u);
    ComPtr<IUnknown> other = ComPtr<IUnknown>::Share(&object);
    other = std::move(base);  // releases other's, takes base's
    EXPECT_EQ(object.references(), 2u);
    ComPtr<IUnknown>& same = other;
    other = std::move(same);  // moving into itself keeps the one reference
    EXPECT_EQ(object.references(), 2u);
    other = nullptr;
}

TEST_F(ComPtrTest, AttachReleasesTheOldDetachGivesUp) {
    auto owner = ComPtr<IClassFactory>::Share(&object);
    object.AddRef();
    owner.Attach(&object);  // the old reference is released, the new one kept
    EXPECT_EQ(object.references(), 2u);
    IClassFactory* raw = owner.Detach();
    EXPECT_FALSE(owner);
    EXPECT_EQ(object.references(), 2u);
    raw->Release();
}

TEST_F(ComPtrTest, PutReleasesBeforeTheCalleeWrites) {
    auto owner = ComPtr<IClassFactory>::Share(&object);
    ASSERT_EQ(object.QueryInterface(IID_IClassFactory, owner.PutVoid()), S_OK);
    EXPECT_EQ(object.references(), 2u);
}

TEST_F(ComPtrTest, QueryIntoAnotherOwnerAndIntoItself) {
    auto owner = ComPtr<IUnknown>::Share(&object);
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(owner.QueryInto(IID_IClassFactory, &factory), S_OK);
    EXPECT_EQ(object.references(), 3u);
    EXPECT_EQ(owner.QueryInto(IID_IUnknown, &owner), S_OK);
    EXPECT_EQ(object.references(), 3u);
    EXPECT_EQ(owner.QueryInto(IID_IDispatch, &factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);
    EXPECT_EQ(object.references(), 2u);
    ComPtr<IUnknown> empty;
    EXPECT_EQ(empty.QueryInto(IID_IUnknown, &owner), E_POINTER);
    EXPECT_FALSE(owner);
}

}  // namespace
