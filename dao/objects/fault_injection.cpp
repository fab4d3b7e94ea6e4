#include "objects/fault_injection.h"

#include <cstring>
#include <memory>

namespace qvx::dao {

namespace {

// Made at first use; freed only when the library goes with nothing left to reach it
// (engine/unload.cpp), since engine objects may be released during other modules' teardown.
std::atomic<FaultInjector*> injector{nullptr};

}  // namespace

FaultInjector& FaultInjector::Instance() {
    if (FaultInjector* current = injector.load(std::memory_order_acquire)) {
        return *current;
    }
    auto made = std::make_unique<FaultInjector>();
    FaultInjector* expected = nullptr;
    if (injector.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        return *made.release();
    }
    return *expected;
}

void FaultInjector::FreeInstance() {
    delete injector.exchange(nullptr, std::memory_order_acq_rel);
}

std::optional<Status> FaultInjector::Enter(Call call) {
    Count(call);
    if (!AnyArmed()) {
        return std::nullopt;
    }
    return Answer(call);
}

std::optional<Status> FaultInjector::Answer(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Status> answer;
    for (Rule& rule : rules_) {
        if ((rule.call && *rule.call != call) || rule.spent) {
            continue;
        }
        ++rule.seen;
        if (answer.has_value() || rule.seen < rule.nth) {
            continue;
        }
        answer = rule.fault;
        ++fired_;
        if (rule.mode == FaultMode::kOnce) {
            rule.spent = true;
        }
    }
    return answer;
}

void FaultInjector::Arm(std::optional<Call> call, Status fault, long nth, FaultMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({call, std::move(fault), nth < 1 ? 1 : nth, mode});
    fired_ = 0;
    armed_.store(true, std::memory_order_release);
}

void FaultInjector::Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
    fired_ = 0;
    armed_.store(false, std::memory_order_release);
}

long FaultInjector::Fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

long FaultInjector::CallCount(Call call) const {
    return counts_[static_cast<size_t>(call)].load(std::memory_order_relaxed);
}

void FaultInjector::ResetCallCounts() {
    for (auto& count : counts_) {
        count.store(0, std::memory_order_relaxed);
    }
}

std::optional<Call> FaultInjector::Find(std::string_view name) {
    for (size_t i = 0; i < kCallCount; ++i) {
        if (name == kCallNames[i]) {
            return static_cast<Call>(i);
        }
    }
    return std::nullopt;
}

}  // namespace qvx::dao
