// Fault injection and call counting for the engine's entry points (calls.h): a test makes a
// named call fail once, at its Nth call from now, or from its Nth call on, with an engine
// error (filling the Errors collection) or a bare HRESULT; and reads how often each call was
// made. Process-wide and thread-safe; costs one relaxed atomic add per call when no fault is
// armed.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "objects/calls.h"

namespace qvx::dao {

enum class FaultMode {
    kOnce,      // only the Nth call fails
    kFromThen,  // the Nth call and every later one fail
};

class FaultInjector {
  public:
    static FaultInjector& Instance();
    // Only when the library goes and nothing can call the engine any more.
    static void FreeInstance();

    // What every call does first, without reaching the instance: count itself, and see whether
    // any fault is armed at all.
    // A load and a store, not a locked add: every Field.Value of every row comes through here,
    // and a locked add costs as much as the rest of the entry. The counts serve tests, which
    // drive an engine from one thread as DAO does; calls racing on two threads may lose one.
    static void Count(Call call) {
        std::atomic<long>& count = counts_[static_cast<size_t>(call)];
        count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    static bool AnyArmed() { return armed_.load(std::memory_order_acquire); }

    // Counts one call; the fault to answer it with, if one is armed for it.
    std::optional<Status> Enter(Call call);
    // The fault to answer a counted call with, if one is armed for it.
    std::optional<Status> Answer(Call call);

    // `nth` counts calls from now, from 1; `call` empty: any call.
    void Arm(std::optional<Call> call, Status fault, long nth, FaultMode mode);
    // Faults answered since the last Arm or Disarm.
    long Fired();
    void Disarm();
    long CallCount(Call call) const;
    void ResetCallCounts();

    static std::optional<Call> Find(std::string_view name);

  private:
    struct Rule {
        std::optional<Call> call;  // empty: every call
        Status fault;
        long nth;
        FaultMode mode;
        long seen = 0;
        bool spent = false;
    };

    // In static storage that needs no freeing, so that counting costs one add.
    static constinit inline std::atomic<long> counts_[kCallCount] = {};
    static constinit inline std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::vector<Rule> rules_;
    long fired_ = 0;
};

}  // namespace qvx::dao
