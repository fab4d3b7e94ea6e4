// Fault injection and call counting of the test support.
#include <algorithm>

#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

class FaultTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Register(MemoryDatabase("C:\\f.mdb")
                     .Table(MemoryTable("T")
                                .Field("A", dbLong)
                                .Field("B", dbText)
                                .Row({1, "x"})
                                .Row({2, "y"})));
        database_ = Open("C:\\f.mdb");
        ASSERT_TRUE(database_);
        tableDef_ = TableDefNamed(database_.Get(), "T");
        ASSERT_TRUE(tableDef_);
        ASSERT_EQ(tableDef_->get_Fields(fields_.Put()), S_OK);
    }
    void TearDown() override {
        fields_.Reset();
        tableDef_.Reset();
        database_.Reset();
        EngineTest::TearDown();
    }
    HRESULT Count() {
        short count = -1;
        const HRESULT hr = fields_->get_Count(&count);
        EXPECT_EQ(count, SUCCEEDED(hr) ? 2 : 0);
        return hr;
    }

    ComPtr<::Database> database_;
    ComPtr<TableDef> tableDef_;
    ComPtr<Fields> fields_;
};

TEST_F(FaultTest, EveryEngineCallCanBeNamed) {
    const std::vector<std::string> names = CallNames();
    for (const char* name : {"DBEngine.get_Workspaces", "Workspaces.get_Item", "Fields.get_Count",
                             "Recordset.get_Bookmark", "Recordset.Seek", "IndexFields.get_Item",
                             "Field.FieldSize", "Errors.get_Item", "TableDef.QueryInterface",
                             "ClassFactory.CreateInstance", "Server.DllGetClassObject"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    EXPECT_FALSE(FailCall("Fields.get_Cont", Fault::Engine(3021)));
    EXPECT_EQ(CallCount("No.such"), -1);
    EXPECT_FALSE(FailCall("Fields.get_Count", Fault::Hresult(S_OK)));
}

TEST_F(FaultTest, OnceAtTheNthCallOrFromItOn) {
    struct Case {
        long nth;
        FaultMode mode;
        std::vector<bool> fails;  // for five calls in a row
    } cases[] = {
        {1, FaultMode::kOnce, {true, false, false, false, false}},
        {3, FaultMode::kOnce, {false, false, true, false, false}},
        {2, FaultMode::kFromThen, {false, true, true, true, true}},
    };
    for (const Case& c : cases) {
        ClearFaults();
        ASSERT_TRUE(FailCall("Fields.get_Count", Fault::Engine(3031), c.nth, c.mode));
        for (size_t call = 0; call < c.fails.size(); ++call) {
            EXPECT_EQ(Count(), c.fails[call] ? kDaoError(3031) : S_OK)
                << "nth " << c.nth << ", call " << call + 1;
        }
    }
}

TEST_F(FaultTest, EngineFaultsReplaceTheErrorsAndOtherFailuresLeaveThem) {
    ASSERT_TRUE(FailCall("Fields.get_Count",
                         Fault::Engine(3031, "first words").Also(3024, "second words")));
    EXPECT_EQ(Count(), kDaoError(3031));
    EXPECT_EQ(ErrorNumbers(), (std::vector<long>{3031, 3024}));
    EXPECT_EQ(ErrorDescriptions(), (std::vector<std::string>{"first words", "second words"}));
    // A successful call leaves them; the next failure replaces them.
    EXPECT_EQ(Count(), S_OK);
    EXPECT_EQ(ErrorNumbers().size(), 2u);
    ASSERT_TRUE(FailCall("TableDef.get_Name", Fault::Engine(3078)));
    BSTR name = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(tableDef_->get_Name(&name), kDaoError(3078));
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3078});
    EXPECT_FALSE(ErrorDescriptions().front().empty());

    ASSERT_TRUE(FailCall("Fields.get_Item", Fault::Hresult(E_OUTOFMEMORY)));
    ComPtr<Field> field;
    EXPECT_EQ(fields_->get_Item(Var::I2(0), field.Put()), E_OUTOFMEMORY);
    EXPECT_FALSE(field);
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3078});

    // Reading the errors, even failing to, leaves them for the next reader.
    ComPtr<Errors> errors;
    ASSERT_EQ(engine_->get_Errors(errors.Put()), S_OK);
    ComPtr<Error> error;
    EXPECT_EQ(errors->get_Item(Var::I2(5), error.Put()), kDaoError(3265));
    ASSERT_TRUE(FailCall("Errors.get_Count", Fault::Engine(3021)));
    short count = 0;
    EXPECT_EQ(errors->get_Count(&count), kDaoError(3021));
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3078});
}

TEST_F(FaultTest, FaultsReachTheStepsOfCreatingTheEngine) {
    struct Case {
        const char* call;
        HRESULT hr;
    } cases[] = {
        {"Server.DllGetClassObject", E_OUTOFMEMORY},
        {"ClassFactory.CreateInstance", E_OUTOFMEMORY},
        {"DBEngine.QueryInterface", E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(FailCall(c.call, Fault::Hresult(c.hr), 1));
        ComPtr<IClassFactory> factory;
        HRESULT hr = CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr,
                                      IID_IClassFactory, factory.PutVoid());
        if (SUCCEEDED(hr)) {
            ComPtr<IUnknown> instance;
            hr = factory->CreateInstance(nullptr, IID_IUnknown, instance.PutVoid());
            if (SUCCEEDED(hr)) {
                ComPtr<DBEngine> engine;
                hr = instance.QueryInto(IID_DBEngine, &engine);
                EXPECT_FALSE(engine);
            }
        }
        EXPECT_EQ(hr, c.hr) << c.call;
        ClearFaults();
    }
}

TEST_F(FaultTest, CallsAreCountedByName) {
    ResetCallCounts();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Count(), S_OK);
    }
    EXPECT_EQ(CallCount("Fields.get_Count"), 3);
    EXPECT_EQ(CallCount("Fields.get_Item"), 0);
    ASSERT_TRUE(FailCall("Fields.get_Count", Fault::Engine(3021)));
    EXPECT_EQ(Count(), kDaoError(3021));
    EXPECT_EQ(CallCount("Fields.get_Count"), 4);  // a failed call counts too
    ResetCallCounts();
    EXPECT_EQ(CallCount("Fields.get_Count"), 0);
}

TEST_F(FaultTest, FailedCallsReleaseWhatTheyMadeSoFar) {
    // Every failing step of a walk still leaves no engine object behind (the fixture checks
    // the count after each test); here a recordset is opened while its moves fail.
    ASSERT_TRUE(FailCall("Recordset.MoveNext", Fault::Engine(3021), 2, FaultMode::kFromThen));
    ComPtr<Recordset> recordset = OpenTable(tableDef_.Get());
    EXPECT_EQ(recordset->MoveNext(), S_OK);
    EXPECT_EQ(recordset->MoveNext(), kDaoError(3021));
    VARIANT_BOOL eof = 0;
    ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
    EXPECT_EQ(eof, VARIANT_FALSE);  // the failed move moved nothing
}

}  // namespace
}  // namespace qvx::enginetest
