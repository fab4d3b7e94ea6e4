// Inputs the fuzzer found crashing, kept in testdata/: each must now be read
// to the end with a status (most are damage, 3343), and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "jet/walk_all.h"

namespace qvx::jet {
namespace {

TEST(FuzzRegressionTest, EveryKeptInputGivesAStatus) {
    const std::filesystem::path dir = QVX_JET_TESTDATA_DIR;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        GTEST_SKIP() << "no kept fuzz inputs in " << dir;
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        OpenOptions o;
        o.password = u"password";
        o.cachePages = 8;
        const Status st = testing::ReadEverything(std::move(bytes), o);
        EXPECT_TRUE(st.ok() || st.number() == kErrUnrecognizedFormat ||
                    st.number() == kErrPasswordInvalid || st.number() == kErrNotSupported)
            << entry.path() << ": " << st.number() << " " << st.message();
        ++count;
    }
    if (count == 0)
        GTEST_SKIP() << "no kept fuzz inputs in " << dir;
}

}  // namespace
}  // namespace qvx::jet
