// A host that loads the engine only through COM: it reads a table, lets everything go and calls
// its last CoUninitialize, which unloads the library. The engine's process-wide state must go
// with it (a sanitizer build reports anything left as a leak at exit), and a second load must
// work as the first.
//
// Not linked to the engine: the library is reached only through QVX_COM_SERVERS.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvx/dao.h"
#include "qvxwin/com.h"
#include "qvxwin/comptr.h"
#include "qvxwin/oleauto.h"

namespace {

// An unset QVX_SHARED_DIR falls back to the directory compiled into the test. The file may be
// missing there, which the test turns into a skip.
std::filesystem::path SharedFile(const char* name) {
    const char* shared = std::getenv("QVX_SHARED_DIR");
    return std::filesystem::path(shared != nullptr ? shared : QVX_JET_DEFAULT_SHARED_DIR) / "data" /
           "access" / name;
}

std::string EnginePath() {
    const char* out = std::getenv("QVX_OUT_DIR");
    return (std::filesystem::path(out != nullptr ? out : ".") / "libqvxengine.so").string();
}

// With RTLD_NOLOAD, dlopen maps nothing new: it yields a handle only if this process already holds
// the library, so the probe cannot itself cause the load it looks for.
bool EngineLoaded() {
    void* handle = dlopen(EnginePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    // A successful probe adds a reference to the library. Without this dlclose the library would
    // stay mapped after CoUninitialize and the test would fail because of its own check.
    dlclose(handle);
    return true;
}

VARIANT Short(short value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT Bool(bool value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

// An optional automation argument that is left out travels as VT_ERROR with DISP_E_PARAMNOTFOUND;
// VT_EMPTY or VT_NULL would count as a value given.
VARIANT Omitted() {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// A BSTR of ANSI bytes for the scope.
class Text {
  public:
    explicit Text(const std::string& text)
        : text_(SysAllocStringByteLen(text.data(), static_cast<UINT>(text.size()))) {}
    // The object owns its BSTR, and a copy would free the same string a second time.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text() { SysFreeString(text_); }
    BSTR get() const { return text_; }

  private:
    BSTR text_;
};

// Reads every value of the table's rows through a table-type recordset; the rows read.
long ReadTable(const std::string& file, const std::string& table) {
    // All interfaces sit in local ComPtrs, so they are released when the function returns, before
    // the caller's CoUninitialize.
    ComPtr<IClassFactory> factory;
    ComPtr<IUnknown> instance;
    ComPtr<DBEngine> engine;
    EXPECT_EQ(CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.PutVoid()),
              S_OK);
    // EXPECT_EQ records a failure and carries on, so a null pointer has to be caught here before
    // it is used. The -1 also fails the caller's check for more than zero rows.
    if (!factory) {
        return -1;
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, instance.PutVoid()), S_OK);
    EXPECT_EQ(instance.QueryInto(IID_DBEngine, &engine), S_OK);
    ComPtr<Workspaces> workspaces;
    ComPtr<Workspace> workspace;
    EXPECT_EQ(engine->get_Workspaces(workspaces.Put()), S_OK);
    EXPECT_EQ(workspaces->get_Item(Short(0), workspace.Put()), S_OK);
    Text name(file);
    Text connect("");
    // This VARIANT borrows the BSTR owned by connect. It must not be cleared, or the string would
    // be freed twice; tableArg below borrows tableName in the same way.
    VARIANT connectArg;
    VariantInit(&connectArg);
    connectArg.vt = VT_BSTR;
    connectArg.bstrVal = connect.get();
    ComPtr<::Database> database;
    EXPECT_EQ(
        workspace->OpenDatabase(name.get(), Bool(false), Bool(true), connectArg, database.Put()),
        S_OK);
    ComPtr<::TableDefs> tableDefs;
    ComPtr<::TableDef> tableDef;
    Text tableName(table);
    VARIANT tableArg;
    VariantInit(&tableArg);
    tableArg.vt = VT_BSTR;
    tableArg.bstrVal = tableName.get();
    EXPECT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
    EXPECT_EQ(tableDefs->get_Item(tableArg, tableDef.Put()), S_OK);
    ComPtr<::Recordset> recordset;
    EXPECT_EQ(tableDef->OpenRecordset(Short(dbOpenTable), Omitted(), recordset.Put()), S_OK);
    if (!recordset) {
        return -1;
    }
    ComPtr<::Fields> fields;
    short count = 0;
    EXPECT_EQ(recordset->get_Fields(fields.Put()), S_OK);
    EXPECT_EQ(fields->get_Count(&count), S_OK);
    long rows = 0;
    // End of file is asked before a row is read, so an empty table gives 0 rows. A failing get_EOF
    // also ends the loop.
    for (VARIANT_BOOL eof = VARIANT_FALSE;
         SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
        for (short i = 0; i < count; ++i) {
            ComPtr<::Field> field;
            VARIANT value;
            VariantInit(&value);
            EXPECT_EQ(fields->get_Item(Short(i), field.Put()), S_OK);
            EXPECT_EQ(field->get_Value(&value), S_OK);
            // The value read belongs to the caller. Text or binary data not cleared here would
            // remain as a leak for the sanitizer build to report.
            VariantClear(&value);
        }
        ++rows;
    }
    EXPECT_EQ(recordset->Close(), S_OK);
    EXPECT_EQ(database->Close(), S_OK);
    return rows;
}

TEST(EngineUnloadTest, TheLastCoUninitializeUnloadsTheEngineAndAReloadWorks) {
    const std::filesystem::path file = SharedFile("testV2003.mdb");
    if (!std::filesystem::exists(file)) {
        GTEST_SKIP() << "the shared Access files are absent: " << file;
    }
    // Both later checks mean something only if the library is absent at the start.
    ASSERT_FALSE(EngineLoaded());
    long first = 0;
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load == 0 ? "first load" : "second load");
        // S_FALSE would mean COM was already initialised on this thread; the CoUninitialize below
        // would then not be the last one and could not unload the engine.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const long rows = ReadTable(file.string(), "Table1");
        EXPECT_GT(rows, 0);
        if (load == 0) {
            first = rows;
        } else {
            // The second load must deliver as many rows as the first, so state lost or left over
            // from the unload shows up as a different count.
            EXPECT_EQ(rows, first);
        }
        EXPECT_TRUE(EngineLoaded());
        CoUninitialize();
        EXPECT_FALSE(EngineLoaded()) << "the last CoUninitialize leaves the engine loaded";
    }
}

}  // namespace
