// libFuzzer target over the whole reader: the input is a database image that
// is opened (with the shared files' password) and read completely.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/walk_all.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvx::jet::OpenOptions options;
    options.password = u"password";
    options.cachePages = 8;  // evictions happen during the walk too
    qvx::jet::testing::ReadEverything(std::vector<uint8_t>(data, data + size), options);
    return 0;
}
