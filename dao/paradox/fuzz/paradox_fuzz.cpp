// libFuzzer target over the Paradox reader: the input is a table file (read_input.h). A status
// no input may end with, or a record that reads differently after a seek, is a fault of the
// reader: abort so that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "paradox/fuzz/read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qvx::paradox::fuzz;
    const WalkReport report = ReadInput(data, size);
    if (!report.mismatch.empty()) {
        std::fprintf(stderr, "paradox_fuzz: %s\n", report.mismatch.c_str());
        std::abort();
    }
    if (!IsInputOutcome(report.first)) {
        std::fprintf(stderr, "paradox_fuzz: unexpected status %d: %s\n", report.first.number(),
                     report.first.message().c_str());
        std::abort();
    }
    return 0;
}
