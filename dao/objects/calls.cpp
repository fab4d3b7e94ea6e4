#include "objects/calls.h"

#include <cstring>
#include <mutex>
#include <string>

namespace qvx::dao {

const char* CallInterface(Call call) {
    // The names are "Interface.method"; a static copy of each interface part.
    static std::string parts[kCallCount];
    static std::once_flag once;
    std::call_once(once, [] {
        for (size_t i = 0; i < kCallCount; ++i) {
            const char* name = kCallNames[i];
            parts[i].assign(name, std::strchr(name, '.') - name);
        }
    });
    return parts[static_cast<size_t>(call)].c_str();
}

}  // namespace qvx::dao
