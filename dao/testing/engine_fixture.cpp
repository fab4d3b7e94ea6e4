/*
 * Creates the engine through its COM class factory for each test and offers short ways from it to
 * workspaces, databases, recordsets, fields and errors. SetUp clears the shared test state, starts
 * COM and fills engine_; the helpers start from engine_ or from an object the test already holds.
 * A failed step is recorded as a test failure and can leave the returned pointer null, so tests
 * check it before use. TearDown counts live objects right after releasing engine_, so a test must
 * have let go of its own references by then.
 */
#include "testing/engine_fixture.h"

namespace qvx::enginetest {

// The order here fixes the positions, from Flag at 0 to Id at 12, and a row must give its values
// in the same order.
MemoryTable AllTypesTable() {
    return MemoryTable("AllTypes")
        .Field("Flag", dbBoolean)
        .Field("Small", dbByte)
        .Field("Short", dbInteger)
        .Field("Whole", dbLong)
        .Field("Money", dbCurrency)
        .Field("Ratio", dbSingle)
        .Field("Real", dbDouble)
        .Field("When", dbDate)
        .Field("Raw", dbBinary, 8)
        .Field("Name", dbText, 40)
        .Field("Picture", dbLongBinary)
        .Field("Notes", dbMemo)
        .Field("Id", dbGUID);
}

void EngineTest::SetUp() {
    // Runs before the engine exists, so that a fault left armed by earlier code cannot hit its
    // creation.
    Reset();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    engine_ = CreateEngine();
    ASSERT_TRUE(engine_);
}

void EngineTest::TearDown() {
    // Released before the count, which would otherwise include the engine itself, and while COM is
    // still running.
    engine_.Reset();
    EXPECT_EQ(LiveObjectCount(), 0) << "an engine object was not released";
    CoUninitialize();
    Reset();
}

ComPtr<DBEngine> EngineTest::CreateEngine() {
    ComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                  factory.PutVoid());
    // ASSERT macros return without a value and cannot be used in a function with a result, so the
    // helpers use EXPECT and test the pointer themselves.
    EXPECT_EQ(hr, S_OK);
    if (!factory) {
        return nullptr;
    }
    ComPtr<IUnknown> instance;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, instance.PutVoid());
    EXPECT_EQ(hr, S_OK);
    // From here on the engine has to live without its factory.
    factory.Reset();
    if (!instance) {
        return nullptr;
    }
    ComPtr<DBEngine> engine;
    EXPECT_EQ(instance.QueryInto(IID_DBEngine, &engine), S_OK);
    return engine;
}

ComPtr<Workspace> EngineTest::DefaultWorkspace() {
    ComPtr<Workspaces> workspaces;
    EXPECT_EQ(engine_->get_Workspaces(workspaces.Put()), S_OK);
    if (!workspaces) {
        return nullptr;
    }
    ComPtr<Workspace> workspace;
    EXPECT_EQ(workspaces->get_Item(Var::I2(0), workspace.Put()), S_OK);
    return workspace;
}

ComPtr<::Database> EngineTest::Open(const std::string& name, const std::string& connect) {
    ComPtr<Workspace> workspace = DefaultWorkspace();
    if (!workspace) {
        return nullptr;
    }
    // Named locals, because the variant built by Var::Str only borrows the text and must stay
    // valid during the call.
    Text nameText(name);
    Text connectText(connect);
    ComPtr<::Database> database;
    const HRESULT hr = workspace->OpenDatabase(nameText.get(), Var::Bool(false), Var::Bool(true),
                                               Var::Str(connectText), database.Put());
    EXPECT_EQ(hr, S_OK) << "OpenDatabase(" << name << ", " << connect << ")";
    return database;
}

HRESULT EngineTest::OpenFails(const std::string& name, const std::string& connect) {
    ComPtr<Workspace> workspace = DefaultWorkspace();
    // S_OK is the one answer a caller expecting an error will not accept, so a missing workspace
    // fails the caller's check as well.
    if (!workspace) {
        return S_OK;
    }
    Text nameText(name);
    Text connectText(connect);
    ComPtr<::Database> database;
    const HRESULT hr = workspace->OpenDatabase(nameText.get(), Var::Bool(false), Var::Bool(true),
                                               Var::Str(connectText), database.Put());
    // A failing call must also leave the out pointer null.
    EXPECT_FALSE(database);
    return hr;
}

ComPtr<TableDef> EngineTest::TableDefNamed(::Database* database, const std::string& name) {
    ComPtr<TableDefs> tableDefs;
    EXPECT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
    if (!tableDefs) {
        return nullptr;
    }
    Text nameText(name);
    ComPtr<TableDef> tableDef;
    EXPECT_EQ(tableDefs->get_Item(Var::Str(nameText), tableDef.Put()), S_OK) << name;
    return tableDef;
}

ComPtr<QueryDef> EngineTest::QueryDefNamed(::Database* database, const std::string& name) {
    ComPtr<QueryDefs> queryDefs;
    EXPECT_EQ(database->get_QueryDefs(queryDefs.Put()), S_OK);
    if (!queryDefs) {
        return nullptr;
    }
    Text nameText(name);
    ComPtr<QueryDef> queryDef;
    EXPECT_EQ(queryDefs->get_Item(Var::Str(nameText), queryDef.Put()), S_OK) << name;
    return queryDef;
}

ComPtr<Recordset> EngineTest::OpenTable(TableDef* tableDef, short type) {
    ComPtr<Recordset> recordset;
    // The recordset is opened read-only whatever the type.
    EXPECT_EQ(tableDef->OpenRecordset(Var::I2(type), Var::I2(dbReadOnly), recordset.Put()), S_OK);
    return recordset;
}

std::vector<std::string> EngineTest::ErrorDescriptions() {
    std::vector<std::string> descriptions;
    ComPtr<Errors> errors;
    EXPECT_EQ(engine_->get_Errors(errors.Put()), S_OK);
    short count = 0;
    EXPECT_EQ(errors->get_Count(&count), S_OK);
    for (short i = 0; i < count; ++i) {
        ComPtr<Error> error;
        EXPECT_EQ(errors->get_Item(Var::I2(i), error.Put()), S_OK);
        BSTR description = nullptr;
        EXPECT_EQ(error->get_Description(&description), S_OK);
        // Take frees the BSTR, so nothing is left to free in this loop.
        descriptions.push_back(Take(description));
    }
    return descriptions;
}

// Walks the collection in the same order as ErrorDescriptions, so entry i of both results belongs
// to the same error as long as no engine call between them changes the collection.
std::vector<long> EngineTest::ErrorNumbers() {
    std::vector<long> numbers;
    ComPtr<Errors> errors;
    EXPECT_EQ(engine_->get_Errors(errors.Put()), S_OK);
    short count = 0;
    EXPECT_EQ(errors->get_Count(&count), S_OK);
    for (short i = 0; i < count; ++i) {
        ComPtr<Error> error;
        EXPECT_EQ(errors->get_Item(Var::I2(i), error.Put()), S_OK);
        long number = 0;
        EXPECT_EQ(error->get_Number(&number), S_OK);
        numbers.push_back(number);
    }
    return numbers;
}

ComPtr<Field> EngineTest::FieldOf(Recordset* recordset, short position) {
    ComPtr<Fields> fields;
    EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
    if (!fields) {
        return nullptr;
    }
    ComPtr<Field> field;
    EXPECT_EQ(fields->get_Item(Var::I2(position), field.Put()), S_OK);
    return field;
}

void EngineTest::ReadValue(Recordset* recordset, short position, VARIANT* out) {
    ComPtr<Field> field = FieldOf(recordset, position);
    // ASSERT leaves only this helper: the test goes on, with out untouched when there is no field.
    ASSERT_TRUE(field);
    ASSERT_EQ(field->get_Value(out), S_OK);
}

void EngineTest::Register(const MemoryDatabase& database) {
    std::string problem;
    // On failure the test itself continues without the database, and the printed problem names the
    // table or row at fault.
    ASSERT_TRUE(RegisterDatabase(database, &problem)) << problem;
}

}  // namespace qvx::enginetest
