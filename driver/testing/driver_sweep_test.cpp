// The sweep itself: it finds what an operation gets wrong under faults, and it reaches every
// kind of fault, the engine's file reads of a real database included.
#include "driver/testing/driver_sweep.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "qvxwin/comptr.h"
#include "testing/engine_fixture.h"

namespace et = qvx::enginetest;
using qvx::enginetest::Take;
using qvx::enginetest::Text;
using qvx::enginetest::Var;

namespace qvx::drivertest {
namespace {

// What a host does with GetDAODBEngine to list a database's tables: 0 with their names, or 1
// when an engine call fails. Every reference is released on every path.
ResultCode ListTables(DBEngine* engine, const std::string& path, std::string* names) {
    names->clear();
    if (engine == nullptr) {
        return kResultEngineFailure;
    }
    ComPtr<Workspaces> workspaces;
    ComPtr<Workspace> workspace;
    ComPtr<Database> database;
    ComPtr<TableDefs> tableDefs;
    short count = 0;
    const Text name(path);
    const Text connect("");
    if (FAILED(engine->get_Workspaces(workspaces.Put())) ||
        FAILED(workspaces->get_Item(Var::I2(0), workspace.Put())) ||
        FAILED(workspace->OpenDatabase(name.get(), Var::Bool(false), Var::Bool(true),
                                       Var::Str(connect), database.Put())) ||
        FAILED(database->get_TableDefs(tableDefs.Put())) || FAILED(tableDefs->get_Count(&count))) {
        return kResultEngineFailure;
    }
    for (short i = 0; i < count; ++i) {
        ComPtr<TableDef> tableDef;
        BSTR tableName = nullptr;
        if (FAILED(tableDefs->get_Item(Var::I2(i), tableDef.Put())) ||
            FAILED(tableDef->get_Name(&tableName))) {
            return kResultEngineFailure;
        }
        *names += Take(tableName) + ";";
    }
    return FAILED(database->Close()) ? kResultEngineFailure : kResultSuccess;
}

using Sweeping = DriverSweep;

// Each kind of fault reaches the engine's own work when a host uses the engine it is lent, over a
// memory database and over a real file; every run ends with all engine objects released.
TEST_F(Sweeping, ReachesTheEngineAndItsFileReads) {
    ASSERT_TRUE(et::RegisterDatabase(et::MemoryDatabase("C:\\DATA\\SALES.MDB")
                                         .Table(et::MemoryTable("Orders").Field("Id", dbLong))
                                         .Table(et::MemoryTable("Customers").Field("Id", dbLong))));
    struct Case {
        std::string path;
        FaultKind kind;
        bool faultsFire;
        et::FileFault fileFault = et::FileFault::kError;
    };
    const std::string realFile = RealAccessFile("testV1997.mdb");
    std::vector<Case> cases = {
        {"C:\\DATA\\SALES.MDB", FaultKind::kEngineCall, true},
        {"C:\\DATA\\SALES.MDB", FaultKind::kFileRead, false},  // nothing to read
        {"C:\\DATA\\SALES.MDB", FaultKind::kHeap, false},      // the engine's own memory
    };
    if (!realFile.empty()) {
        cases.push_back({realFile, FaultKind::kEngineCall, true});
        cases.push_back({realFile, FaultKind::kFileRead, true});
        cases.push_back({realFile, FaultKind::kFileRead, true, et::FileFault::kShort});
    }
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << ", " << FaultKindName(c.kind));
        std::string expected;
        ASSERT_EQ(ListTables(engine(), c.path, &expected), kResultSuccess);
        SweepExpect expect;
        expect.textWithFailure = false;  // the host's own code writes no text
        // A walk tries a page that could not be read again, so a read fault may pass unseen.
        expect.mayAbsorbFault = c.kind == FaultKind::kFileRead;
        expect.fileFault = c.fileFault;
        std::string names;
        const SweepReport report = Sweep(
            c.kind, [&] { return ListTables(engine(), c.path, &names); },
            [&](const SweepRun& run) {
                if (run.result == kResultSuccess) {
                    EXPECT_EQ(names, expected);
                }
            },
            expect);
        EXPECT_EQ(report.faultedRuns > 0, c.faultsFire);
    }
    if (realFile.empty()) {
        GTEST_SKIP() << "no shared data folder: the real file was not swept";
    }
}

// The sweep reports what an operation gets wrong: each case is a faulty host or driver
// behaviour, and the sweep must name it.
TEST_F(Sweeping, FindsWhatAnOperationGetsWrong) {
    auto* fetch = DRIVER_EXPORT(FetchDatabaseName);
    auto* release = DRIVER_EXPORT(FreeDatabaseName);
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    char* kept = nullptr;
    Errors* heldErrors = nullptr;
    struct Case {
        const char* fault;  // what the sweep must report
        FaultKind kind;
        std::function<ResultCode()> operation;
        std::function<void(const SweepRun&)> check;
    };
    const Case cases[] = {
        {"driver heap blocks leaked", FaultKind::kHeap,
         [&] { return fetch(&kept, 0); },  // the host never gives the name back
         {}},
        {"gave result 0", FaultKind::kHeap,
         [&] {
             (void)fetch(&kept, 0);  // an allocation failure reported as success
             return kResultSuccess;
         },
         [&](const SweepRun&) {
             release(&kept, 0);
             kept = nullptr;
         }},
        {"result 1 without ErrorText", FaultKind::kEngineCall,
         [&] { return engine() != nullptr ? kResultSuccess : kResultEngineFailure; },
         {}},
        {"engine objects alive after TermSession", FaultKind::kHeap,
         [&] {
             DBEngine* lent = engine();
             return lent != nullptr && lent->get_Errors(&heldErrors) == S_OK
                        ? kResultSuccess
                        : kResultEngineFailure;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        testing::TestPartResultArray failures;
        {
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            (void)Sweep(c.kind, c.operation, c.check);
        }
        bool named = false;
        for (int i = 0; i < failures.size(); ++i) {
            named = named || std::string(failures.GetTestPartResult(i).message()).find(c.fault) !=
                                 std::string::npos;
        }
        EXPECT_TRUE(named) << "the sweep did not report it (" << failures.size() << " failures)";
        // What the faulty operations kept, given back so that the fixture ends clean.
        release(&kept, 0);
        kept = nullptr;
        if (heldErrors != nullptr) {
            heldErrors->Release();
            heldErrors = nullptr;
        }
    }
}

}  // namespace
}  // namespace qvx::drivertest
