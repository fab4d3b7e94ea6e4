/*
 * Makes the Nth heap allocation, engine call or file read of a driver operation fail, for N = 1,
 * 2, 3 and so on, until a run ends without meeting the fault. TestDriver loads the test build of
 * the driver and forwards to its allocation hooks; the engine and file faults go through the
 * engine test functions instead. DriverSweep holds one error text buffer and a heap baseline for
 * the whole test, and after each run compares the result, the text, the live engine objects and
 * the heap blocks with what is expected.
 */
#include "driver/testing/driver_sweep.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "driver/host_records.h"

namespace et = qvx::enginetest;

namespace qvx::drivertest {

namespace {

constexpr char kMarker[] = "untouched by the driver";
constexpr size_t kSentinelBytes = 16;
// Not zero, so filler is never taken for the end of a text.
constexpr char kSentinel = '\x5A';

using FailAllocationHook = void(long, int);
using ClearHook = void();
using CountHook = long();

}  // namespace

const char* FaultKindName(FaultKind kind) {
    switch (kind) {
        case FaultKind::kHeap:
            return "driver heap";
        case FaultKind::kEngineCall:
            return "engine call";
        case FaultKind::kFileRead:
            return "file read";
    }
    return "?";
}

// Arm uses the row's fault for engine calls only. The E_OUTOFMEMORY row is still judged as an
// engine call, so Sweep expects kResultEngineFailure from it unless alsoAllowed names another
// result.
const std::vector<SweepFault>& StandardSweeps() {
    static const std::vector<SweepFault> sweeps = {
        {FaultKind::kHeap, et::FaultMode::kOnce, et::Fault::Engine(3001)},
        {FaultKind::kHeap, et::FaultMode::kFromThen, et::Fault::Engine(3001)},
        {FaultKind::kEngineCall, et::FaultMode::kOnce, et::Fault::Engine(3001, "Injected.")},
        {FaultKind::kEngineCall, et::FaultMode::kFromThen, et::Fault::Engine(3001, "Injected.")},
        {FaultKind::kEngineCall, et::FaultMode::kOnce, et::Fault::Hresult(E_OUTOFMEMORY)},
        {FaultKind::kFileRead, et::FaultMode::kOnce, et::Fault::Engine(3001)},
    };
    return sweeps;
}

SweepExpect ExpectFor(const SweepFault& sweeping) {
    SweepExpect expect;
    expect.mode = sweeping.mode;
    expect.engineFault = sweeping.fault;
    return expect;
}

// ---- TestDriver ----

TestDriver::TestDriver() {
    // A constructor cannot use ASSERT, so a failed load is left for SetUp to report.
    handle_ = dlopen(Path().c_str(), RTLD_NOW | RTLD_LOCAL);
}

TestDriver::~TestDriver() {
    if (handle_ != nullptr) {
        dlclose(handle_);
    }
}

std::string TestDriver::Path() {
    const char* tests = std::getenv("QVX_TESTS_DIR");
    // The name holds a slash, so dlopen takes it as a path and does not search the library
    // folders; the default is relative to the current folder.
    return std::string(tests != nullptr ? tests : "build/tests") + "/libqvxdao_test.so";
}

void* TestDriver::Symbol(const char* name) const {
    // With glibc a null handle means RTLD_DEFAULT, and dlsym would search the whole process
    // instead of failing.
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void TestDriver::FailAllocation(long nth, bool fromThenOn) const {
    Hook<FailAllocationHook>("DriverTestFailAllocation")(nth, fromThenOn ? 1 : 0);
}

void TestDriver::ClearAllocationFaults() const {
    Hook<ClearHook>("DriverTestClearAllocationFaults")();
}

long TestDriver::AllocationFaultsFired() const {
    return Hook<CountHook>("DriverTestAllocationFaultsFired")();
}

long TestDriver::LiveHeapBlocks() const { return Hook<CountHook>("DriverTestLiveHeapBlocks")(); }

// ---- DriverSweep ----

void DriverSweep::SetUp() {
    ASSERT_TRUE(driver_.loaded()) << TestDriver::Path() << ": " << dlerror();
    for (const char* hook : {"DriverTestFailAllocation", "DriverTestClearAllocationFaults",
                             "DriverTestAllocationFaultsFired", "DriverTestLiveHeapBlocks"}) {
        ASSERT_NE(driver_.Symbol(hook), nullptr) << hook;
    }
    et::Reset();
    errorText_.assign(kErrorTextCapacity + kSentinelBytes, kSentinel);
    // Taken before InitPhysicalDatabase, so TearDown can compare after TermPhysicalDatabase has
    // given back what the start allocated.
    heapAtStart_ = driver_.LiveHeapBlocks();
    ASSERT_EQ(DRIVER_EXPORT(InitPhysicalDatabase)(0), kResultSuccess);
}

void DriverSweep::TearDown() {
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the driver may not be
    // there.
    if (!driver_.loaded()) {
        return;
    }
    et::ClearFaults();
    driver_.ClearAllocationFaults();
    EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
    EXPECT_EQ(DRIVER_EXPORT(TermPhysicalDatabase)(0), kResultSuccess);
    EXPECT_EQ(et::LiveObjectCount(), 0) << "engine objects left alive";
    EXPECT_EQ(driver_.LiveHeapBlocks(), heapAtStart_) << "driver heap blocks left allocated";
    et::Reset();
}

void DriverSweep::Arm(FaultKind kind, long nth, const SweepExpect& expect) {
    const bool fromThenOn = expect.mode == et::FaultMode::kFromThen;
    switch (kind) {
        case FaultKind::kHeap:
            driver_.FailAllocation(nth, fromThenOn);
            break;
        case FaultKind::kEngineCall:
            ASSERT_TRUE(et::FailAnyCall(expect.engineFault, nth, expect.mode));
            break;
        case FaultKind::kFileRead:
            et::FailFileRead(nth, expect.fileFault, expect.mode);
            break;
    }
}

long DriverSweep::Fired(FaultKind kind) const {
    switch (kind) {
        case FaultKind::kHeap:
            return driver_.AllocationFaultsFired();
        case FaultKind::kEngineCall:
            return et::FaultsFired();
        case FaultKind::kFileRead:
            return et::FileFaultsFired();
    }
    return 0;
}

void DriverSweep::CheckErrorText(const SweepRun& run, const SweepExpect& expect) {
    const char* text = errorText_.data();
    // These are the guard bytes behind the capacity: with 256 bytes of text, indexes 256 to 271.
    for (size_t i = kErrorTextCapacity; i < errorText_.size(); ++i) {
        EXPECT_EQ(text[i], kSentinel) << "ErrorText written past its end at byte " << i;
    }
    // An intact marker means the driver wrote no text, which is wrong only for an engine failure
    // that should have one. The comparison cannot run past the marker's own terminator.
    if (std::strcmp(text, kMarker) == 0) {
        EXPECT_FALSE(run.result == kResultEngineFailure && expect.textWithFailure)
            << "result 1 without ErrorText";
        return;
    }
    EXPECT_NE(std::memchr(text, '\0', kErrorTextCapacity), nullptr)
        << "ErrorText has no terminator within its 256 bytes";
}

SweepReport DriverSweep::Sweep(FaultKind kind, const std::function<ResultCode()>& operation,
                               const std::function<void(const SweepRun&)>& check,
                               const SweepExpect& expect) {
    SweepReport report;
    // One failing run says what is wrong; the runs after it would repeat it.
    const bool failedBefore = HasFailure();
    // An operation with three allocations faults in runs 1 to 3; run 4 meets no fault, must
    // succeed and ends the sweep with faultedRuns at 3.
    for (long nth = 1; nth <= kMaxRuns; ++nth) {
        SCOPED_TRACE(testing::Message() << FaultKindName(kind) << " fault at call " << nth);
        std::fill(errorText_.begin(), errorText_.end(), kSentinel);
        std::memcpy(errorText_.data(), kMarker, sizeof kMarker);
        const long heapBefore = driver_.LiveHeapBlocks();

        Arm(kind, nth, expect);
        SweepRun run;
        run.nth = nth;
        run.result = operation();
        // Read before the faults are disarmed. Zero means the operation made fewer than nth calls
        // of this kind.
        run.faulted = Fired(kind) > 0;
        // Disarmed here so that a fault cannot hit the check or the TermSession below.
        et::ClearFaults();
        driver_.ClearAllocationFaults();

        if (run.faulted) {
            const ResultCode failure =
                kind == FaultKind::kHeap ? kResultOutOfMemory : kResultEngineFailure;
            const bool allowed =
                run.result == failure ||
                std::find(expect.alsoAllowed.begin(), expect.alsoAllowed.end(), run.result) !=
                    expect.alsoAllowed.end() ||
                (expect.mayAbsorbFault && run.result == expect.success);
            EXPECT_TRUE(allowed) << "a " << FaultKindName(kind) << " fault gave result "
                                 << run.result;
        } else {
            EXPECT_EQ(run.result, expect.success) << "the run without a fault";
        }
        CheckErrorText(run, expect);
        if (check) {
            // Runs before TermSession, so it sees the state the operation left behind.
            check(run);
        }
        EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
        EXPECT_EQ(et::LiveObjectCount(), 0) << "engine objects alive after TermSession";
        EXPECT_EQ(driver_.LiveHeapBlocks(), heapBefore) << "driver heap blocks leaked";

        if (!run.faulted) {
            report.ended = true;
            break;
        }
        ++report.faultedRuns;
        // If the test had failed before the sweep, HasFailure cannot show a new failure, and the
        // sweep goes on. An early return leaves ended false.
        if (!failedBefore && HasFailure()) {
            return report;
        }
    }
    EXPECT_TRUE(report.ended) << "every one of " << kMaxRuns << " runs faulted";
    return report;
}

// Empty when no folder is configured or the file does not exist. QVX_SHARED_DIR wins once set: the
// default is not tried even if the file is missing there.
std::string DriverSweep::RealAccessFile(const std::string& name) {
    const char* shared = std::getenv("QVX_SHARED_DIR");
    if (shared == nullptr) {
        shared = std::getenv("QVX_SHARED_DEFAULT");
    }
    if (shared == nullptr) {
        return {};
    }
    const std::filesystem::path path = std::filesystem::path(shared) / "data" / "access" / name;
    return std::filesystem::exists(path) ? path.string() : std::string();
}

}  // namespace qvx::drivertest
