// The kept inputs of testdata/: our own seeds for the fuzzer and every input it
// ever found crashing. Each is read through the fuzz target's own walk
// (fuzz/read_input.h), so what failed there fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "jet/fuzz/read_input.h"

namespace qvx::jet {
namespace {

using fuzz::IsInputOutcome;
using fuzz::ReadInput;
using fuzz::WalkLimits;
using fuzz::WalkReport;

const std::filesystem::path kTestData = QVX_JET_TESTDATA_DIR;

std::vector<uint8_t> Load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WalkReport Walk(const std::vector<uint8_t>& bytes, const WalkLimits& limits = {}) {
    return ReadInput(bytes.data(), bytes.size(), limits);
}

// Every kept input; a Markdown note beside them is none.
std::vector<std::filesystem::path> KeptInputs() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(kTestData, ec))
        if (e.is_regular_file() && e.path().extension() != ".md")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FuzzRegressionTest, EveryKeptInputEndsWithAStatus) {
    const auto inputs = KeptInputs();
    // The folder is part of the tree: without it the tree is broken, not the test skipped.
    ASSERT_FALSE(inputs.empty()) << "no kept inputs in " << kTestData;
    for (const auto& path : inputs) {
        const WalkReport r = Walk(Load(path));
        EXPECT_TRUE(IsInputOutcome(r.first))
            << path.filename() << ": " << r.first.number() << " " << r.first.message();
        EXPECT_EQ(r.mismatch, "") << path.filename();
    }
}

// The seeds are whole databases that the walk reads to the end through every
// layer, so the fuzzer starts past the header even without the shared files.
TEST(FuzzRegressionTest, TheSeedsReachEveryLayer) {
    struct Seed {
        const char* file;
        size_t tables;      // MSysObjects and Orders; in ACE also the complex column's two
        size_t rows;        // Orders has 5, MSysObjects 5 (7 in ACE), MSysComplexColumns 1
        size_t longValues;  // 4 in Orders; the properties and a linked table's path
    } seeds[] = {
        {"seed-jet3.mdb", 2, 10, 6},
        {"seed-jet4.mdb", 2, 10, 6},
        {"seed-ace.accdb", 4, 13, 6},
        // The same database encrypted with each scheme: the walk reads it all the same.
        {"seed-ace-rc4.accdb", 4, 13, 6},
        {"seed-ace-standard.accdb", 4, 13, 6},
        {"seed-ace-agile.accdb", 4, 13, 6},
    };
    for (const Seed& s : seeds) {
        const WalkReport r = Walk(Load(kTestData / s.file));
        EXPECT_TRUE(r.first.ok()) << s.file << ": " << r.first.number() << " " << r.first.message();
        EXPECT_FALSE(r.stopped) << s.file;
        EXPECT_EQ(r.tables, s.tables) << s.file;
        EXPECT_EQ(r.rows, s.rows) << s.file;
        EXPECT_EQ(r.longValues, s.longValues) << s.file;
        EXPECT_GE(r.propertyBlocks, 2u) << s.file;  // Orders: the table's and a column's
        // Orders' primary key: a node over two leaves, 5 entries, each found again by its key.
        EXPECT_EQ(r.indexes, 1u) << s.file;
        EXPECT_EQ(r.indexEntries, 5u) << s.file;
        EXPECT_EQ(r.seeks, 5u) << s.file;
    }
}

TEST(FuzzRegressionTest, ADamagedEncryptionDescriptorEndsAtTheOpen) {
    const WalkReport r = Walk(Load(kTestData / "damaged-descriptor.accdb"));
    EXPECT_EQ(r.first.number(), kErrUnrecognizedFormat) << r.first.message();
    EXPECT_EQ(r.tables, 0u);
}

TEST(FuzzRegressionTest, TheWalkEndsAtItsLimits) {
    const auto seed = Load(kTestData / "seed-jet4.mdb");
    const WalkReport whole = Walk(seed);
    ASSERT_TRUE(whole.first.ok()) << whole.first.message();

    WalkLimits fewSteps;
    fewSteps.steps = 20;
    const WalkReport a = Walk(seed, fewSteps);
    EXPECT_TRUE(a.stopped);
    EXPECT_EQ(a.steps, 20u);
    EXPECT_LT(a.values, whole.values);

    WalkLimits fewBytes;
    fewBytes.valueBytes = 64;
    const WalkReport b = Walk(seed, fewBytes);
    EXPECT_TRUE(b.stopped);
    EXPECT_LT(b.values, whole.values);
    EXPECT_LT(b.valueBytes, whole.valueBytes);
}

TEST(FuzzRegressionTest, BytesThatAreNoDatabaseEndAtTheOpen) {
    const std::vector<uint8_t> cases[] = {{}, {0x00, 0x01}, std::vector<uint8_t>(4096, 0)};
    for (const auto& bytes : cases) {
        const WalkReport r = Walk(bytes);
        EXPECT_EQ(r.first.number(), kErrUnrecognizedFormat) << bytes.size();
        EXPECT_EQ(r.tables, 0u);
    }
}

}  // namespace
}  // namespace qvx::jet
