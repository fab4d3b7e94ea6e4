// Test fixture of the object-model tests: the engine loaded exactly as the driver loads it
// (CoInitialize, CoGetClassObject of CLSID_DBEngine for IClassFactory, CreateInstance for
// IUnknown, QueryInterface for DBEngine), a clean test-support state, and at the end the
// check that every engine object was released. Plus small owners for BSTRs and VARIANTs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qvx/dao.h"
#include "qvxwin/comptr.h"
#include "qvx/dao_client.h"
#include "qvxwin/oleauto.h"
#include "testing/engine_testing.h"

namespace qvx::enginetest {

// A BSTR of 8-bit text, freed at the end of its scope.
using Text = dao::OwnedText;

// Takes a BSTR result over: its bytes, the BSTR freed.
inline std::string Take(BSTR text) {
    std::string bytes(reinterpret_cast<const char*>(text), SysStringByteLen(text));
    SysFreeString(text);
    return bytes;
}

// A VARIANT owned for the scope.
class Var {
  public:
    Var() { VariantInit(&value_); }
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    ~Var() { VariantClear(&value_); }
    VARIANT* operator&() { return &value_; }
    VARIANT& get() { return value_; }
    VARIANT* operator->() { return &value_; }

    static VARIANT Omitted() { return dao::OmittedArgument(); }
    static VARIANT I2(short value) { return dao::PositionArgument(value); }
    static VARIANT I4(long value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return v;
    }
    static VARIANT R8(double value) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R8;
        v.dblVal = value;
        return v;
    }
    static VARIANT Bool(bool value) { return dao::BoolArgument(value); }
    // Borrows the text: valid while `text` lives.
    static VARIANT Str(const Text& text) { return dao::TextArgument(text); }

  private:
    VARIANT value_;
};

// A registered-by-default table with every basic field type, used by several tests.
MemoryTable AllTypesTable();

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The engine as the driver creates it; null (with a test failure) when that fails.
    ComPtr<DBEngine> CreateEngine();
    ComPtr<Workspace> DefaultWorkspace();
    // Workspace.OpenDatabase(name, false, true, connect); expects success.
    ComPtr<::Database> Open(const std::string& name, const std::string& connect = "");
    // The HRESULT of an OpenDatabase that is expected to fail.
    HRESULT OpenFails(const std::string& name, const std::string& connect);
    ComPtr<TableDef> TableDefNamed(::Database* database, const std::string& name);
    ComPtr<QueryDef> QueryDefNamed(::Database* database, const std::string& name);
    ComPtr<Recordset> OpenTable(TableDef* tableDef, short type = dbOpenTable);
    // The descriptions of the engine's Errors collection, in order.
    std::vector<std::string> ErrorDescriptions();
    std::vector<long> ErrorNumbers();
    // A Field of a recordset's Fields collection by position.
    ComPtr<Field> FieldOf(Recordset* recordset, short position);
    // The current record's value of a field, as the driver reads it.
    void ReadValue(Recordset* recordset, short position, VARIANT* out);

    void Register(const MemoryDatabase& database);

    ComPtr<DBEngine> engine_;
};

}  // namespace qvx::enginetest
