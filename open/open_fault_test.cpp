// The open's exports under the failure sweep, through the driver's test build as a host calls
// them: every driver allocation, every engine call and every file read of an open fails in
// turn, and each time the host gets a result it can act on, no DataFile unless the result is a
// success, and nothing left alive or allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "driver/testing/driver_sweep.h"
#include "qvxwin/user.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

TableLocation Location(const std::string& databasePath, const std::string& qualifiedName) {
    TableLocation location{};
    std::strcpy(location.databasePath, databasePath.c_str());
    std::strcpy(location.qualifiedName, qualifiedName.c_str());
    return location;
}

// One open as the host makes it; the check closes what it got.
class OpenSweep : public DriverSweep {
  protected:
    struct Call {
        std::string name;
        uint16_t noPrompt = 1;
        TableLocation* location = nullptr;
        const char* btrieve = nullptr;
        SessionLogon* logon = nullptr;
        const char* tablePassword = nullptr;
        const char* script = nullptr;  // dialogs answered in each run
    };

    ResultCode Open(const Call& call) {
        if (call.script != nullptr) {
            EXPECT_TRUE(QvxSetDialogScript(call.script));
        }
        // A host-supplied location is rewritten by an ODBC open: each run starts from the same.
        if (call.location != nullptr) {
            *call.location = original_;
        }
        dataFile_ = reinterpret_cast<DataFile*>(2);
        recognized_ = 7;
        reserved_ = 7;
        return DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
            call.name.c_str(), 0, &recognized_, &dataFile_, 0, &reserved_, call.noPrompt,
            call.location, call.btrieve, call.logon, call.tablePassword, ErrorText());
    }

    // What every run owes the host, then the DataFile handed back.
    void CheckAndClose(const SweepRun& run) {
        EXPECT_EQ(reserved_, 0);
        if (run.result == kResultSuccess && recognized_ == 1) {
            EXPECT_NE(dataFile_, nullptr);
        } else {
            EXPECT_EQ(recognized_, 0);
            EXPECT_EQ(dataFile_, nullptr);
        }
        EXPECT_EQ(DRIVER_EXPORT(CloseDataFile)(&dataFile_, 0), kResultSuccess);
        EXPECT_EQ(dataFile_, nullptr);
    }

    void SweepOpen(const Call& call, std::vector<ResultCode> alsoAllowed,
                   const std::function<void(const SweepRun&)>& extra = {}) {
        for (const SweepFault& sweeping : StandardSweeps()) {
            SCOPED_TRACE(FaultKindName(sweeping.kind));
            SweepExpect expect = ExpectFor(sweeping);
            expect.alsoAllowed = alsoAllowed;
            // Steps whose failure the open does not examine: the engine's default user, a
            // query's Close, the optional rewrite of an ODBC name.
            expect.mayAbsorbFault = true;
            const SweepReport report = Sweep(
                sweeping.kind, [&] { return Open(call); },
                [&](const SweepRun& run) {
                    if (extra) {
                        extra(run);
                    }
                    CheckAndClose(run);
                },
                expect);
            // Memory databases read no file.
            if (sweeping.kind != FaultKind::kFileRead) {
                EXPECT_GT(report.faultedRuns, 0)
                    << "the open makes no " << FaultKindName(sweeping.kind);
            }
        }
    }

    void Remember(const TableLocation& location) { original_ = location; }

    DataFile* dataFile_ = nullptr;
    uint16_t recognized_ = 0;
    int32_t reserved_ = 0;
    TableLocation original_{};
};

void Register(const et::MemoryDatabase& database) {
    std::string problem;
    ASSERT_TRUE(et::RegisterDatabase(database, &problem)) << problem;
}

et::MemoryTable Orders() {
    return et::MemoryTable("Orders")
        .Field("Id", dbLong)
        .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
        .Row({1});
}

TEST_F(OpenSweep, ANativeTableOrQuery) {
    Register(et::MemoryDatabase("/db/sales.mdb")
                 .Table(et::MemoryTable("Customers").Field("Id", dbLong))
                 .Table(Orders())
                 .Query(et::MemoryTable("Recent").Field("Id", dbLong), "SELECT Id"));
    TableLocation location = Location("/db/sales.mdb", "");
    Remember(location);
    // A table or query whose item cannot be read is not found (3); the logon gives up (11).
    SweepOpen({.name = "orders", .location = &location}, {kResultNoSuchTable, kResultLogonFailed});
    SweepOpen({.name = "recent", .location = &location}, {kResultNoSuchTable, kResultLogonFailed});
}

TEST_F(OpenSweep, AnAttachedTableWithItsPassword) {
    Register(et::MemoryDatabase("/p")
                 .ConnectType("Paradox 4.X")
                 .Table(Orders().RefusePassword(3031, "right")));
    TableLocation location = Location("", "Paradox 4.X-->/p-->Orders");
    Remember(location);
    SweepOpen({.name = "Orders", .location = &location, .tablePassword = "right"},
              {kResultNoSuchTable, kResultLogonFailed});
}

TEST_F(OpenSweep, AnOdbcTableAndItsRewrittenName) {
    Register(et::MemoryDatabase("Sales")
                 .ConnectText("ODBC;DSN=Sales;UID=ann;DATABASE=acct")
                 .Table(Orders()));
    TableLocation location = Location("", "ODBC;DSN=Sales;UID=bob;PWD=pw-->Orders");
    Remember(location);
    SweepOpen({.name = "Orders", .location = &location}, {kResultNoSuchTable, kResultLogonFailed},
              [&](const SweepRun& run) {
                  // The host's own name, or the rewritten one, which never holds the password.
                  const std::string name = location.qualifiedName;
                  if (name != original_.qualifiedName) {
                      EXPECT_EQ(name.find("pw"), std::string::npos) << name;
                  }
                  if (!run.faulted) {
                      EXPECT_EQ(name, "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders");
                  }
              });
}

TEST_F(OpenSweep, ATableFileOpenedAsFoxProOrDBase) {
    Register(et::MemoryDatabase("/data")
                 .ConnectType("dBASE IV")
                 .Table(et::MemoryTable("ORDERS").Field("Id", dbLong)));
    SweepOpen({.name = "/data/ORDERS.DBF"}, {kResultNoSuchTable, kResultLogonFailed});
}

TEST_F(OpenSweep, TheTablePasswordPrompt) {
    Register(et::MemoryDatabase("/p")
                 .ConnectType("Paradox 4.X")
                 .Table(Orders().RefusePassword(3031, "right")));
    TableLocation location = Location("", "Paradox 4.X-->/p-->Orders");
    Remember(location);
    // With prompting allowed a failure is "not recognized" (0); the prompt cancels (6) when a
    // fault made the script's one answer not enough.
    SweepOpen({.name = "Orders",
               .noPrompt = 0,
               .location = &location,
               .script = "TABLE_PASSWORD_DLG 3100=right press=1\n"},
              {kResultSuccess, kResultCancelled});
}

TEST_F(OpenSweep, TheLogonPrompt) {
    const std::string workgroup = ::testing::TempDir() + "open_fault_test.workgroup";
    {
        std::ofstream file(workgroup);
        file << et::WorkgroupLine("Admin", "adminpw", "s1") << "\n"
             << et::WorkgroupLine("ann", "secret", "s2") << "\n";
    }
    Register(et::MemoryDatabase("/db/sales.mdb").Table(Orders()));
    TableLocation location = Location("/db/sales.mdb", "");
    Remember(location);
    for (const SweepFault& sweeping : StandardSweeps()) {
        SCOPED_TRACE(FaultKindName(sweeping.kind));
        SweepExpect expect = ExpectFor(sweeping);
        expect.alsoAllowed = {kResultSuccess, kResultCancelled};
        expect.mayAbsorbFault = true;
        Sweep(
            sweeping.kind,
            [&] {
                et::UseWorkgroupFile(workgroup);  // Reset between runs goes back to the setting
                return Open({.name = "Orders",
                             .noPrompt = 0,
                             .location = &location,
                             .script = "OPEN_SESSION_DLG 3105=ann 3100=secret press=1\n"});
            },
            [&](const SweepRun& run) { CheckAndClose(run); }, expect);
    }
    std::remove(workgroup.c_str());
}

TEST_F(OpenSweep, ARealAccessFileUnderFailingReads) {
    const std::string path = RealAccessFile("testV2003.mdb");
    if (path.empty()) {
        GTEST_SKIP() << "the shared Access files are not there";
    }
    TableLocation location = Location(path, "");
    Remember(location);
    for (et::FileFault fault : {et::FileFault::kError, et::FileFault::kShort}) {
        SweepExpect expect;
        expect.fileFault = fault;
        expect.alsoAllowed = {kResultNoSuchTable};
        expect.mayAbsorbFault = true;  // the reader tries a page again after an I/O error
        const SweepReport report = Sweep(
            FaultKind::kFileRead, [&] { return Open({.name = "table1", .location = &location}); },
            [&](const SweepRun& run) { CheckAndClose(run); }, expect);
        EXPECT_GT(report.faultedRuns, 0);
    }
}

TEST_F(OpenSweep, TheConnectStringExportsNeitherAllocateNorCallTheEngine) {
    auto* parse = DRIVER_EXPORT(ParseLogOnInfo);
    auto* rebuild = DRIVER_EXPORT(RebuildConnectBuf);
    for (FaultKind kind : {FaultKind::kHeap, FaultKind::kEngineCall}) {
        SweepExpect expect;
        expect.textWithFailure = false;
        const SweepReport report = Sweep(kind, [&] {
            LogOnInfo info{};
            const char text[] = "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders";
            char buffer[256] = "ODBC;DSN=Old;PWD=x-->Orders";
            if (parse(text, sizeof text, &info, 0) != kResultSuccess) {
                return kResultEngineFailure;
            }
            const ResultCode result = rebuild(&info, buffer, sizeof buffer, 0);
            EXPECT_STREQ(buffer, "ODBC;DSN=Sales;UID=ann;DATABASE=acct-->Orders");
            return result;
        });
        EXPECT_EQ(report.faultedRuns, 0);
    }
}

}  // namespace
}  // namespace qvx::drivertest
