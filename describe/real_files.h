// The shared real Access files as tests read them: where they are, which of them a native open
// can reach, and the tables and saved queries of one, read from the engine directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bstr_holder.h"
#include "engine/variant_holder.h"
#include "qvx/dao.h"
#include "qvxwin/comptr.h"

namespace realfiles {

namespace fs = std::filesystem;

// ../shared/data/access as QVX_SHARED_DIR names it, or empty when it is absent (the test should
// then skip, saying so).
inline fs::path SharedAccessFolder() {
    const char* shared = std::getenv("QVX_SHARED_DIR");
    if (shared == nullptr) {
        shared = std::getenv("QVX_SHARED_DEFAULT");  // beside the tree, as the build says
    }
    if (shared == nullptr) {
        return {};
    }
    const fs::path folder = fs::path(shared) / "data" / "access";
    std::error_code error;
    return fs::is_directory(folder, error) ? fs::weakly_canonical(folder) : fs::path();
}

// The database password cannot reach a native open (only attached tables take one), so the
// protected files are left out.
inline bool OpensWithoutPassword(const fs::path& file) {
    return file.extension() != ".md" && file.filename() != "passwordV2003.mdb" &&
           file.filename() != "encryptedAgileV2010.accdb";
}

// The TableDefs (system tables left out) and QueryDefs of a file.
struct Catalog {
    std::vector<std::string> tables;
    std::vector<bool> linked;
    std::vector<std::string> queries;
    std::vector<short> queryTypes;  // QueryDef.Type: dbQSelect for the ones that give rows
};

inline Catalog ReadCatalog(Workspace* workspace, const fs::path& file) {
    Catalog catalog;
    VariantHolder omitted;
    VariantHolder connect;
    connect.SetText("");
    const std::string path = file.string();
    BSTR name = SysAllocStringByteLen(path.c_str(), static_cast<UINT>(path.size()));
    ComPtr<Database> database;
    const HRESULT hr = workspace->OpenDatabase(name, omitted.Value(), omitted.Value(),
                                               connect.Value(), database.Put());
    SysFreeString(name);
    EXPECT_EQ(hr, S_OK) << path;
    if (FAILED(hr)) {
        return catalog;
    }
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    EXPECT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
    EXPECT_EQ(tableDefs->get_Count(&count), S_OK);
    for (short i = 0; i < count; ++i) {
        VariantHolder index;
        index.SetShort(i);
        ComPtr<TableDef> tableDef;
        BstrHolder tableName;
        long attributes = 0;
        EXPECT_EQ(tableDefs->get_Item(index.Value(), tableDef.Put()), S_OK);
        EXPECT_EQ(tableDef->get_Name(tableName.Receive()), S_OK);
        EXPECT_EQ(tableDef->get_Attributes(&attributes), S_OK);
        if ((attributes & dbSystemObject) == 0) {
            catalog.tables.emplace_back(tableName.Text());
            catalog.linked.push_back((attributes & dbAttachedTable) != 0);
        }
    }
    ComPtr<QueryDefs> queryDefs;
    EXPECT_EQ(database->get_QueryDefs(queryDefs.Put()), S_OK);
    EXPECT_EQ(queryDefs->get_Count(&count), S_OK);
    for (short i = 0; i < count; ++i) {
        VariantHolder index;
        index.SetShort(i);
        ComPtr<QueryDef> queryDef;
        BstrHolder queryName;
        EXPECT_EQ(queryDefs->get_Item(index.Value(), queryDef.Put()), S_OK);
        EXPECT_EQ(queryDef->get_Name(queryName.Receive()), S_OK);
        short type = -1;
        EXPECT_EQ(queryDef->get_Type(&type), S_OK);
        catalog.queries.emplace_back(queryName.Text());
        catalog.queryTypes.push_back(type);
        (void)queryDef->Close();
    }
    (void)database->Close();
    return catalog;
}

}  // namespace realfiles
