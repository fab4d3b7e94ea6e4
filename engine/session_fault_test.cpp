// The session exports under the failure sweep: every engine call, driver allocation and file
// read they make fails in turn, and each time the host gets a failure it can report and nothing
// stays alive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/testing/driver_sweep.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {
namespace {

constexpr char kCannotInitializeOle[] = "Can not initialize OLE.";
constexpr char kCannotCreateEngine[] = "Can not create DAO DBEngine.";

// Whether `engine` answers a call, as a host's first use of it would.
bool Answers(DBEngine* engine) {
    BSTR version = nullptr;
    const bool answered = engine != nullptr && engine->get_Version(&version) == S_OK;
    SysFreeString(version);
    return answered;
}

struct Sweeping {
    FaultKind kind;
    et::FaultMode mode;
    et::Fault fault;
};
const Sweeping kSweeps[] = {
    {FaultKind::kHeap, et::FaultMode::kOnce, et::Fault::Engine(3001)},
    {FaultKind::kHeap, et::FaultMode::kFromThen, et::Fault::Engine(3001)},
    {FaultKind::kEngineCall, et::FaultMode::kOnce, et::Fault::Engine(3001, "Injected.")},
    {FaultKind::kEngineCall, et::FaultMode::kFromThen, et::Fault::Engine(3001, "Injected.")},
    {FaultKind::kEngineCall, et::FaultMode::kOnce, et::Fault::Hresult(E_OUTOFMEMORY)},
    {FaultKind::kFileRead, et::FaultMode::kOnce, et::Fault::Engine(3001)},
};

SweepExpect ExpectFor(const Sweeping& sweeping) {
    SweepExpect expect;
    expect.mode = sweeping.mode;
    expect.engineFault = sweeping.fault;
    return expect;
}

using SessionSweep = DriverSweep;

TEST_F(SessionSweep, OpenSessionFailsWithItsResourceTexts) {
    auto* openSession = DRIVER_EXPORT(OpenSession);
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    for (const Sweeping& sweeping : kSweeps) {
        SCOPED_TRACE(FaultKindName(sweeping.kind));
        const auto report = Sweep(
            sweeping.kind, [&] { return openSession(ErrorText()); },
            [&](const SweepRun& run) {
                if (run.result == kResultSuccess) {
                    EXPECT_STREQ(ErrorText(), "untouched by the driver");
                    EXPECT_TRUE(Answers(engine()));
                    return;
                }
                const std::string text = ErrorText();
                EXPECT_TRUE(text == kCannotInitializeOle || text == kCannotCreateEngine) << text;
            },
            ExpectFor(sweeping));
        // Creating the engine is the class object, the instance and its DBEngine interface.
        EXPECT_EQ(report.faultedRuns > 0, sweeping.kind == FaultKind::kEngineCall);
    }
}

TEST_F(SessionSweep, TheEngineIsLentOrNull) {
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    for (const Sweeping& sweeping : kSweeps) {
        SCOPED_TRACE(FaultKindName(sweeping.kind));
        DBEngine* lent = nullptr;
        SweepExpect expect = ExpectFor(sweeping);
        expect.textWithFailure = false;  // GetDAODBEngine reports nothing but null
        const auto report = Sweep(
            sweeping.kind,
            [&] {
                lent = engine();
                return lent != nullptr ? kResultSuccess : kResultEngineFailure;
            },
            [&](const SweepRun& run) {
                if (run.result == kResultSuccess) {
                    EXPECT_TRUE(Answers(lent));
                    EXPECT_EQ(engine(), lent) << "one engine for the session";
                }
            },
            expect);
        EXPECT_EQ(report.faultedRuns > 0, sweeping.kind == FaultKind::kEngineCall);
    }
}

// A failed open leaves no half session behind: the next open creates a working engine, and the
// session's end releases it.
TEST_F(SessionSweep, AFailedOpenIsFollowedByAWorkingOne) {
    auto* openSession = DRIVER_EXPORT(OpenSession);
    auto* termSession = DRIVER_EXPORT(TermSession);
    auto* engine = DRIVER_EXPORT(GetDAODBEngine);
    SweepExpect expect;
    expect.engineFault = et::Fault::Engine(3001, "Injected.");
    const auto report = Sweep(
        FaultKind::kEngineCall,
        [&] {
            const ResultCode first = openSession(ErrorText());
            // The second open and the session's end run under the same sweep.
            const ResultCode again = openSession(ErrorText());
            if (termSession(0) != kResultSuccess) {
                return kResultEngineFailure;
            }
            return first != kResultSuccess ? first : again;
        },
        [&](const SweepRun&) {
            char text[256] = "";
            EXPECT_EQ(openSession(text), kResultSuccess) << text;
            EXPECT_TRUE(Answers(engine()));
        },
        expect);
    EXPECT_GT(report.faultedRuns, 0);
}

}  // namespace
}  // namespace qvx::drivertest
