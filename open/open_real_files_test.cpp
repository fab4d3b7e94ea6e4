// The open over the real Access files of the shared data folder, read by the engine's Access
// backend: every table by its name in another case, saved queries, and the password-protected
// file through the attached form.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/variant_holder.h"
#include "open/open_data_file.h"
#include "open/open_fixture.h"
#include "qvx/jet_errors.h"

namespace {

namespace et = opentest::et;
namespace fs = std::filesystem;

fs::path AccessFolder() {
    const char* shared = std::getenv("QVX_SHARED_DIR");
    if (shared == nullptr) {
        shared = std::getenv("QVX_SHARED_DEFAULT");
    }
    return shared != nullptr ? fs::path(shared) / "data" / "access" : fs::path();
}

std::string Swapped(std::string name) {
    for (char& c : name) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            c = static_cast<char>(std::islower(static_cast<unsigned char>(c)) ? std::toupper(c)
                                                                              : std::tolower(c));
        }
    }
    return name;
}

class OpenRealFiles : public opentest::OpenTest {
  protected:
    void SetUp() override {
        if (!fs::exists(AccessFolder() / "MANIFEST.md")) {
            GTEST_SKIP() << "the shared Access files are not in " << AccessFolder();
        }
        OpenTest::SetUp();
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        CloseDataFileSlot(&dataFile_);
        OpenTest::TearDown();
    }

    // The names of the user tables of an Access file, as the engine lists them.
    std::vector<std::string> UserTables(const fs::path& file) {
        std::vector<std::string> names;
        ComPtr<Workspace> workspace = DefaultWorkspace();
        VariantHolder exclusive;
        VariantHolder readOnly;
        VariantHolder name;
        exclusive.SetBool(0);
        readOnly.SetBool(1);
        name.SetText(file.string().c_str());
        ComPtr<Database> database;
        if (FAILED(workspace->OpenDatabase(name.TextOrEmpty(), exclusive.Value(), readOnly.Value(),
                                           VariantHolder().Value(), database.Put()))) {
            return names;
        }
        ComPtr<TableDefs> tableDefs;
        EXPECT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
        short count = 0;
        EXPECT_EQ(tableDefs->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            VariantHolder index;
            index.SetShort(i);
            ComPtr<TableDef> tableDef;
            EXPECT_EQ(tableDefs->get_Item(index.Value(), tableDef.Put()), S_OK);
            long attributes = 0;
            EXPECT_EQ(tableDef->get_Attributes(&attributes), S_OK);
            BSTR tableName = nullptr;
            EXPECT_EQ(tableDef->get_Name(&tableName), S_OK);
            if ((attributes & dbSystemObject) != dbSystemObject) {
                names.emplace_back(reinterpret_cast<const char*>(tableName));
            }
            SysFreeString(tableName);
        }
        (void)database->Close();
        return names;
    }

    ResultCode Open(const std::string& name, TableLocation* location,
                    const char* tablePassword = nullptr, uint16_t noPrompt = 1) {
        recognized_ = 0;
        return OpenDataFileIfRecognized(name.c_str(), &recognized_, &dataFile_, &reserved_,
                                        noPrompt, location, nullptr, nullptr, tablePassword,
                                        errorText_);
    }

    static TableLocation Native(const fs::path& file) {
        TableLocation location{};
        std::strcpy(location.databasePath, file.string().c_str());
        return location;
    }

    DataFile* dataFile_ = nullptr;
    uint16_t recognized_ = 0;
    int32_t reserved_ = 0;
};

TEST_F(OpenRealFiles, EveryTableOpensByItsNameInAnotherCase) {
    size_t opened = 0;
    for (const auto& entry : fs::directory_iterator(AccessFolder())) {
        const fs::path file = entry.path();
        const std::string extension = file.extension().string();
        if ((extension != ".mdb" && extension != ".accdb") ||
            file.filename() == "passwordV2003.mdb" || file.string().size() >= 128) {
            continue;
        }
        TableLocation location = Native(file);
        for (const std::string& table : UserTables(file)) {
            SCOPED_TRACE(file.filename().string() + ": " + table);
            ASSERT_EQ(Open(Swapped(table), &location), kResultSuccess) << errorText_;
            EXPECT_EQ(recognized_, 1);
            EXPECT_EQ(dataFile_->source->isTableDef, 1);
            EXPECT_EQ(std::string(dataFile_->tableName), Swapped(table));
            CloseDataFileSlot(&dataFile_);
            ++opened;
        }
    }
    EXPECT_GT(opened, 20u);
}

TEST_F(OpenRealFiles, ASavedQueryIsFoundWhenNoTableHasItsName) {
    TableLocation location = Native(AccessFolder() / "queryTestV2003.mdb");
    for (const char* query : {"selectquery", "UNIONQUERY", "CrosstabQuery"}) {
        SCOPED_TRACE(query);
        ASSERT_EQ(Open(query, &location), kResultSuccess) << errorText_;
        EXPECT_EQ(dataFile_->source->isTableDef, 0);
        CloseDataFileSlot(&dataFile_);
    }
    ASSERT_EQ(Open("table2", &location), kResultSuccess);
    EXPECT_EQ(dataFile_->source->isTableDef, 1);
    CloseDataFileSlot(&dataFile_);
    EXPECT_EQ(Open("NoSuchQuery", &location), kResultNoSuchTable);
}

TEST_F(OpenRealFiles, TheProtectedFilesOpenThroughTheAttachedFormWithTheirPassword) {
    // A Jet 4 file with a password and an ACE file encrypted under one answer alike.
    for (const char* file : {"passwordV2003.mdb", "encryptedAgileV2010.accdb"}) {
        SCOPED_TRACE(file);
        const std::string name = "MS Access-->" + (AccessFolder() / file).string() + "-->Table1";
        TableLocation location{};
        std::strcpy(location.qualifiedName, name.c_str());
        ASSERT_EQ(Open("Table1", &location, "password"), kResultSuccess) << errorText_;
        EXPECT_EQ(dataFile_->source->isTableDef, 1);
        EXPECT_STREQ(dataFile_->tableName, "Table1");
        CloseDataFileSlot(&dataFile_);

        // A wrong password: the engine refuses the database itself (3031), which is result 1
        // with its description; with prompting allowed the table is not recognized. No prompt
        // either way: the table-password prompt answers a refusal of the table, not of its
        // database.
        for (const char* wrong : {"wrong", ""}) {
            SCOPED_TRACE(wrong);
            EXPECT_EQ(Open("Table1", &location, wrong), kResultEngineFailure);
            EXPECT_STRNE(errorText_, "");
            EXPECT_EQ(std::string(errorText_).find("wrong"), std::string::npos);
            EXPECT_EQ(Open("Table1", &location, wrong, 0), kResultSuccess);
            EXPECT_EQ(recognized_, 0);
            EXPECT_EQ(DialogRecord(), "");
        }
        // Opened natively, without a password, the same refusal.
        TableLocation native = Native(AccessFolder() / file);
        EXPECT_EQ(Open("Table1", &native), kResultEngineFailure);
    }
}

}  // namespace
