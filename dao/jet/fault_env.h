// Test support: an Env over another (the real files by default) whose reads can be made to fail.
// The nth read from now, once or from then on, fails with an I/O error (3043) or comes back as
// if the file ended there (3343, what a file cut short gives). Every read of every file it
// opened is counted. Thread-safe; the sources it made may outlive it.
#pragma once

#include <memory>
#include <string>

#include "jet/source.h"

namespace qvx::jet::testing {

enum class ReadFault {
    kError,  // the read fails: 3043
    kShort,  // the file seems to end before the range: 3343
};

class FaultEnv final : public Env {
  public:
    explicit FaultEnv(Env& base = DefaultEnv());

    Status OpenFile(const std::string& path, std::unique_ptr<Source>* out) override;

    // Arms the fault for the nth read from now (1: the next one); `once` false keeps failing.
    void FailRead(long nth, ReadFault fault, bool once = true);
    // No fault armed; counts kept.
    void Clear();
    // Reads since the env was made or ResetCounts; faults that fired since the last FailRead.
    long reads() const;
    long fired() const;
    void ResetCounts();

    struct State;

  private:
    Env& base_;
    std::shared_ptr<State> state_;
};

}  // namespace qvx::jet::testing
