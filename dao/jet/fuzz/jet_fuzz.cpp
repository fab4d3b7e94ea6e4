// libFuzzer target over the whole reader: the input is a database image, read
// as the regression test reads every kept input (read_input.h). A status that
// no input may end with, or a row that reads differently when it is gone back
// to, is a fault of the reader: abort so that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "jet/fuzz/read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qvx::jet::fuzz;
    const WalkReport report = ReadInput(data, size);
    if (!report.mismatch.empty()) {
        std::fprintf(stderr, "jet_fuzz: %s\n", report.mismatch.c_str());
        std::abort();
    }
    if (!IsInputOutcome(report.first)) {
        std::fprintf(stderr, "jet_fuzz: unexpected status %d: %s\n", report.first.number(),
                     report.first.message().c_str());
        std::abort();
    }
    return 0;
}
