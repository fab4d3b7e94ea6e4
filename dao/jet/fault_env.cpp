/*
 * Counts the reads made through every source opened here and swaps a chosen one for an error.
 * OpenFile wraps each base source in a FaultSource holding the same State, so the count runs
 * across files. ReadAt asks Next before it touches the base source, and FailRead and Clear
 * therefore also affect sources already open.
 */
#include "jet/fault_env.h"

#include <mutex>
#include <optional>

namespace qvx::jet::testing {

struct FaultEnv::State {
    std::mutex mutex;
    long reads = 0;
    long fired = 0;
    // Absolute, on the same scale as reads, not a distance from now.
    long failAt = 0;  // read number that fails first; 0 none
    bool once = true;
    ReadFault fault = ReadFault::kError;

    // The fault for the read about to be made, if one is armed for it.
    std::optional<ReadFault> Next() {
        std::lock_guard<std::mutex> lock(mutex);
        ++reads;
        if (failAt == 0 || reads < failAt)
            return std::nullopt;
        // Disarming here limits the fault to one read; otherwise failAt stays and all later reads
        // pass the test above.
        if (once)
            failAt = 0;
        ++fired;
        return fault;
    }
};

namespace {

class FaultSource final : public Source {
  public:
    FaultSource(std::unique_ptr<Source> base, std::shared_ptr<FaultEnv::State> state)
        : base_(std::move(base)), state_(std::move(state)) {}

    uint64_t Size() const override { return base_->Size(); }
    Status ReadAt(uint64_t offset, std::span<uint8_t> out) override {
        const std::optional<ReadFault> fault = state_->Next();
        // Next has released its lock by now, so base reads don't serialise on it.
        if (!fault)
            return base_->ReadAt(offset, out);
        if (*fault == ReadFault::kError)
            return Status::Error(kErrIoError, "Reading the database file failed (injected).");
        return Status::Damaged("The database file ends before the data it refers to (injected).");
    }

  private:
    std::unique_ptr<Source> base_;
    std::shared_ptr<FaultEnv::State> state_;
};

}  // namespace

FaultEnv::FaultEnv(Env& base) : base_(base), state_(std::make_shared<State>()) {}

Status FaultEnv::OpenFile(const std::string& path, std::unique_ptr<Source>* out) {
    std::unique_ptr<Source> source;
    QVX_RETURN_IF_ERROR(base_.OpenFile(path, &source));
    *out = std::make_unique<FaultSource>(std::move(source), state_);
    return Status::Ok();
}

void FaultEnv::FailRead(long nth, ReadFault fault, bool once) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // After 5 reads, nth 2 gives 7: read 6 succeeds and read 7 fails.
    state_->failAt = state_->reads + (nth < 1 ? 1 : nth);
    state_->fault = fault;
    state_->once = once;
    state_->fired = 0;
}

void FaultEnv::Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->failAt = 0;
}

long FaultEnv::reads() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->reads;
}

long FaultEnv::fired() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->fired;
}

// An armed failAt keeps its number: 7 now means the seventh read after the reset.
void FaultEnv::ResetCounts() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->reads = 0;
    state_->fired = 0;
}

}  // namespace qvx::jet::testing
