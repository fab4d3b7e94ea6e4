/*
 * Drives loading, symbol lookup, file names, last error and process identity through the public
 * functions, against a real shared library whose path comes in as a macro. The loader's state and
 * the load counts belong to the whole process, so tests that load the library give their loads
 * back before they end; a leftover one would break the tests that expect it to be absent. Error
 * checks first store a known last error, so that a stale code can't pass for a fresh one.
 */
#include "qvxwin/modules.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qvxwin/qvxext.h"

// An export of the test executable itself, for GetProcAddress(null, ...).
QVXWIN_EXTERN_C __attribute__((visibility("default"))) int QvxModulesTestExecutableExport() {
    // Differs from the test library's 42, so the value tells which module's export was called.
    return 7;
}

namespace {

namespace fs = std::filesystem;

// Compared as text with reported file names, so it must be absolute, normalised and spell its
// folder as /proc/self/exe does.
const std::string kLibraryPath = QVX_MODULES_TEST_LIBRARY;
// Initialised after the path it is cut from, because it stands after it in the same file.
const std::string kLibraryName = fs::path(kLibraryPath).filename().string();

typedef int (*ValueFunction)();

// The lookup's own loader reference is given back before it returns, so asking doesn't change
// whether the module stays loaded. A negative answer does overwrite the last error.
bool Loaded(const std::string& path) {
    return GetModuleHandleA(path.c_str()) != nullptr;
}

std::string FileName(HMODULE module) {
    char buffer[4096];
    // A failed call returns 0, which makes an empty string without reading the uninitialised
    // buffer.
    DWORD length = GetModuleFileNameA(module, buffer, sizeof buffer);
    return std::string(buffer, length);
}

// ---- Loading and load counts ----------------------------------------------

TEST(LoadLibraryTest, HandleIsTheLoadAddressOfTheModule) {
    HMODULE module = LoadLibraryA(kLibraryPath.c_str());
    ASSERT_NE(module, nullptr);
    FARPROC proc = GetProcAddress(module, "QvxModulesTestValue");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(QvxModuleFromAddress(reinterpret_cast<const void*>(proc)), module);
    EXPECT_EQ(QvxProcAs<ValueFunction>(proc)(), 42);
    EXPECT_EQ(GetModuleHandleA(kLibraryPath.c_str()), module);
    EXPECT_EQ(FileName(module), kLibraryPath);
    // Comes last: this was the only load, so the code behind proc may be unmapped from here on.
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibraryTest, ModuleIsUnloadedWhenItsCountReachesZero) {
    // Holds only if earlier tests gave back their loads; otherwise the count below would not end
    // at zero.
    ASSERT_FALSE(Loaded(kLibraryPath));
    HMODULE first = LoadLibraryA(kLibraryPath.c_str());
    HMODULE second = LoadLibraryA(kLibraryPath.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Two loads made the count 2. This call takes it to 1 and the module stays; the next takes it
    // to 0 and the module goes.
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_TRUE(Loaded(kLibraryPath));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(Loaded(kLibraryPath));
    // The probe above left ERROR_MOD_NOT_FOUND behind, which would hide a FreeLibrary that sets no
    // error.
    SetLastError(0);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoadLibraryTest, PlainNamesAreFoundBesideTheExecutable) {
    // The test library lies in the test executable's folder.
    const std::string names[] = {kLibraryName, fs::path(kLibraryName).stem().string()};
    // The stem lacks the extension and the lookup appends .so again, so libx.so and libx would
    // both lead to libx.so.
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        HMODULE module = LoadLibraryA(name.c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(FileName(module), kLibraryPath);
        EXPECT_EQ(GetModuleHandleA(name.c_str()), module);
        EXPECT_TRUE(FreeLibrary(module));
        // Also makes the second name start from an unloaded library instead of matching a module
        // that is still there.
        EXPECT_FALSE(Loaded(kLibraryPath));
    }
}

TEST(LoadLibraryTest, PlainNameOfALoadedModuleIsThatModule) {
    HMODULE byPath = LoadLibraryA(kLibraryPath.c_str());
    ASSERT_NE(byPath, nullptr);
    // Loaded modules are matched before the executable's folder is searched. The result is a
    // second load of the same table entry, not a second copy of the library.
    HMODULE byName = LoadLibraryA(kLibraryName.c_str());
    EXPECT_EQ(byName, byPath);
    EXPECT_TRUE(FreeLibrary(byName));
    EXPECT_TRUE(Loaded(kLibraryPath));  // the first load still counts
    EXPECT_TRUE(FreeLibrary(byPath));
    EXPECT_FALSE(Loaded(kLibraryPath));
}

TEST(LoadLibraryTest, PlainNamesFallBackToTheLoadersSearch) {
    // The dot in the name keeps .so from being appended, so the loader is asked for exactly this
    // soname.
    HMODULE libc = LoadLibraryA("libc.so.6");
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(GetModuleHandleA("libc.so.6"), libc);
    EXPECT_EQ(FileName(libc).front(), '/');
    EXPECT_TRUE(FreeLibrary(libc));
    EXPECT_NE(GetModuleHandleA("libc.so.6"), nullptr);  // the process still needs it
}

TEST(LoadLibraryTest, RelativePathIsMadeAbsolute) {
    const fs::path saved = fs::current_path();
    // The working directory is process-wide. The relative path below is resolved against it, so
    // with the library at /a/b/libx.so, ./../b/libx.so becomes /a/b/libx.so.
    fs::current_path(fs::path(kLibraryPath).parent_path());
    const std::string folderName = fs::path(kLibraryPath).parent_path().filename().string();
    HMODULE module = LoadLibraryA(("./../" + folderName + "/" + kLibraryName).c_str());
    // Restored before the assertion, which would leave the test early and strand later tests in
    // the wrong folder.
    fs::current_path(saved);
    ASSERT_NE(module, nullptr);
    // Equal as text only because the dots were resolved before the path went to the loader.
    EXPECT_EQ(FileName(module), kLibraryPath);
    EXPECT_TRUE(FreeLibrary(module));
}

// The name only labels the trace; the file owns its text because one of the paths is built at run
// time.
struct LoadFailure {
    const char* name;
    std::string file;
    DWORD error;
};

TEST(LoadLibraryTest, FailuresSetTheWindowsError) {
    // The process id keeps test processes running side by side from sharing the file.
    const std::string textFile =
        fs::temp_directory_path() / ("qvxmodules-" + std::to_string(getpid()) + ".so");
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the load is tried.
    std::ofstream(textFile) << "not a module\n";
    const LoadFailure cases[] = {
        {"missing path", "/nonexistent/folder/libnothing.so", ERROR_MOD_NOT_FOUND},
        {"missing plain name", "libqvxnothing-at-all", ERROR_MOD_NOT_FOUND},
        {"empty name", "", ERROR_MOD_NOT_FOUND},
        {"not a module", textFile, ERROR_BAD_EXE_FORMAT},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        // The text file exists but dlopen refuses it, which is how ERROR_BAD_EXE_FORMAT is told
        // from a file that isn't found.
        EXPECT_EQ(LoadLibraryA(c.file.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // A null name is a bad parameter, while the empty name above counts as a module that isn't
    // found.
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    fs::remove(textFile);
}

TEST(LoadLibraryTest, UnknownHandlesAreRefused) {
    // The last value points 4 bytes into the executable: it is inside a real module, but only the
    // exact load address is a handle.
    const HMODULE bogus[] = {
        nullptr, reinterpret_cast<HMODULE>(0x10),
        reinterpret_cast<HMODULE>(reinterpret_cast<UINT_PTR>(GetModuleHandleA(nullptr)) + 4)};
    for (HMODULE module : bogus) {
        SCOPED_TRACE(reinterpret_cast<UINT_PTR>(module));
        SetLastError(0);
        EXPECT_FALSE(FreeLibrary(module));
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        if (module == nullptr) {
            continue;  // null means the executable to the other functions
        }
        // Filled beforehand so that a write on the failing path would show.
        char buffer[16] = "untouched";
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameA(module, buffer, sizeof buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        EXPECT_STREQ(buffer, "untouched");
        SetLastError(0);
        // The module is checked before the symbol, hence the module error here and not
        // ERROR_PROC_NOT_FOUND.
        EXPECT_EQ(GetProcAddress(module, "QvxModulesTestValue"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
}

// ---- Exports ----------------------------------------------------------------

TEST(GetProcAddressTest, OnlyTheModulesOwnNamedExports) {
    HMODULE module = LoadLibraryA(kLibraryPath.c_str());
    ASSERT_NE(module, nullptr);
    const char* missing[] = {
        "QvxModulesTestMissing",
        "qvxmodulestestvalue",  // names are case-sensitive
        "SetLastError",         // exported by a dependency, not by the module
        "",
    };
    for (const char* name : missing) {
        SCOPED_TRACE(name);
        SetLastError(0);
        // For SetLastError dlsym does find an address, through the dependency; it is refused
        // because that address has another module's base.
        EXPECT_EQ(GetProcAddress(module, name), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
    SetLastError(0);
    // Values below 0x10000 are turned away before the name is read, so this pointer is not
    // dereferenced.
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);  // an ordinal
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(GetProcAddressTest, NullModuleIsTheExecutable) {
    // dlsym sees only dynamic symbols, so the test executable must be linked to export its
    // functions.
    FARPROC proc = GetProcAddress(nullptr, "QvxModulesTestExecutableExport");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(QvxProcAs<ValueFunction>(proc)(), 7);
    EXPECT_EQ(QvxModuleFromAddress(reinterpret_cast<const void*>(proc)), GetModuleHandleA(nullptr));
    EXPECT_EQ(GetProcAddress(nullptr, "QvxModulesTestValue"), nullptr);
}

TEST(GetProcAddressTest, ModuleTheHostLoadedItselfWorks) {
    void* host = dlopen(kLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(host, nullptr);
    // The handle is derived from an address inside the library, since what dlopen returns is not a
    // load address.
    HMODULE module = QvxModuleFromAddress(dlsym(host, "QvxModulesTestValue"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(kLibraryPath.c_str()), module);
    EXPECT_EQ(GetModuleHandleA(kLibraryName.c_str()), module);
    // The load table has no entry for this module, so the lookup borrows a loader reference and
    // returns it afterwards.
    FARPROC proc = GetProcAddress(module, "QvxModulesTestValue");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(QvxProcAs<ValueFunction>(proc)(), 42);
    EXPECT_EQ(FileName(module), kLibraryPath);
    // Not loaded through LoadLibraryA: FreeLibrary leaves the host's load alone.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(Loaded(kLibraryPath));
    EXPECT_EQ(dlclose(host), 0);
    // Shows that none of the lookups above kept a reference: the host's single dlclose was enough
    // to unload the library.
    EXPECT_FALSE(Loaded(kLibraryPath));
}

// ---- File names ----------------------------------------------------------------

TEST(GetModuleFileNameTest, NullModuleIsTheExecutable) {
    // Read independently of the code under test, from the link the kernel keeps for the running
    // program.
    std::string expected = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(FileName(nullptr), expected);
    EXPECT_EQ(FileName(GetModuleHandleA(nullptr)), expected);
    EXPECT_EQ(GetModuleHandleA(nullptr),
              QvxModuleFromAddress(reinterpret_cast<const void*>(&QvxModulesTestExecutableExport)));
}

TEST(GetModuleFileNameTest, TooSmallBufferIsTruncatedAsWindowsDoes) {
    HMODULE module = LoadLibraryA(kLibraryPath.c_str());
    ASSERT_NE(module, nullptr);
    const DWORD length = static_cast<DWORD>(kLibraryPath.size());
    struct Case {
        DWORD size;
        DWORD result;
        bool truncated;
    };
    // The edge is the terminator: a size equal to the length leaves room for length - 1 characters
    // and returns the size, while length + 1 is the first size that fits.
    const Case cases[] = {
        {0, 0, true},
        {1, 1, true},
        {2, 2, true},
        {length - 1, length - 1, true},
        {length, length, true},
        {length + 1, length, false},
        {length + 50, length, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The largest size tried is length + 50, so at least 10 filler bytes lie past any
        // permitted write.
        std::vector<char> buffer(length + 60, '#');
        // Success must leave the last error alone, so the marker has to survive the cases that
        // fit.
        SetLastError(12345);
        EXPECT_EQ(GetModuleFileNameA(module, buffer.data(), c.size), c.result);
        EXPECT_EQ(GetLastError(), c.truncated ? ERROR_INSUFFICIENT_BUFFER : 12345u);
        // With size 2, one character is copied and two bytes are written, the second being the
        // terminator; with size 0 nothing is written.
        const size_t copied = c.truncated ? (c.size == 0 ? 0 : c.size - 1) : length;
        EXPECT_EQ(std::string(buffer.data(), copied), kLibraryPath.substr(0, copied));
        const size_t written = c.size == 0 ? 0 : copied + 1;
        if (written > 0) {
            EXPECT_EQ(buffer[copied], '\0');
        }
        for (size_t i = written; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], '#') << "written past the end at " << i;
        }
    }
    SetLastError(0);
    // The size must be above 0 here: it is checked before the pointer, so a size of 0 would give
    // ERROR_INSUFFICIENT_BUFFER instead.
    EXPECT_EQ(GetModuleFileNameA(module, nullptr, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(FreeLibrary(module));
}

// ---- Last error, error mode, process identity ----------------------------

TEST(ProcessTest, LastErrorIsPerThread) {
    SetLastError(5);
    // Both start at values other than the expected 0 and 7, so a thread that stored nothing would
    // fail the test.
    DWORD seenByOther = 1;
    DWORD otherAfterSet = 0;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(7);
        otherAfterSet = GetLastError();
    }).join();
    // A new thread starts with ERROR_SUCCESS and does not inherit the 5 set here.
    EXPECT_EQ(seenByOther, 0u);
    EXPECT_EQ(otherAfterSet, 7u);
    EXPECT_EQ(GetLastError(), 5u);
}

TEST(ProcessTest, SetErrorModeReturnsThePreviousMode) {
    const UINT original = GetErrorMode();
    const UINT modes[] = {SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, 0,
                          SEM_NOOPENFILEERRORBOX};
    // Carries the mode each call should hand back; for the first call that is whatever was set
    // before the test.
    UINT previous = original;
    for (UINT mode : modes) {
        EXPECT_EQ(SetErrorMode(mode), previous);
        EXPECT_EQ(GetErrorMode(), mode);
        previous = mode;
    }
    UINT seenByOther = 0;
    std::thread([&] { seenByOther = GetErrorMode(); }).join();
    EXPECT_EQ(seenByOther, previous);  // process-wide
    // Put back for later tests, since the mode outlives this one.
    SetErrorMode(original);
}

TEST(ProcessTest, ProcessAndThreadIdentity) {
    EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)));
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    const DWORD mine = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), mine);
    // Starts equal to this thread's id, so the inequality below fails unless the other thread
    // really wrote its own.
    DWORD other = mine;
    DWORD otherProcess = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherProcess = GetCurrentProcessId();
    }).join();
    EXPECT_NE(other, mine);
    EXPECT_EQ(otherProcess, GetCurrentProcessId());
}

}  // namespace
