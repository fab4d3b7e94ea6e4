#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "com_test_support.h"
#include "qvxwin/com.h"
#include "qvxwin/comptr.h"
#include "qvxwin/modules.h"
#include "qvxwin/qvxext.h"
#include "test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx::com::testing;

// Each test runs in a COM session with a registration file of its own (absent
// until the test writes it), so that nothing of the user's configuration counts.
class ClassObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.path().empty());
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        initialized_ = true;
    }
    void TearDown() override {
        EndSession();
        // The last CoUninitialize frees the server libraries COM loaded.
        EXPECT_FALSE(ServerLoaded());
    }

    void EndSession() {
        if (initialized_) {
            CoUninitialize();
            initialized_ = false;
        }
    }

    void Register(const std::string& lines) { WriteText(registrationFile_, lines); }
    std::string Line(REFCLSID clsid, const std::string& path) {
        return GuidText(clsid) + "=" + path + "\n";
    }

    TempFolder folder_;
    fs::path registrationFile_ = folder_.path() / "config" / "com-servers.ini";
    ScopedEnvironment environment_{"QVX_COM_SERVERS", registrationFile_.string()};
    bool initialized_ = false;
};

TEST_F(ClassObjectTest, RegisteredServerGivesObjectsWhoseReferencesReturnToZero) {
    Register("; test servers\n[servers]\n\n" + Line(CLSID_QvxTestCounter, kServerPath));

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
    ASSERT_TRUE(factory);
    EXPECT_EQ(ServerLiveObjects(), 1);

    ComPtr<IQvxTestCounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IQvxTestCounter, counter.PutVoid()), S_OK);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(counter->Increment(), 2);
    EXPECT_EQ(counter->AddRef(), 2u);
    EXPECT_EQ(counter->Release(), 1u);
    EXPECT_EQ(ServerLiveObjects(), 2);

    EXPECT_EQ(factory.Detach()->Release(), 0u);
    EXPECT_EQ(counter.Detach()->Release(), 0u);
    EXPECT_EQ(ServerLiveObjects(), 0);
}

TEST_F(ClassObjectTest, RelativePathIsTakenFromTheFilesFolder) {
    fs::create_directories(folder_.path() / "lib");
    fs::create_symlink(kServerPath, folder_.path() / "lib" / "server.so");
    Register("  " + GuidText(CLSID_QvxTestCounter) + " = \"../lib/server.so\"  \n");

    ComPtr<IUnknown> object;
    ASSERT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                               object.PutVoid()),
              S_OK);
    EXPECT_TRUE(object);
}

TEST_F(ClassObjectTest, CoCreateInstanceReleasesTheClassObject) {
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    ComPtr<IQvxTestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_QvxTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IQvxTestCounter, counter.PutVoid()),
              S_OK);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(ServerLiveObjects(), 1);  // the counter only
    counter.Reset();
    EXPECT_EQ(ServerLiveObjects(), 0);

    LocalFactory outer;
    void* aggregated = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_QvxTestCounter, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               &aggregated),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
    EXPECT_EQ(ServerLiveObjects(), 0);
}

struct FailureCase {
    const char* name;
    CLSID clsid;
    std::string registeredPath;  // empty: no line for the class
    IID iid;
    HRESULT expected;
};

TEST_F(ClassObjectTest, FailuresGiveTheirCodesAndNoPointer) {
    WriteText(folder_.path() / "not-a-library.so", "plain text\n");
    const FailureCase cases[] = {
        {"not registered anywhere", CLSID_QvxTestUnknown, "", IID_IClassFactory,
         REGDB_E_CLASSNOTREG},
        {"registered file missing", CLSID_QvxTestUnknown, "missing/server.so", IID_IClassFactory,
         CO_E_DLLNOTFOUND},
        {"library without the export", CLSID_QvxTestUnknown, kNoEntryPath, IID_IClassFactory,
         CO_E_ERRORINDLL},
        {"file that is no library", CLSID_QvxTestUnknown, "../not-a-library.so", IID_IClassFactory,
         CO_E_ERRORINDLL},
        {"registered server without the class", CLSID_QvxTestUnknown, kServerPath,
         IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
        {"interface the class object lacks", CLSID_QvxTestCounter, kServerPath, IID_IQvxTestCounter,
         E_NOINTERFACE},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Register(c.registeredPath.empty() ? "" : Line(c.clsid, c.registeredPath));
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoGetClassObject(c.clsid, CLSCTX_INPROC_SERVER, nullptr, c.iid, &object),
                  c.expected);
        EXPECT_EQ(object, nullptr);
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  c.iid == IID_IClassFactory ? c.expected : S_OK);
        if (object != nullptr && object != reinterpret_cast<void*>(1)) {
            static_cast<IUnknown*>(object)->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
    EXPECT_EQ(ServerLiveObjects(), 0);
}

TEST_F(ClassObjectTest, NullOutPointerIsRefused) {
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoCreateInstance(CLSID_QvxTestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               nullptr),
              E_INVALIDARG);
}

TEST_F(ClassObjectTest, NothingWorksBeforeCoInitialize) {
    EndSession();
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    LocalFactory local;
    DWORD cookie = 7;
    EXPECT_EQ(CoRegisterClassObject(CLSID_QvxTestCounter, &local, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(local.references(), 1u);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_QvxTestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               &object),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    EXPECT_FALSE(ServerLoaded());
}

TEST_F(ClassObjectTest, ServerStaysLoadedUntilTheLastCoUninitialize) {
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    ASSERT_EQ(CoInitialize(nullptr), S_FALSE);
    {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.PutVoid()),
                  S_OK);
    }
    EXPECT_TRUE(ServerLoaded());
    CoUninitialize();
    EXPECT_TRUE(ServerLoaded());
    EndSession();
    EXPECT_FALSE(ServerLoaded());
}

TEST_F(ClassObjectTest, FreeUnusedLibrariesAsksTheServer) {
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    ComPtr<IQvxTestCounter> counter;
    ASSERT_EQ(CoCreateInstance(CLSID_QvxTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IQvxTestCounter, counter.PutVoid()),
              S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ServerLoaded());  // an object is alive
    EXPECT_EQ(counter->Increment(), 1);
    counter.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ServerLoaded());
    // Loaded again on demand.
    ASSERT_EQ(CoCreateInstance(CLSID_QvxTestCounter, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IQvxTestCounter, counter.PutVoid()),
              S_OK);
    counter.Reset();
}

// ---- Class objects registered in the process --------------------------------

TEST_F(ClassObjectTest, RegisteredClassObjectComesBeforeTheServerLibrary) {
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    LocalFactory local;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestCounter, &local, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(local.references(), 2u);  // COM holds one

    for (int i = 0; i < 2; ++i) {
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.PutVoid()),
                  S_OK);
        EXPECT_EQ(factory.Get(), &local);
    }
    EXPECT_FALSE(ServerLoaded());

    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(local.references(), 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);

    ComPtr<IClassFactory> fromServer;
    ASSERT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, fromServer.PutVoid()),
              S_OK);
    EXPECT_NE(fromServer.Get(), &local);
    EXPECT_TRUE(ServerLoaded());
}

struct RegistrationCase {
    const char* name;
    DWORD context;
    DWORD flags;
    DWORD askedContext;
    int visibleTimes;  // how many CoGetClassObject calls find it
};

TEST_F(ClassObjectTest, RegistrationFlagsDecideWhoFindsTheObject) {
    const RegistrationCase cases[] = {
        {"multiple use", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, 3},
        {"single use", CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, CLSCTX_INPROC_SERVER, 1},
        {"multiple-use local server serves in-process", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
         CLSCTX_INPROC_SERVER, 3},
        {"separate local server does not", CLSCTX_LOCAL_SERVER, REGCLS_MULTI_SEPARATE,
         CLSCTX_INPROC_SERVER, 0},
        {"suspended", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED,
         CLSCTX_INPROC_SERVER, 0},
        {"other context asked", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_LOCAL_SERVER, 0},
    };
    for (const RegistrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        LocalFactory local;
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &local, c.context, c.flags, &cookie),
                  S_OK);
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            ComPtr<IUnknown> object;
            if (CoGetClassObject(CLSID_QvxTestUnknown, c.askedContext, nullptr, IID_IUnknown,
                                 object.PutVoid()) == S_OK) {
                EXPECT_EQ(object.Get(), &local);
                ++found;
            }
        }
        EXPECT_EQ(found, c.visibleTimes);
        EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
        EXPECT_EQ(local.references(), 1u);
    }
}

TEST_F(ClassObjectTest, SuspendedRegistrationAppearsOnResume) {
    LocalFactory local;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &local, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
              S_OK);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestUnknown, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                               object.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoResumeClassObjects(), S_OK);
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestUnknown, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                               object.PutVoid()),
              S_OK);
    EXPECT_EQ(object.Get(), &local);
    object.Reset();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
}

TEST_F(ClassObjectTest, RegistrationsAreIndependentAndTheLatestIsFound) {
    LocalFactory first;
    LocalFactory second;
    DWORD firstCookie = 0;
    DWORD secondCookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &first, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &firstCookie),
              S_OK);
    ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &second, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &secondCookie),
              S_OK);
    EXPECT_NE(firstCookie, secondCookie);
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoGetClassObject(CLSID_QvxTestUnknown, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                               object.PutVoid()),
              S_OK);
    EXPECT_EQ(object.Get(), &second);
    EXPECT_EQ(CoRevokeClassObject(secondCookie), S_OK);
    ASSERT_EQ(CoGetClassObject(CLSID_QvxTestUnknown, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown,
                               object.PutVoid()),
              S_OK);
    EXPECT_EQ(object.Get(), &first);
    object.Reset();
    EXPECT_EQ(CoRevokeClassObject(firstCookie), S_OK);
    EXPECT_EQ(first.references(), 1u);
    EXPECT_EQ(second.references(), 1u);
}

TEST_F(ClassObjectTest, RegistrationRefusesNullArguments) {
    LocalFactory local;
    DWORD cookie = 5;
    EXPECT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, nullptr, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &local, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(local.references(), 1u);
}

TEST_F(ClassObjectTest, LastCoUninitializeRevokesWhatIsStillRegistered) {
    LocalFactory local;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_QvxTestUnknown, &local, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    EndSession();
    EXPECT_EQ(local.references(), 1u);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    initialized_ = true;
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
}

// ---- The default server beside the calling module ----------------------------

// A copy of the caller module in a folder of its own, with what the folder
// offers as libqvxengine.so, loaded for the test.
class DefaultServerTest : public ClassObjectTest {
  protected:
    void Place(const std::string& engineTarget) {
        fs::copy_file(kCallerPath, folder_.path() / "caller.so");
        if (!engineTarget.empty()) {
            fs::create_symlink(engineTarget, folder_.path() / "libqvxengine.so");
        }
        caller_ = LoadLibraryA((folder_.path() / "caller.so").c_str());
        ASSERT_NE(caller_, nullptr);
        getClassObject_ = QvxProcAs<Entry>(GetProcAddress(caller_, "QvxTestCallerGetClassObject"));
        createInstance_ = QvxProcAs<Entry>(GetProcAddress(caller_, "QvxTestCallerCreateInstance"));
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(createInstance_, nullptr);
    }
    void TearDown() override {
        ClassObjectTest::TearDown();
        if (caller_ != nullptr) {
            EXPECT_TRUE(FreeLibrary(caller_));
        }
    }

    typedef HRESULT(WINAPI* Entry)(REFCLSID, REFIID, void**);
    HMODULE caller_ = nullptr;
    Entry getClassObject_ = nullptr;
    Entry createInstance_ = nullptr;
};

TEST_F(DefaultServerTest, EngineBesideTheCallerServesItsClasses) {
    Place(kServerPath);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject_(CLSID_QvxTestCounter, IID_IClassFactory, factory.PutVoid()), S_OK);
    ComPtr<IQvxTestCounter> counter;
    ASSERT_EQ(createInstance_(CLSID_QvxTestCounter, IID_IQvxTestCounter, counter.PutVoid()), S_OK);
    EXPECT_EQ(counter->Increment(), 1);
    EXPECT_EQ(ServerLiveObjects(), 2);
    factory.Reset();
    counter.Reset();
    EXPECT_EQ(ServerLiveObjects(), 0);

    // The test executable's own folder has no engine: from here the class is unknown.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(DefaultServerTest, ClassTheEngineDoesNotKnowIsNotRegistered) {
    Place(kServerPath);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(CLSID_QvxTestUnknown, IID_IClassFactory, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(createInstance_(CLSID_QvxTestUnknown, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

TEST_F(DefaultServerTest, RegistrationFileComesBeforeTheDefault) {
    Place(kNoEntryPath);
    Register(Line(CLSID_QvxTestCounter, kServerPath));
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(getClassObject_(CLSID_QvxTestCounter, IID_IClassFactory, factory.PutVoid()), S_OK);
}

TEST_F(DefaultServerTest, EngineWithoutTheExportIsAnErrorInTheLibrary) {
    Place(kNoEntryPath);
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(CLSID_QvxTestCounter, IID_IClassFactory, &object), CO_E_ERRORINDLL);
    EXPECT_EQ(object, nullptr);
}

TEST_F(DefaultServerTest, NoEngineBesideTheCaller) {
    Place("");
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject_(CLSID_QvxTestCounter, IID_IClassFactory, &object),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
}

}  // namespace

namespace {

// What DllRegisterServer and DllUnregisterServer do on Linux: the class's line of the
// registration file, through which COM then finds the server.
class ServerRegistrationTest : public ClassObjectTest {
  protected:
    void SetUp() override {
        ClassObjectTest::SetUp();
        server_ = LoadLibraryA(kServerPath.c_str());
        other_ = LoadLibraryA(kNoEntryPath.c_str());
        ASSERT_NE(server_, nullptr);
        ASSERT_NE(other_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(server_);
        FreeLibrary(other_);
        ClassObjectTest::TearDown();
    }
    std::string FileText() {
        std::ifstream in(registrationFile_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    HMODULE server_ = nullptr;
    HMODULE other_ = nullptr;
    const std::string kKept = "; kept\n" + Line(CLSID_QvxTestUnknown, "/elsewhere/other.so");
};

TEST_F(ServerRegistrationTest, RegisteringReplacesTheClassesLinesAndComFindsTheServer) {
    // The file's folder does not exist yet; the lines of other classes stay.
    EXPECT_EQ(QvxRegisterInprocServer(server_, CLSID_QvxTestCounter, "counter"), S_OK);
    EXPECT_EQ(FileText(), Line(CLSID_QvxTestCounter, kServerPath));
    Register(kKept + Line(CLSID_QvxTestCounter, kNoEntryPath));
    EXPECT_EQ(QvxRegisterInprocServer(server_, CLSID_QvxTestCounter, "counter"), S_OK);
    EXPECT_EQ(FileText(), kKept + Line(CLSID_QvxTestCounter, kServerPath));
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(CoGetClassObject(CLSID_QvxTestCounter, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
}

TEST_F(ServerRegistrationTest, UnregisteringRemovesOnlyTheModulesOwnLine) {
    Register(kKept + Line(CLSID_QvxTestCounter, kNoEntryPath));
    EXPECT_EQ(QvxUnregisterInprocServer(server_, CLSID_QvxTestCounter), S_OK);
    EXPECT_EQ(FileText(), kKept + Line(CLSID_QvxTestCounter, kNoEntryPath));
    EXPECT_EQ(QvxUnregisterInprocServer(other_, CLSID_QvxTestCounter), S_OK);
    EXPECT_EQ(FileText(), kKept);
}

TEST_F(ServerRegistrationTest, AFileThatCannotBeWrittenIsAnError) {
    // The registration file's folder is a file.
    WriteText(folder_.path() / "config", "not a folder");
    EXPECT_EQ(QvxRegisterInprocServer(server_, CLSID_QvxTestCounter, "counter"), E_ACCESSDENIED);
}

}  // namespace
