// The fixture of the open tests that run the driver's operations over the engine's test build:
// memory databases registered in code, scripted dialogs, and after every test no engine object
// alive and no driver-heap block left.
//
// The test executable carries the driver's resources (the dialog templates) and runs with
// QVX_DIALOGS=none, so a dialog the script does not answer counts as cancelled.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/heap.h"
#include "driver/host_records.h"
#include "engine/engine_session.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "qvxwin/comptr.h"
#include "qvxwin/user.h"
#include "testing/engine_testing.h"

namespace opentest {

namespace et = qvx::enginetest;

class ComEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};

inline TableLocation Location(const char* databasePath, const char* qualifiedName) {
    TableLocation location{};
    CopyTextBounded(location.databasePath, databasePath, sizeof location.databasePath);
    CopyTextBounded(location.qualifiedName, qualifiedName, sizeof location.qualifiedName);
    return location;
}

// One per test executable, however many files include this.
inline ::testing::Environment* const kComEnvironment =
    ::testing::AddGlobalTestEnvironment(new ComEnvironment);

class OpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        et::Reset();
        ASSERT_TRUE(QvxSetDialogScript(""));
        ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
        heapBlocks_ = DriverHeapLiveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(DriverHeapLiveBlocks(), heapBlocks_) << "driver-heap blocks left";
        EXPECT_EQ(CloseEngineSession(), kResultSuccess);
        EXPECT_EQ(et::LiveObjectCount(), 0) << "engine objects left alive";
        QvxSetDialogScript(nullptr);
        et::Reset();
    }

    static void Register(const et::MemoryDatabase& database) {
        std::string problem;
        ASSERT_TRUE(et::RegisterDatabase(database, &problem)) << problem;
    }

    // Answers the next dialogs from `script` (one line per dialog).
    static void Script(const char* script) { ASSERT_TRUE(QvxSetDialogScript(script)); }

    // What the scripted dialogs showed and how they ended, one line each.
    static std::string DialogRecord() {
        const int length = QvxGetDialogRecord(nullptr, 0);
        std::string record(static_cast<size_t>(length) + 1, '\0');
        QvxGetDialogRecord(record.data(), length + 1);
        record.resize(static_cast<size_t>(length));
        return record;
    }

    static size_t Count(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

    // The engine's default workspace, logged on as Admin.
    ComPtr<Workspace> DefaultWorkspace() {
        Workspace* workspace = nullptr;
        EXPECT_EQ(FetchDefaultWorkspace(&workspace, errorText_), kResultSuccess);
        return ComPtr<Workspace>::Adopt(workspace);
    }

    char errorText_[kErrorTextCapacity] = "";
    long heapBlocks_ = 0;
};

}  // namespace opentest
