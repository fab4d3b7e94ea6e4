// The frame's exports under the failure sweep: start and stop, and the database name.
#include <gtest/gtest.h>

#include "driver/testing/driver_sweep.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

constexpr FaultKind kKinds[] = {FaultKind::kHeap, FaultKind::kEngineCall, FaultKind::kFileRead};

using FrameSweep = DriverSweep;

TEST_F(FrameSweep, DatabaseNameIsACopyOrNull) {
    auto* fetch = DRIVER_EXPORT(FetchDatabaseName);
    auto* release = DRIVER_EXPORT(FreeDatabaseName);
    for (const FaultKind kind : kKinds) {
        for (const et::FaultMode mode : {et::FaultMode::kOnce, et::FaultMode::kFromThen}) {
            SCOPED_TRACE(FaultKindName(kind));
            char marker = 'x';
            char* name = &marker;
            SweepExpect expect;
            expect.mode = mode;
            expect.textWithFailure = false;
            const auto report = Sweep(
                kind, [&] { return fetch(&name, 0); },
                [&](const SweepRun& run) {
                    if (run.result == kResultSuccess) {
                        EXPECT_STREQ(name, "Microsoft DAO Database DLL");
                    } else {
                        EXPECT_EQ(name, nullptr);
                    }
                    EXPECT_EQ(release(&name, 0), kResultSuccess);
                },
                expect);
            // One allocation, and no engine: the name needs no session.
            EXPECT_EQ(report.faultedRuns, kind == FaultKind::kHeap ? 1 : 0);
        }
    }
}

// The host's whole life with the driver, under every kind of fault: the last stop ends the
// session the open made, so nothing is left for TermSession.
TEST_F(FrameSweep, ALifeFromStartToStopLeavesNothing) {
    auto* init = DRIVER_EXPORT(InitPhysicalDatabase);
    auto* term = DRIVER_EXPORT(TermPhysicalDatabase);
    auto* openSession = DRIVER_EXPORT(OpenSession);
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    // The fixture's start would keep this life's stop from being the last.
    ASSERT_EQ(term(0), kResultSuccess);
    for (const FaultKind kind : kKinds) {
        SCOPED_TRACE(FaultKindName(kind));
        SweepExpect expect;
        expect.engineFault = et::Fault::Engine(3001, "Injected.");
        const auto report = Sweep(
            kind,
            [&] {
                if (init(0) != kResultSuccess) {
                    return kResultEngineFailure;
                }
                const ResultCode opened = openSession(ErrorText());
                const bool lent = engine() != nullptr;
                if (term(0) != kResultSuccess) {
                    return kResultEngineFailure;
                }
                return opened == kResultSuccess && !lent ? kResultEngineFailure : opened;
            },
            [&](const SweepRun&) {
                EXPECT_EQ(et::LiveObjectCount(), 0) << "the last stop left the engine alive";
            },
            expect);
        EXPECT_EQ(report.faultedRuns > 0, kind == FaultKind::kEngineCall);
    }
    ASSERT_EQ(init(0), kResultSuccess);
}

}  // namespace
}  // namespace qvx::drivertest
