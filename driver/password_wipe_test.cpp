// A password the host gives the driver leaves no copy in the process's memory once the driver
// and the engine are done with it: every copy they make (working texts, BSTRs of connect
// strings, the engine's own) is wiped before it is freed. The test scans the heap's mappings
// for the password, in 8-bit and UTF-16 form, after TermSession and TermPhysicalDatabase;
// with QVX_WIPE_DEBUG set it prints the bytes around each copy it finds, to tell whose it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <vector>

#include "driver/testing/driver_sweep.h"

namespace qvx::drivertest {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHeapReadable = false;  // freed blocks are poisoned: reading them is a report
#else
constexpr bool kHeapReadable = true;
#endif

// Where `needle` occurs in the process's writable private mappings (the heap, anonymous maps),
// the stack left out: the scanning code's own copy of the needle is on the stack.
// A needle on the stack, so that the scan does not find itself.
struct Needle {
    uint8_t bytes[64] = {};
    size_t size = 0;
};

size_t CountInHeap(const Needle& needle) {
    std::ifstream maps("/proc/self/maps");
    size_t found = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long begin = 0, end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3 ||
            permissions[0] != 'r' || permissions[1] != 'w' || permissions[3] != 'p' ||
            line.find("[stack") != std::string::npos || line.find("[vvar") != std::string::npos) {
            continue;
        }
        const auto* bytes = reinterpret_cast<const volatile uint8_t*>(begin);
        const size_t size = end - begin;
        for (size_t i = 0; i + needle.size <= size; ++i) {
            if (bytes[i] != needle.bytes[0]) {
                continue;
            }
            size_t k = 1;
            while (k < needle.size && bytes[i + k] == needle.bytes[k]) {
                ++k;
            }
            if (k == needle.size && std::getenv("QVX_WIPE_DEBUG") != nullptr) {
                std::string around;
                for (size_t j = i >= 48 ? i - 48 : 0; j < i + needle.size + 48 && j < size; ++j) {
                    const uint8_t c = bytes[j];
                    around += c >= 32 && c < 127 ? static_cast<char>(c) : '.';
                }
                std::fprintf(stderr, "hit at %lx: %s\n", begin + i, around.c_str());
            }
            found += k == needle.size;
        }
    }
    return found;
}

Needle Narrow(const char* text) {
    Needle out;
    for (; *text != '\0' && out.size < sizeof out.bytes; ++text) {
        out.bytes[out.size++] = static_cast<uint8_t>(*text);
    }
    return out;
}
Needle Wide(const char* text) {
    Needle out;
    for (; *text != '\0' && out.size + 1 < sizeof out.bytes; ++text) {
        out.bytes[out.size++] = static_cast<uint8_t>(*text);
        out.bytes[out.size++] = 0;
    }
    return out;
}

using PasswordWipe = DriverSweep;

TEST_F(PasswordWipe, NoCopyOfADatabasePasswordOutlivesTheSession) {
    if (!kHeapReadable) {
        GTEST_SKIP() << "the sanitizer's heap cannot be scanned";
    }
    const std::string database = RealAccessFile("passwordV2003.mdb");
    if (database.empty()) {
        GTEST_SKIP() << "no shared data folder";
    }
    // Made at run time on the stack, so that only what the driver and the engine copy of it
    // can be found in the heap; "password" itself would be found in many unrelated places.
    char password[16] = {};
    const char parts[] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    std::memcpy(password, parts, sizeof parts);
    char item[24] = "PWD=";
    std::strcat(item, password);
    char assigned[24] = "=";
    std::strcat(assigned, password);
    const Needle narrow = Narrow(item), wide = Wide(item), bare = Wide(assigned);
    // The table password of an attached Access table, and the password an ODBC source is
    // given when its driver may not prompt (the engine has no ODBC backend: 3170, after the
    // connect string went through the driver and the engine all the same).
    const std::string forms[] = {"MS Access-->" + database + "-->Table1",
                                 "ODBC;DSN=Sales;UID=ann-->Orders"};
    for (const std::string& name : forms) {
        SCOPED_TRACE(name);
        TableLocation location{};
        ASSERT_LT(name.size(), sizeof location.qualifiedName);
        std::strcpy(location.qualifiedName, name.c_str());
        DataFile* dataFile = nullptr;
        uint16_t recognized = 0;
        int32_t reserved = 0;
        const ResultCode opened = DRIVER_EXPORT(OpenDataFileIfRecognizedVer113)(
            "Table1", 0, &recognized, &dataFile, 0, &reserved, 1, &location, nullptr, nullptr,
            password, ErrorText());
        if (name.rfind("MS Access", 0) == 0) {
            ASSERT_EQ(opened, kResultSuccess) << ErrorText();
            DataFileInfo* info = nullptr;
            ASSERT_EQ(DRIVER_EXPORT(FetchDataFileInfo)(dataFile, 0, &info, ErrorText()),
                      kResultSuccess);
            DRIVER_EXPORT(FreeDataFileInfo)(&info, 0);
        }
        EXPECT_EQ(std::strstr(ErrorText(), password), nullptr) << ErrorText();
        DRIVER_EXPORT(CloseDataFile)(&dataFile, 0);
    }
    EXPECT_EQ(DRIVER_EXPORT(TermSession)(0), kResultSuccess);
    EXPECT_EQ(DRIVER_EXPORT(TermPhysicalDatabase)(0), kResultSuccess);
    EXPECT_EQ(CountInHeap(narrow), 0u) << "8-bit copies of the connect string's password item";
    EXPECT_EQ(CountInHeap(wide), 0u) << "UTF-16 copies of the connect string's password item";
    EXPECT_EQ(CountInHeap(bare), 0u) << "UTF-16 copies of the password";
    std::memset(password, 0, sizeof password);
    std::memset(item, 0, sizeof item);
    std::memset(assigned, 0, sizeof assigned);
    ASSERT_EQ(DRIVER_EXPORT(InitPhysicalDatabase)(0), kResultSuccess);  // for the fixture's stop
}

}  // namespace
}  // namespace qvx::drivertest
