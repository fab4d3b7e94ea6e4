// Every kept input of testdata/ (the fuzzer's seeds and what it found) read as the fuzz
// target reads it: each must end in a status an input may end with, and the seeds must read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "xbase/fuzz/read_input.h"

namespace {

namespace fs = std::filesystem;

TEST(XbaseFuzzRegression, EveryKeptInputEndsAsAnInputMay) {
    size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(QVX_XBASE_TESTDATA_DIR)) {
        if (entry.path().extension() == ".md") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        const qvx::xbase::fuzz::WalkReport report =
            qvx::xbase::fuzz::ReadInput(bytes.data(), bytes.size());
        EXPECT_TRUE(qvx::xbase::fuzz::IsInputOutcome(report.first)) << report.first.message();
        if (entry.path().filename().string().rfind("seed-", 0) == 0) {
            EXPECT_TRUE(report.first.ok()) << report.first.message();
            EXPECT_GT(report.values, 0u);
        }
        // The seeds with index files have trees to walk.
        if (entry.path().filename() == "seed-vfp.bin" || entry.path().filename() == "seed-dbase4.bin") {
            EXPECT_GT(report.trees, 0u);
        }
        ++inputs;
    }
    EXPECT_GE(inputs, 3u);
}

}  // namespace
