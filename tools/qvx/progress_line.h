// The progress of a long read on standard error: "records done of records expected", shown
// only when standard error is a terminal and the read has taken more than a second, redrawn
// a few times a second, and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace qvx::host {

class ProgressLine {
  public:
    // `expected` as NRecurringRecordsToRead gives it (1 when the driver cannot tell).
    explicit ProgressLine(int32_t expected);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { Clear(); }

    void Update(uint64_t done) {
        if (enabled_ && (done & 0x3FF) == 0) {
            Draw(done);
        }
    }
    // Takes the line off the terminal, before the error line or the end.
    void Clear();

  private:
    using Clock = std::chrono::steady_clock;
    void Draw(uint64_t done);

    bool enabled_;
    int32_t expected_;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    bool shown_ = false;
};

}  // namespace qvx::host
