// The driver's engine session over the real engine, loaded through CoGetClassObject from the
// registration file, with the engine's fault injection. Every test ends with no engine object
// alive.
#include "engine/engine_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/engine_testing.h"
#include "driver/host_records.h"
#include "engine/engine_error_map.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "engine/variant_holder.h"

namespace et = qvx::enginetest;

namespace {

class ComEnvironment : public ::testing::Environment {
public:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
};
const auto* const comEnvironment = ::testing::AddGlobalTestEnvironment(new ComEnvironment);

class EngineSession : public ::testing::Test {
protected:
    void SetUp() override { et::Reset(); }
    void TearDown() override {
        EXPECT_EQ(CloseEngineSession(), kResultSuccess);
        EXPECT_EQ(et::LiveObjectCount(), 0) << "engine objects left alive";
        et::Reset();
    }

    // Makes the engine's next get_Workspaces fail with `fault`, so its Errors collection
    // holds the fault's errors.
    void FailWorkspacesWith(const et::Fault& fault) {
        ASSERT_TRUE(et::FailCall("DBEngine.get_Workspaces", fault));
        Workspaces* workspaces = nullptr;
        EXPECT_TRUE(FAILED(SessionEngine()->get_Workspaces(&workspaces)));
        EXPECT_EQ(workspaces, nullptr);
    }

    char errorText_[kErrorTextCapacity] = "untouched";
};

TEST_F(EngineSession, OpenTwiceCreatesOneEngine) {
    EXPECT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    DBEngine* first = SessionEngine();
    ASSERT_NE(first, nullptr);
    const long alive = et::LiveObjectCount();
    EXPECT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    EXPECT_EQ(SessionEngine(), first);
    EXPECT_EQ(et::LiveObjectCount(), alive);
    EXPECT_EQ(et::CallCount("ClassFactory.CreateInstance"), 1);
    EXPECT_STREQ(errorText_, "untouched");
}

TEST_F(EngineSession, TheEngineIsCreatedOnFirstNeedAndLent) {
    EXPECT_FALSE(HasEngineSession());
    DBEngine* engine = SessionEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(HasEngineSession());
    EXPECT_EQ(SessionEngine(), engine);
    EXPECT_EQ(et::CallCount("ClassFactory.CreateInstance"), 1);
    // Lent without a reference: closing the session leaves nothing alive (checked on tear-down).
}

TEST_F(EngineSession, CloseWithoutASessionSucceeds) {
    EXPECT_EQ(CloseEngineSession(), kResultSuccess);
    EXPECT_EQ(CloseEngineSession(), kResultSuccess);
}

TEST_F(EngineSession, CreationFailuresGiveTheirResourceText) {
    // The driver's query for DBEngine is the last QueryInterface of a successful open.
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    const long engineQuery = et::CallCount("DBEngine.QueryInterface");
    CloseEngineSession();
    et::ResetCallCounts();

    struct Case {
        const char* call;
        et::Fault fault;
        const char* text;
        long nth;
    };
    const Case cases[] = {
        {"Server.DllGetClassObject", et::Fault::Hresult(CLASS_E_CLASSNOTAVAILABLE),
         "Can not initialize OLE.", 1},
        {"ClassFactory.CreateInstance", et::Fault::Hresult(E_OUTOFMEMORY),
         "Can not initialize OLE.", 1},
        {"DBEngine.QueryInterface", et::Fault::Hresult(E_NOINTERFACE),
         "Can not create DAO DBEngine.", engineQuery},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        et::ResetCallCounts();
        ASSERT_TRUE(et::FailCall(c.call, c.fault, c.nth));
        EXPECT_EQ(OpenEngineSession(errorText_), kResultEngineFailure);
        EXPECT_STREQ(errorText_, c.text);
        EXPECT_FALSE(HasEngineSession());
        EXPECT_EQ(et::LiveObjectCount(), 0);
        et::ClearFaults();
    }
    // Without an engine, GetDAODBEngine answers null and says nothing.
    ASSERT_TRUE(et::FailCall("ClassFactory.CreateInstance", et::Fault::Hresult(E_FAIL), 1,
                             et::FaultMode::kFromThen));
    EXPECT_EQ(SessionEngine(), nullptr);
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "Can not create DAO DBEngine.");
}

TEST_F(EngineSession, ANewSessionResetsTheRememberedLogon) {
    CopyText(RememberedUserId(), "ann");
    CopyText(RememberedPassword(), "secret");
    CopyText(RememberedTablePassword(), "table");
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    EXPECT_STREQ(RememberedUserId(), "Admin");
    EXPECT_STREQ(RememberedPassword(), "");
    EXPECT_STREQ(RememberedTablePassword(), "");
    // A second open while the session exists keeps what the user typed since.
    CopyText(RememberedUserId(), "bob");
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    EXPECT_STREQ(RememberedUserId(), "bob");
}

TEST_F(EngineSession, ErrorReportJoinsTheDescriptionsInOrder) {
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    FailWorkspacesWith(et::Fault::Engine(3024, "First.").Also(3044, "Second."));
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "First.Second.");
}

TEST_F(EngineSession, ErrorReportOfNoErrorsIsEmpty) {
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "");
}

TEST_F(EngineSession, ErrorReportSkipsItemsItCannotRead) {
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    FailWorkspacesWith(et::Fault::Engine(3024, "First.").Also(3044, "Second."));
    ASSERT_TRUE(et::FailCall("Errors.get_Item", et::Fault::Hresult(DISP_E_BADINDEX)));
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "Second.");

    ASSERT_TRUE(et::FailCall("Error.QueryInterface", et::Fault::Hresult(E_NOINTERFACE), 2));
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "First.");

    ASSERT_TRUE(et::FailCall("DBEngine.get_Errors", et::Fault::Hresult(E_FAIL)));
    EXPECT_EQ(ReportEngineError(errorText_), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "");
}

TEST_F(EngineSession, ErrorReportIsCutToTheHostBuffer) {
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    const std::string first(200, 'a');
    const std::string second(200, 'b');
    FailWorkspacesWith(et::Fault::Engine(3024, first).Also(3044, second));
    char guarded[kErrorTextCapacity + 8];
    std::memset(guarded, '#', sizeof guarded);
    EXPECT_EQ(ReportEngineError(guarded), kResultEngineFailure);
    EXPECT_EQ(std::string(guarded), first + std::string(55, 'b'));
    for (size_t i = kErrorTextCapacity; i < sizeof guarded; ++i) {
        EXPECT_EQ(guarded[i], '#') << "written past the host's buffer at " << i;
    }
}

TEST_F(EngineSession, DefaultWorkspaceTellsLogonFailuresApart) {
    struct Case {
        const char* call;  // null: no fault
        et::Fault fault;
        ResultCode result;
        bool textUntouched;
    };
    const Case cases[] = {
        {nullptr, et::Fault::Hresult(S_OK), kResultSuccess, true},
        {"DBEngine.get_Workspaces", et::Fault::Engine(3029), kResultLogonFailed, true},
        {"DBEngine.get_Workspaces", et::Fault::Engine(3030), kResultLogonFailed, true},
        {"DBEngine.get_Workspaces", et::Fault::Engine(3031), kResultLogonFailed, true},
        {"DBEngine.get_Workspaces", et::Fault::Engine(3024, "Not here."), kResultEngineFailure,
         false},
        {"Workspaces.QueryInterface", et::Fault::Hresult(E_NOINTERFACE), kResultLogonFailed, true},
        {"Workspaces.get_Item", et::Fault::Engine(3265, "No such item."), kResultEngineFailure,
         false},
        {"Workspace.QueryInterface", et::Fault::Hresult(E_NOINTERFACE), kResultEngineFailure,
         false},
    };
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    const long alive = et::LiveObjectCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call != nullptr ? c.call : "no fault");
        CopyText(errorText_, "untouched");
        if (c.call != nullptr) {
            ASSERT_TRUE(et::FailCall(c.call, c.fault));
        }
        Workspace* workspace = reinterpret_cast<Workspace*>(1);
        EXPECT_EQ(FetchDefaultWorkspace(&workspace, errorText_), c.result);
        EXPECT_EQ(workspace != nullptr, c.result == kResultSuccess);
        if (workspace != nullptr) {
            workspace->Release();
        }
        if (c.textUntouched) {
            EXPECT_STREQ(errorText_, "untouched");
        } else {
            EXPECT_STRNE(errorText_, "untouched");
        }
        EXPECT_EQ(et::LiveObjectCount(), alive) << "references left behind";
        et::ClearFaults();
    }
}

TEST_F(EngineSession, RefusedLogonIsResultEleven) {
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    VariantHolder user;
    user.SetText("nobody");
    ASSERT_EQ(SessionEngine()->put_DefaultUser(user.TextOrEmpty()), S_OK);
    Workspace* workspace = nullptr;
    EXPECT_EQ(FetchDefaultWorkspace(&workspace, errorText_), kResultLogonFailed);
    EXPECT_EQ(workspace, nullptr);
    EXPECT_STREQ(errorText_, "untouched");
}

TEST_F(EngineSession, ConvertInterfaceConsumesTheReferenceItIsGiven) {
    EXPECT_EQ(ConvertInterface(nullptr, IID_DBEngine), nullptr);
    DBEngine* engine = SessionEngine();
    ASSERT_NE(engine, nullptr);
    const long alive = et::LiveObjectCount();
    Errors* errors = nullptr;
    ASSERT_EQ(engine->get_Errors(&errors), S_OK);
    // Not an Errors collection's answer to another interface: null, and still released.
    EXPECT_EQ(ConvertInterface(errors, IID_Workspace), nullptr);
    EXPECT_EQ(et::LiveObjectCount(), alive);
    ASSERT_EQ(engine->get_Errors(&errors), S_OK);
    auto* converted = ConvertInterface<Errors>(errors, IID_Errors);
    ASSERT_NE(converted, nullptr);
    converted->Release();
    EXPECT_EQ(et::LiveObjectCount(), alive);
}

// Named engine errors have results of their own only in their own step; everything else is 1
// with the engine's descriptions.
TEST_F(EngineSession, EngineErrorsMapToResultsByStep) {
    struct Case {
        EngineStep step;
        int jetError;
        ResultCode result;
    };
    const Case cases[] = {
        {EngineStep::kFetchWorkspaces, 3029, kResultLogonFailed},
        {EngineStep::kFetchWorkspaces, 3030, kResultLogonFailed},
        {EngineStep::kFetchWorkspaces, 3031, kResultLogonFailed},
        {EngineStep::kFetchWorkspaces, 3161, kResultEngineFailure},
        {EngineStep::kCountTableFields, 3031, kResultTablePassword},
        {EngineStep::kCountTableFields, 3161, kResultTablePassword},
        {EngineStep::kCountTableFields, 3244, kResultTablePassword},
        {EngineStep::kCountTableFields, 3029, kResultEngineFailure},
        {EngineStep::kAny, 3029, kResultEngineFailure},
        {EngineStep::kAny, 3031, kResultEngineFailure},
        {EngineStep::kAny, 3244, kResultEngineFailure},
        {EngineStep::kAny, 3024, kResultEngineFailure},
    };
    ASSERT_EQ(OpenEngineSession(errorText_), kResultSuccess);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jetError);
        FailWorkspacesWith(et::Fault::Engine(c.jetError, "Described."));
        CopyText(errorText_, "untouched");
        EXPECT_EQ(EngineFailure(kDaoError(c.jetError), errorText_, c.step), c.result);
        EXPECT_STREQ(errorText_, c.result == kResultEngineFailure ? "Described." : "untouched");
    }
    // A bare HRESULT carries no engine error: the engine's last descriptions are reported.
    CopyText(errorText_, "untouched");
    EXPECT_EQ(EngineFailure(E_OUTOFMEMORY, errorText_, EngineStep::kFetchWorkspaces),
              kResultEngineFailure);
    EXPECT_STREQ(errorText_, "Described.");
}

}  // namespace
