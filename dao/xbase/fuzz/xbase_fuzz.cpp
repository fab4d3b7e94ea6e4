// libFuzzer target over the dBASE and FoxPro reader: the input is a table, memo and index
// file (read_input.h). A status that no input may end with is a fault of the reader: abort so
// that the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#include "xbase/fuzz/read_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qvx::xbase::fuzz;
    const WalkReport report = ReadInput(data, size);
    if (!IsInputOutcome(report.first)) {
        std::fprintf(stderr, "xbase_fuzz: unexpected status %d: %s\n", report.first.number(),
                     report.first.message().c_str());
        std::abort();
    }
    return 0;
}
