#include "progress_line.h"

#include "qvxwin/kernel.h"

namespace qvx::host {

ProgressLine::ProgressLine(int32_t expected)
    : expected_(expected), start_(Clock::now()), lastDraw_(start_) {
    DWORD mode = 0;
    enabled_ = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != FALSE;
}

void ProgressLine::Draw(uint64_t done) {
    const Clock::time_point now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) ||
        (shown_ && now - lastDraw_ < std::chrono::milliseconds(200))) {
        return;
    }
    lastDraw_ = now;
    shown_ = true;
    // A count the driver could not give (1 for a saved query) is no total to show.
    if (expected_ > 1 && done <= static_cast<uint64_t>(expected_)) {
        std::fprintf(stderr, "\rqvx: %llu of %ld records\033[K",
                     static_cast<unsigned long long>(done), static_cast<long>(expected_));
    } else {
        std::fprintf(stderr, "\rqvx: %llu records\033[K", static_cast<unsigned long long>(done));
    }
    std::fflush(stderr);
}

void ProgressLine::Clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

}  // namespace qvx::host
