// The engine as an in-process COM server: how the driver loads it, what its objects answer to
// QueryInterface, and exact reference counts.
#include "objects/engine_exports.h"
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

using ServerTest = EngineTest;

TEST_F(ServerTest, ObjectsAnswerIUnknownIDispatchAndTheirOwnInterfaceOnly) {
    // Each successful QueryInterface below adds a reference, hence the three Release calls further
    // down; leaving one out would keep the engine alive beyond the fixture.
    void* unknown = nullptr;
    void* dispatch = nullptr;
    void* own = nullptr;
    ASSERT_EQ(engine_->QueryInterface(IID_IUnknown, &unknown), S_OK);
    ASSERT_EQ(engine_->QueryInterface(IID_IDispatch, &dispatch), S_OK);
    ASSERT_EQ(engine_->QueryInterface(IID_DBEngine, &own), S_OK);
    // One object, one identity.
    EXPECT_EQ(unknown, static_cast<void*>(engine_.Get()));
    // COM asks for one fixed pointer only for IUnknown. Here IDispatch and the object's own
    // interface share it too.
    EXPECT_EQ(dispatch, unknown);
    EXPECT_EQ(own, unknown);
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IUnknown*>(dispatch)->Release();
    static_cast<IUnknown*>(own)->Release();

    // Starts non-null, so that the null afterwards shows the failing call cleared it.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(engine_->QueryInterface(IID_Recordset, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(engine_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    ComPtr<Workspace> workspace = DefaultWorkspace();
    ComPtr<::Database> asDatabase;
    EXPECT_EQ(workspace.QueryInto(IID_Database, &asDatabase), E_NOINTERFACE);
    ComPtr<Workspace> again;
    EXPECT_EQ(workspace.QueryInto(IID_Workspace, &again), S_OK);
}

TEST_F(ServerTest, ReferenceCountsAreExactAndObjectsGoWithTheirLastRelease) {
    // Counts are taken relative to this one, because the fixture's engine is already alive.
    const long before = LiveObjectCount();
    Workspaces* workspaces = nullptr;
    ASSERT_EQ(engine_->get_Workspaces(&workspaces), S_OK);
    EXPECT_EQ(LiveObjectCount(), before + 1);
    // AddRef and Release return the new count, so a fresh object goes from 1 to 2 and back to 1.
    EXPECT_EQ(workspaces->AddRef(), 2u);
    EXPECT_EQ(workspaces->Release(), 1u);

    Workspace* workspace = nullptr;
    ASSERT_EQ(workspaces->get_Item(Var::I2(0), &workspace), S_OK);
    // The collection and its item are two objects, hence two more than before.
    EXPECT_EQ(LiveObjectCount(), before + 2);
    // An item does not keep its collection's COM object alive, nor the other way round.
    EXPECT_EQ(workspaces->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(), before + 1);
    BSTR user = nullptr;
    // The item still answers after its collection has gone, because it holds shared state and not
    // the collection's reference.
    EXPECT_EQ(workspace->get_UserName(&user), S_OK);
    EXPECT_EQ(Take(user), "Admin");
    EXPECT_EQ(workspace->Release(), 0u);
    EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(ServerTest, EachInstanceIsItsOwnEngine) {
    ComPtr<DBEngine> second = CreateEngine();
    ASSERT_TRUE(second);
    EXPECT_NE(second.Get(), engine_.Get());
    // The name is set on the second engine alone; the first must still give its own default below.
    Text user("bob");
    ASSERT_EQ(second->put_DefaultUser(user.get()), S_OK);
    BSTR first = nullptr;
    ASSERT_EQ(engine_->get_DefaultUser(&first), S_OK);
    EXPECT_EQ(Take(first), "Admin");
    // Errors belong to the engine whose call failed.
    ComPtr<Workspaces> refused;
    // With that user the second engine refuses its workspaces, which gives a failed call to look
    // for in the first engine's errors.
    EXPECT_EQ(second->get_Workspaces(refused.Put()), kDaoError(3029));
    EXPECT_TRUE(ErrorNumbers().empty());
}

TEST_F(ServerTest, FactoryRefusesAggregationAndOtherClasses) {
    ComPtr<IClassFactory> factory;
    // Goes through COM's own activation, as a client would; the last check in this test calls the
    // export directly.
    ASSERT_EQ(CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.PutVoid()),
              S_OK);
    ComPtr<IUnknown> made;
    // The outer object is refused before an engine is made, whatever interface is asked for.
    EXPECT_EQ(factory->CreateInstance(engine_.Get(), IID_IUnknown, made.PutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(made);
    // Here an engine is made first and dropped again when it does not know the interface.
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_Recordset, made.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(made);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_DBEngine, made.PutVoid()), S_OK);
    EXPECT_TRUE(made);

    void* object = reinterpret_cast<void*>(1);
    // An interface id stands in for a class id: whatever differs from CLSID_DBEngine is refused,
    // before the requested interface is looked at.
    EXPECT_EQ(DllGetClassObject(IID_Recordset, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ServerTest, CanUnloadOnlyWhenNothingIsHeld) {
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // engine_ is alive
    // The move empties the fixture's pointer, so the Reset drops the last reference to the engine.
    ComPtr<DBEngine> held = std::move(engine_);
    held.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_DBEngine, IID_IClassFactory, factory.PutVoid()), S_OK);
    // No engine exists now; the factory reference alone keeps the server loaded.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    // The reference is gone and only the lock holds the server.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // The lock is counted for the server, not for a pointer, so a newly fetched factory can undo
    // it.
    ASSERT_EQ(DllGetClassObject(CLSID_DBEngine, IID_IClassFactory, factory.PutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ServerTest, EngineAnswersVersionAndDefaultUser) {
    BSTR version = nullptr;
    ASSERT_EQ(engine_->get_Version(&version), S_OK);
    EXPECT_EQ(Take(version), "3.0");
    BSTR user = nullptr;
    ASSERT_EQ(engine_->get_DefaultUser(&user), S_OK);
    EXPECT_EQ(Take(user), "Admin");
    EXPECT_EQ(engine_->get_DefaultUser(nullptr), E_POINTER);
}

}  // namespace
}  // namespace qvx::enginetest
