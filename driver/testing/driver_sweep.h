// The failure sweep of the driver, in the manner of SQLite's fault loops: a fixture that loads
// the driver's test build by its path, as a host loads a driver, and runs one operation (a few
// export calls) again and again, failing the nth driver-heap allocation, the nth engine call or
// the nth Access file read for n = 1, 2, ... until a run ends without a fault firing. After each
// run it checks what every run owes the host:
//   - a run in which a fault fired answers the allowed failure: 2 for the heap; 1 with ErrorText
//     written, or a result the caller names (a Part's mapped engine error), for the engine and
//     the file; a run without a fault answers the operation's success;
//   - ErrorText is never written past its 256 bytes;
//   - the host's outputs are as the result says (the caller's check, which then gives back
//     what the host received: the Free exports, CloseDataFile);
//   - after TermSession no engine object is alive and the driver's heap holds what it held
//     before the run.
//
//   TEST_F(DriverSweep, OpenSessionFailsCleanly) {
//       for (FaultKind kind : {FaultKind::kHeap, FaultKind::kEngineCall}) {
//           Sweep(kind, [&] { return DRIVER_EXPORT(OpenSession)(ErrorText()); });
//       }
//   }
//
// The engine is the test build of the engine, which the driver creates through COM from the
// registration file of QVX_COM_SERVERS; the test links it (qvxengine_test) for its test support:
// memory databases registered in a test are what the driver's opens find.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "driver/exports.h"
#include "testing/engine_testing.h"

namespace qvx::drivertest {

enum class FaultKind {
    kHeap,        // the nth allocation of the driver's heap
    kEngineCall,  // the nth engine call of any kind
    kFileRead,    // the nth read of an Access file by the engine's Access backend
};
const char* FaultKindName(FaultKind kind);

// What an operation answers, with and without faults.
struct SweepExpect {
    ResultCode success = kResultSuccess;  // the answer of a run without a fault
    // Results a fault may give besides the kind's own failure (2 for the heap, 1 otherwise).
    std::vector<ResultCode> alsoAllowed;
    // A fired fault may leave the answer at `success`: a step whose failure is not examined.
    bool mayAbsorbFault = false;
    // Result 1 comes with ErrorText written (false for an operation without ErrorText).
    bool textWithFailure = true;
    qvx::enginetest::FaultMode mode = qvx::enginetest::FaultMode::kOnce;
    // The error an engine-call fault answers with, and how a file read fails.
    qvx::enginetest::Fault engineFault =
        qvx::enginetest::Fault::Engine(3001, "Invalid argument (injected).");
    qvx::enginetest::FileFault fileFault = qvx::enginetest::FileFault::kError;
};

// One run, as the caller's check sees it (faults are off again by then).
struct SweepRun {
    long nth = 0;
    bool faulted = false;  // the armed fault fired
    ResultCode result = kResultSuccess;
};

struct SweepReport {
    long faultedRuns = 0;  // the n tried before the run without a fault
    bool ended = false;    // a run without a fault ended the sweep
};

// The driver's test build (libqvxdao_test.so in QVX_TESTS_DIR), loaded by its path.
class TestDriver {
  public:
    TestDriver();
    ~TestDriver();
    TestDriver(const TestDriver&) = delete;
    TestDriver& operator=(const TestDriver&) = delete;

    static std::string Path();
    bool loaded() const { return handle_ != nullptr; }
    // What dlsym finds for `name`; null when the library does not export it.
    void* Symbol(const char* name) const;

    // The heap hooks of driver/testing/driver_testing.h.
    void FailAllocation(long nth, bool fromThenOn) const;
    void ClearAllocationFaults() const;
    long AllocationFaultsFired() const;
    long LiveHeapBlocks() const;

  private:
    template <typename Fn>
    Fn* Hook(const char* name) const {
        return reinterpret_cast<Fn*>(Symbol(name));
    }

    void* handle_ = nullptr;
};

class DriverSweep : public ::testing::Test {
  protected:
    static constexpr long kMaxRuns = 100000;

    // Loads the driver, resets the engine's test support and starts the driver
    // (InitPhysicalDatabase), as a host does before its work.
    void SetUp() override;
    // Ends the session and the start; no engine object may be left alive, and the driver's heap
    // must hold what it held at the start.
    void TearDown() override;

    // The export `name` of the test build, typed as driver/exports.h declares it; fails the
    // test (and answers null) when it is missing. DRIVER_EXPORT(OpenSession) spells it.
    template <typename Fn>
    Fn* Export(const char* name) {
        void* address = driver_.Symbol(name);
        EXPECT_NE(address, nullptr) << name << " is not exported";
        return reinterpret_cast<Fn*>(address);
    }

    // The host's message buffer; each run starts with it holding a marker text.
    char* ErrorText() { return errorText_.data(); }

    // Runs `operation` under faults of `kind` for n = 1, 2, ... as described above; `check`
    // (optional) checks the host's outputs for each run's result and gives back what the host
    // received.
    SweepReport Sweep(FaultKind kind, const std::function<ResultCode()>& operation,
                      const std::function<void(const SweepRun&)>& check = {},
                      const SweepExpect& expect = {});

    // The path of a real Access file of the shared data folder, or empty when the folder is
    // absent (the test should then skip).
    static std::string RealAccessFile(const std::string& name);

    const TestDriver& driver() const { return driver_; }

  private:
    void Arm(FaultKind kind, long nth, const SweepExpect& expect);
    long Fired(FaultKind kind) const;
    void CheckErrorText(const SweepRun& run, const SweepExpect& expect);

    TestDriver driver_;
    std::vector<char> errorText_;
    long heapAtStart_ = 0;
};

}  // namespace qvx::drivertest

#define DRIVER_EXPORT(name) Export<decltype(::name)>(#name)
