// The driver as a host sees it: loaded by path with dlopen, reached only through its exports.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "driver/exports.h"
#include "driver/testing/driver_testing.h"
#include "qvx/dao.h"

namespace {

// Tests the built driver from outside: the names it exports, the width of its answers, who owns
// what it hands out, how starts and stops nest with COM, and how its functions clean the stack.
// DriverExports loads the library and looks functions up by name; DriverLifetime adds the start,
// session and engine calls. Because calls go through dlsym pointers, no linker checks a signature,
// and each cast here must match the real export. Tests that start the driver stop it as often, so
// that no COM initialisation is left on the thread. The set below is what both symbol table checks
// compare against.
const std::set<std::string> kExports = {
    "PhysDbVersionNumber", "CanRecognizeDataFile", "CanFetchDataFileInfo",
    "CanFetchDataFileIndexInfo", "CanBuildIndex", "CanFetchNRecurringRecords",
    "CanReadSortedOrder", "CanReadRangeOfValues", "CanUseRecordLocking", "CanUseFileLocking",
    "SQLCompatible", "FetchDatabaseName", "FreeDatabaseName", "InitPhysicalDatabase",
    "TermPhysicalDatabase", "LogOnServer", "LogOffServer", "OpenDataAndIndexFileIfRecogV113",
    "BuildAndExecSQLQuery", "UseRecordLocking", "UseFileLocking", "OpenSession", "TermSession",
    "GetDAODBEngine", "OpenDataFileIfRecognizedVer113", "OpenDataFileAndIndexChoiceVer113",
    "CloseDataFile", "ParseLogOnInfo", "RebuildConnectBuf", "FetchDataFileInfo",
    "FreeDataFileInfo", "FetchDataFileIndexInfo", "FreeDataFileIndexInfo",
    "InitDataFileForReadingVer17", "InitDataFileAndIndexForReadV115", "TermDataFileForReading",
    "NRecurringRecordsToRead", "ReadFlatRecordVer15", "ReadNextRecurringRecordVer15",
    "LookupMatchingRecurringRecVer15", "FetchMemoField", "FreeMemoField",
    "FetchPersistentMemoField", "FreePersistentMemoField",
};

// Without QVX_OUT_DIR the path is relative, so the tests must then run from the directory that
// holds build. The slash in the result makes dlopen take it as a path and not search the library
// directories.
std::string DriverPath() {
    const char* out = std::getenv("QVX_OUT_DIR");
    return std::string(out != nullptr ? out : "build/out") + "/libqvxdao.so";
}

// The names of the symbols a module's dynamic symbol table defines (its exports).
std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
    // The file is parsed directly because dlsym can only confirm a name it is asked for; it cannot
    // list names that should not be there. A file that fails to open leaves the image empty.
    std::ifstream file(path, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // Keeps the header copy below from reading past a missing or very short file. ADD_FAILURE is
    // used because the fatal ASSERT macros need a function that returns void.
    if (image.size() < sizeof(Elf32_Ehdr)) {
        ADD_FAILURE() << "cannot read " << path;
        return names;
    }
    Elf32_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    // The Elf32 structures fit only a 32-bit image, so a library built for the wrong target is
    // reported here and not merely as odd names.
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS32);
    EXPECT_EQ(header.e_machine, EM_386);
    // Section headers lie e_shentsize bytes apart from e_shoff on: with 40-byte entries, header 3
    // starts at e_shoff + 120. The bytes are copied out because a char buffer promises no
    // alignment for the structure.
    auto section = [&](size_t index) {
        Elf32_Shdr s;
        std::memcpy(&s, image.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf32_Shdr symbols = section(i);
        // The dynamic table is the one the loader uses. The ordinary symbol table would also list
        // internal names, and stripping removes it.
        if (symbols.sh_type != SHT_DYNSYM) {
            continue;
        }
        // For a symbol table section, sh_link is the index of the section that holds its names.
        const Elf32_Shdr strings = section(symbols.sh_link);
        // The condition asks for a whole entry. With 16-byte entries and a size of 40, offsets 0
        // and 16 are read and 32 is not, since 48 exceeds 40.
        for (size_t offset = 0; offset + sizeof(Elf32_Sym) <= symbols.sh_size;
             offset += sizeof(Elf32_Sym)) {
            Elf32_Sym symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
            // The binding is the upper four bits of st_info: 0x12 gives 1, which is STB_GLOBAL.
            const int binding = ELF32_ST_BIND(symbol.st_info);
            // Undefined symbols are imports, and a zero st_name means no name, as in the table's
            // reserved first entry. Weak and unique bindings count as exports too, because C++
            // templates and inline functions can leak out under them.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
                (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE)) {
                continue;
            }
            names.emplace_back(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// Opens the library anew for each test and releases it afterwards. The handle is what Export and
// the direct dlsym calls search.
class DriverExports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved reference fail here and not in the middle of a later call.
        // RTLD_LOCAL keeps the driver's names out of the lookup of other modules.
        handle_ = dlopen(DriverPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is no handle to close.
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // Fn is a function type taken with decltype from the header, so the calling convention comes
    // along with it. decltype does not evaluate its operand, so the test needs no link to the
    // driver.
    template <typename Fn>
    Fn* Export(const char* name) {
        void* address = dlsym(handle_, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Fn*>(address);
    }

    void* handle_ = nullptr;
};

TEST_F(DriverExports, DynamicSymbolTableHoldsExactlyTheInterface) {
    const std::vector<std::string> defined = DefinedDynamicSymbols(DriverPath());
    const std::set<std::string> unique(defined.begin(), defined.end());
    // The set drops repeats, so the sizes are compared as well: 45 entries with one name twice
    // would otherwise pass as 44.
    EXPECT_EQ(defined.size(), unique.size());
    EXPECT_EQ(unique, kExports);
    for (const std::string& name : kExports) {
        EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
    }
}

// The test build carries the hooks, under their prefix, and the interface beside them; nothing
// else of the driver's leaks into its symbol table either.
TEST(DriverTestBuild, ExportsTheInterfaceAndTheTestHooks) {
    const char* tests = std::getenv("QVX_TESTS_DIR");
    const std::string path = std::string(tests != nullptr ? tests : "build/tests") +
                             "/libqvxdao_test.so";
    // This library is only read, not loaded, which is why the test needs no fixture.
    const std::vector<std::string> defined = DefinedDynamicSymbols(path);
    std::set<std::string> expected = kExports;
    expected.insert(std::begin(kDriverTestHooks), std::end(kDriverTestHooks));
    EXPECT_EQ(std::set<std::string>(defined.begin(), defined.end()), expected);
    EXPECT_EQ(defined.size(), expected.size());
}

// Each answer is written with exactly its width: the bytes around it keep their pattern.
TEST_F(DriverExports, CapabilityAnswersHaveTheirWidths) {
    struct Case {
        const char* name;
        std::vector<uint32_t> expected;  // one value per output
        size_t width;                    // bytes per output
    };
    // The number of expected values is also the number of output pointers, and so selects the
    // signature used for the call below.
    const Case cases[] = {
        {"PhysDbVersionNumber", {1, 15}, 2},  {"CanRecognizeDataFile", {1}, 2},
        {"CanFetchDataFileInfo", {1}, 2},     {"CanFetchDataFileIndexInfo", {3}, 4},
        {"CanBuildIndex", {0}, 4},            {"CanFetchNRecurringRecords", {1}, 2},
        {"CanReadSortedOrder", {0}, 2},       {"CanReadRangeOfValues", {1}, 2},
        {"CanUseRecordLocking", {0, 0}, 2},   {"CanUseFileLocking", {0, 0}, 2},
        {"SQLCompatible", {0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[3][8];
        // The fill is not zero, so an answer of 0 can be told from one never written: an untouched
        // 16-bit output reads as 0xA5A5.
        std::memset(out, 0xA5, sizeof out);
        void* address = dlsym(handle_, c.name);
        ASSERT_NE(address, nullptr);
        // Starts as a failure, so only the export's own return value can satisfy the success
        // check.
        ResultCode result = kResultEngineFailure;
        // The cast must have the right number of arguments, because the callee removes them. void*
        // serves both widths, since a pointer fills one slot whatever it points at.
        switch (c.expected.size()) {
            case 1:
                result = reinterpret_cast<ResultCode(WINAPI*)(void*, int32_t)>(address)(out[0], 0);
                break;
            case 2:
                result = reinterpret_cast<ResultCode(WINAPI*)(void*, void*, int32_t)>(address)(
                    out[0], out[1], 0);
                break;
            default:
                result = reinterpret_cast<ResultCode(WINAPI*)(void*, void*, void*, int32_t)>(
                    address)(out[0], out[1], out[2], 0);
                break;
        }
        EXPECT_EQ(result, kResultSuccess);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // Clearing the value first lets two or four bytes be copied into its low end on this
            // little-endian target: bytes 0F 00 become 15.
            uint32_t value = 0;
            std::memcpy(&value, out[i], c.width);
            EXPECT_EQ(value, c.expected[i]) << "output " << i;
            // A 16-bit answer leaves bytes 2 to 7 to check, a 32-bit one bytes 4 to 7. An export
            // that wrote too much would have changed the pattern there.
            for (size_t b = c.width; b < sizeof out[i]; ++b) {
                EXPECT_EQ(out[i][b], 0xA5) << "output " << i << " byte " << b;
            }
        }
    }
}

TEST_F(DriverExports, DatabaseNameIsACopyTheHostGivesBack) {
    auto* fetch = Export<decltype(FetchDatabaseName)>("FetchDatabaseName");
    auto* release = Export<decltype(FreeDatabaseName)>("FreeDatabaseName");
    char* first = nullptr;
    char* second = nullptr;
    ASSERT_EQ(fetch(&first, 0), kResultSuccess);
    ASSERT_EQ(fetch(&second, 0), kResultSuccess);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "Microsoft DAO Database DLL");
    EXPECT_NE(first, second);  // each call hands out a copy of its own
    // Kept only to compare addresses; the memory behind it is not read after the release.
    char* kept = first;
    EXPECT_EQ(release(&first, 0), kResultSuccess);
    EXPECT_EQ(first, kept);  // the host's pointer is left as it was
    EXPECT_EQ(release(&second, 0), kResultSuccess);
    // Releasing a null name must answer success as well.
    char* none = nullptr;
    EXPECT_EQ(release(&none, 0), kResultSuccess);
}

TEST_F(DriverExports, DeclinedOperationsReturnNotSupportedWithoutReadingArguments) {
    using Four = ResultCode(WINAPI*)(int32_t, int32_t, int32_t, int32_t);
    using Two = ResultCode(WINAPI*)(int32_t, int32_t);
    using Ten = ResultCode(WINAPI*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    int32_t, int32_t, int32_t);
    using Eleven = ResultCode(WINAPI*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t, int32_t, int32_t);
    // Argument values that would fault if they were dereferenced.
    const int32_t bad = 1;
    // Zero and the invalid address 1 are mixed, so neither a null check nor a dereference may
    // change the answer.
    EXPECT_EQ(reinterpret_cast<Four>(dlsym(handle_, "LogOnServer"))(0, bad, 0, bad),
              kResultNotSupported);
    EXPECT_EQ(reinterpret_cast<Two>(dlsym(handle_, "LogOffServer"))(bad, 0), kResultNotSupported);
    EXPECT_EQ(reinterpret_cast<Two>(dlsym(handle_, "UseRecordLocking"))(bad, bad),
              kResultNotSupported);
    EXPECT_EQ(reinterpret_cast<Two>(dlsym(handle_, "UseFileLocking"))(0, 0), kResultNotSupported);
    EXPECT_EQ(reinterpret_cast<Ten>(dlsym(handle_, "BuildAndExecSQLQuery"))(bad, bad, bad, bad,
                                                                            bad, bad, bad, bad,
                                                                            bad, bad),
              kResultNotSupported);
    EXPECT_EQ(reinterpret_cast<Eleven>(dlsym(handle_, "OpenDataAndIndexFileIfRecogV113"))(
                  bad, bad, bad, bad, bad, bad, bad, bad, bad, bad, bad),
              kResultNotSupported);
}

// No session is opened here, so this covers the counting alone: two starts, two stops, each
// answering success.
TEST_F(DriverExports, StartAndStopNestAndAnswerSuccess) {
    auto* init = Export<decltype(InitPhysicalDatabase)>("InitPhysicalDatabase");
    auto* term = Export<decltype(TermPhysicalDatabase)>("TermPhysicalDatabase");
    EXPECT_EQ(init(0), kResultSuccess);
    EXPECT_EQ(init(0), kResultSuccess);
    EXPECT_EQ(term(0), kResultSuccess);
    EXPECT_EQ(term(0), kResultSuccess);
}

// A host may end the frame before the session: the engine goes away with COM, and the driver
// must neither release into it later nor lend it out again.
class DriverLifetime : public DriverExports {
protected:
    // The base SetUp has to run first, because Export searches the handle it opens.
    void SetUp() override {
        DriverExports::SetUp();
        init_ = Export<decltype(InitPhysicalDatabase)>("InitPhysicalDatabase");
        term_ = Export<decltype(TermPhysicalDatabase)>("TermPhysicalDatabase");
        openSession_ = Export<decltype(OpenSession)>("OpenSession");
        termSession_ = Export<decltype(TermSession)>("TermSession");
        engine_ = Export<decltype(GetDAODBEngine)>("GetDAODBEngine");
    }
    // Whether `engine` answers a call: a pointer into an unloaded engine would not.
    static bool Answers(DBEngine* engine) {
        // get_Version hands over a string that the caller must free. SysFreeString ignores null,
        // so the same line serves when the engine is null or the call fails.
        BSTR version = nullptr;
        const bool answered = engine != nullptr && engine->get_Version(&version) == S_OK;
        SysFreeString(version);
        return answered;
    }

    // decltype(&f) is the pointer type, whereas Export is given the plain function type and
    // returns a pointer to it.
    decltype(&InitPhysicalDatabase) init_ = nullptr;
    decltype(&TermPhysicalDatabase) term_ = nullptr;
    decltype(&OpenSession) openSession_ = nullptr;
    decltype(&TermSession) termSession_ = nullptr;
    decltype(&GetDAODBEngine) engine_ = nullptr;
    // Starts empty, so it can be printed after a failed check even if the driver wrote no text.
    char errorText_[256] = "";
};

TEST_F(DriverLifetime, StoppingBeforeTheSessionEndsItSafely) {
    ASSERT_EQ(init_(0), kResultSuccess);
    ASSERT_EQ(openSession_(errorText_), kResultSuccess) << errorText_;
    ASSERT_TRUE(Answers(engine_()));
    EXPECT_EQ(term_(0), kResultSuccess);
    // COM is gone with the last stop: no engine to lend, and nothing left to release.
    EXPECT_EQ(engine_(), nullptr);
    // The session ended with the stop above, so this late call must succeed without touching an
    // engine that is already unloaded.
    EXPECT_EQ(termSession_(0), kResultSuccess);
}

// The first session is never closed by the host. If the driver kept its old engine pointer over
// the stop, the second OpenSession could lend an engine that no longer exists, and Answers would
// show it.
TEST_F(DriverLifetime, ARestartAfterAnEarlyStopLendsALiveEngine) {
    ASSERT_EQ(init_(0), kResultSuccess);
    ASSERT_EQ(openSession_(errorText_), kResultSuccess) << errorText_;
    EXPECT_EQ(term_(0), kResultSuccess);
    ASSERT_EQ(init_(0), kResultSuccess);
    EXPECT_EQ(openSession_(errorText_), kResultSuccess) << errorText_;
    EXPECT_TRUE(Answers(engine_()));
    EXPECT_EQ(termSession_(0), kResultSuccess);
    EXPECT_EQ(term_(0), kResultSuccess);
}

TEST_F(DriverLifetime, NestedStartsKeepTheSessionUntilTheLastStop) {
    ASSERT_EQ(init_(0), kResultSuccess);
    ASSERT_EQ(init_(0), kResultSuccess);
    // OpenSession is not called in this test: asking for the engine is enough to get one once the
    // driver is started.
    DBEngine* engine = engine_();
    ASSERT_TRUE(Answers(engine));
    // One of two starts is still open, so the same pointer must come back and still answer. The
    // next stop closes the last start and ends the engine.
    EXPECT_EQ(term_(0), kResultSuccess);
    EXPECT_EQ(engine_(), engine);
    EXPECT_TRUE(Answers(engine));
    EXPECT_EQ(term_(0), kResultSuccess);
    EXPECT_EQ(engine_(), nullptr);
}

// COM's rule: every CoInitialize that answered S_OK or S_FALSE is balanced by one
// CoUninitialize, and a failed one by none; the host's own initialisation is never undone.
TEST_F(DriverLifetime, StopsBalanceOnlyTheCoInitializeThatSucceeded) {
    // One scenario: what the host does with COM first, then how often it starts and stops the
    // driver.
    struct Case {
        const char* name;
        bool hostInitialises;
        DWORD model;  // the host's threading model
        int starts;
        int stops;
    };
    // A thread already set up with the same model answers S_FALSE, which still has to be balanced.
    // A different model is refused, and an uninitialise after that would take away the host's own
    // initialisation.
    const Case cases[] = {
        {"the driver alone", false, COINIT_APARTMENTTHREADED, 1, 1},
        {"under the host's apartment (S_FALSE)", true, COINIT_APARTMENTTHREADED, 1, 1},
        {"under the host's multithreaded model (refused)", true, COINIT_MULTITHREADED, 1, 1},
        {"nested under the multithreaded model", true, COINIT_MULTITHREADED, 2, 2},
        {"a stop without a start", true, COINIT_APARTMENTTHREADED, 0, 1},
    };
    // The cases share one thread, so a count left over from one would spoil the S_OK checks that
    // follow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hostInitialises) {
            // S_OK, and not S_FALSE, also shows that the thread had no initialisation before this
            // case.
            ASSERT_EQ(CoInitializeEx(nullptr, c.model), S_OK);
        }
        for (int i = 0; i < c.starts; ++i) {
            EXPECT_EQ(init_(0), kResultSuccess);
        }
        for (int i = 0; i < c.stops; ++i) {
            EXPECT_EQ(term_(0), kResultSuccess);
        }
        if (c.hostInitialises) {
            // Probes the host's initialisation by repeating it: S_FALSE means it still holds,
            // while S_OK would mean the driver had removed it.
            EXPECT_EQ(CoInitializeEx(nullptr, c.model), S_FALSE) << "the host's init was undone";
            // Two calls are needed, one for the probe just made and one for the host's own
            // initialisation.
            CoUninitialize();
            CoUninitialize();
        }
        // With everything balanced this is the thread's first initialisation again. One the driver
        // left behind would make it answer S_FALSE.
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "an initialisation was left unbalanced";
        CoUninitialize();
    }
}

TEST_F(DriverExports, MemoFieldPairNeverDeliversContents) {
    auto* fetch = Export<decltype(FetchMemoField)>("FetchMemoField");
    auto* release = Export<decltype(FreeMemoField)>("FreeMemoField");
    int marker = 0;
    // Starts non-null, so the null seen after the fetch must have been written by the driver.
    void* result = &marker;
    EXPECT_EQ(fetch(0, &result, 0), kResultSuccess);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(release(&result, 0), kResultSuccess);
    EXPECT_EQ(result, nullptr);
}

#if defined(__i386__)
// Calls `function` with twelve 32-bit arguments on a 16-byte aligned stack and returns how many
// bytes of them the callee removed: a standard-call function of N arguments removes 4 N.
uint32_t BytesRemovedByCallee(void* function, const uint32_t (&arguments)[12]) {
    uint32_t left = 0;
    uint32_t ignored = 0;
    // EDI keeps the old stack pointer, since a callee must preserve it. ESP is rounded down to 16,
    // and twelve pushes, last argument first, add 48 bytes and keep that alignment. After the
    // call, the rounded start minus ESP is what the callee left on the stack; ESP is then restored
    // whatever that was. EAX is declared as an output because the callee may return a value in it.
    asm volatile(
        "movl %%esp, %%edi\n\t"
        "andl $-16, %%esp\n\t"
        "pushl 44(%[a])\n\t pushl 40(%[a])\n\t pushl 36(%[a])\n\t pushl 32(%[a])\n\t"
        "pushl 28(%[a])\n\t pushl 24(%[a])\n\t pushl 20(%[a])\n\t pushl 16(%[a])\n\t"
        "pushl 12(%[a])\n\t pushl 8(%[a])\n\t pushl 4(%[a])\n\t pushl 0(%[a])\n\t"
        "call *%[f]\n\t"
        "movl %%edi, %%ecx\n\t"
        "andl $-16, %%ecx\n\t"
        "subl %%esp, %%ecx\n\t"
        "movl %%edi, %%esp\n\t"
        : "=&a"(ignored), "=&c"(left)
        : [f] "r"(function), [a] "r"(arguments)
        : "edx", "edi", "memory", "cc");
    // For a function of three arguments, 36 of the 48 bytes are left, so 12 were removed. Surplus
    // arguments do no harm, as the callee sees only its own.
    return 48 - left;
}

// A host built for Windows pushes every argument and expects the callee to remove them; a wrong
// count corrupts the host's stack. Checked on the exports that are safe with scratch arguments.
TEST_F(DriverExports, CalleesRemoveTheirArguments) {
    struct Case {
        const char* name;
        uint32_t argumentCount;
    };
    // The start is followed at once by its stop, so the two calls balance over the run; keep them
    // together. GetDAODBEngine has no arguments and must remove nothing.
    const Case cases[] = {
        {"PhysDbVersionNumber", 3},  {"CanRecognizeDataFile", 2},
        {"CanFetchDataFileInfo", 2}, {"CanFetchDataFileIndexInfo", 2},
        {"CanBuildIndex", 2},        {"CanFetchNRecurringRecords", 2},
        {"CanReadSortedOrder", 2},   {"CanReadRangeOfValues", 2},
        {"CanUseRecordLocking", 3},  {"CanUseFileLocking", 3},
        {"SQLCompatible", 4},        {"InitPhysicalDatabase", 1},
        {"TermPhysicalDatabase", 1}, {"LogOnServer", 4},
        {"LogOffServer", 2},         {"OpenDataAndIndexFileIfRecogV113", 11},
        {"BuildAndExecSQLQuery", 10}, {"UseRecordLocking", 2},
        {"UseFileLocking", 2},       {"FetchMemoField", 3},
        {"FreeMemoField", 2},        {"GetDAODBEngine", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every argument points at a zeroed scratch area of its own.
        static uint32_t scratch[12][4];
        // Earlier cases write their answers here. Clearing it makes each area read as zero again,
        // so a call that takes the address of a pointer, such as FreeMemoField, finds null there.
        std::memset(scratch, 0, sizeof scratch);
        uint32_t arguments[12];
        for (size_t i = 0; i < 12; ++i) {
            // The cast loses nothing, since this block is compiled only where pointers have 32
            // bits.
            arguments[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(scratch[i]));
        }
        void* address = dlsym(handle_, c.name);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(BytesRemovedByCallee(address, arguments), 4 * c.argumentCount);
    }
}
#endif

}  // namespace
