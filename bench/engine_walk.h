// What the engine benchmarks share: a collection position as a VARIANT, the engine's database
// and TableDef opened as a host opens them, and the walk that reads every field's Value of
// every record of an open recordset, the way a host of the engine reads.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "qvx/dao.h"
#include "qvxwin/com.h"
#include "qvxwin/comptr.h"
#include "qvxwin/oleauto.h"

namespace qvxbench {

inline VARIANT Position(short i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = i;
    return v;
}

// A BSTR of ANSI bytes for the scope.
struct Bstr {
    explicit Bstr(const std::string& s)
        : b(SysAllocStringByteLen(s.data(), static_cast<UINT>(s.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(b); }
    BSTR b;
};

// The TableDef `tableName` of the database `path` opened read-only with `connectText` through
// a new engine; null when any step fails.
inline ComPtr<::TableDef> OpenTableDefOf(const std::string& path, const std::string& tableName,
                                         ComPtr<DBEngine>* engine, ComPtr<::Database>* database,
                                         const std::string& connectText = "") {
    ComPtr<IClassFactory> factory;
    ComPtr<IUnknown> instance;
    if (FAILED(CoGetClassObject(CLSID_DBEngine, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                factory.PutVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IUnknown, instance.PutVoid())) ||
        FAILED(instance.QueryInto(IID_DBEngine, engine))) {
        return nullptr;
    }
    ComPtr<Workspaces> workspaces;
    ComPtr<Workspace> workspace;
    if (FAILED((*engine)->get_Workspaces(workspaces.Put())) ||
        FAILED(workspaces->get_Item(Position(0), workspace.Put()))) {
        return nullptr;
    }
    Bstr name(path);
    Bstr connect(connectText);
    VARIANT no;
    VariantInit(&no);
    no.vt = VT_BOOL;
    no.boolVal = VARIANT_FALSE;
    VARIANT yes = no;
    yes.boolVal = VARIANT_TRUE;
    VARIANT connectArg;
    VariantInit(&connectArg);
    connectArg.vt = VT_BSTR;
    connectArg.bstrVal = connect.b;
    if (FAILED(workspace->OpenDatabase(name.b, no, yes, connectArg, database->Put()))) {
        return nullptr;
    }
    ComPtr<::TableDefs> tableDefs;
    ComPtr<::TableDef> tableDef;
    Bstr table(tableName);
    VARIANT tableArg;
    VariantInit(&tableArg);
    tableArg.vt = VT_BSTR;
    tableArg.bstrVal = table.b;
    if (FAILED((*database)->get_TableDefs(tableDefs.Put())) ||
        FAILED(tableDefs->get_Item(tableArg, tableDef.Put()))) {
        return nullptr;
    }
    return tableDef;
}

// Reads every field of every record from the current one to the end, through Field objects
// asked for once; `value` is the caller's, cleared before each read. Returns the records read.
inline size_t ReadEveryValue(::Recordset* recordset, VARIANT* value) {
    ComPtr<::Fields> fields;
    short count = 0;
    recordset->get_Fields(fields.Put());
    fields->get_Count(&count);
    std::vector<ComPtr<::Field>> items(static_cast<size_t>(count));
    for (short i = 0; i < count; ++i) {
        fields->get_Item(Position(i), items[static_cast<size_t>(i)].Put());
    }
    size_t rows = 0;
    for (VARIANT_BOOL eof = VARIANT_FALSE;
         SUCCEEDED(recordset->get_EOF(&eof)) && eof == VARIANT_FALSE; recordset->MoveNext()) {
        for (const ComPtr<::Field>& field : items) {
            VariantClear(value);
            field->get_Value(value);
            benchmark::DoNotOptimize(*value);
        }
        ++rows;
    }
    return rows;
}

}  // namespace qvxbench
