// Global atoms: counted, case-insensitive string atoms and integer atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <thread>
#include <vector>

#include "qvxwin/kernel.h"
#include "qvxwin/modules.h"

namespace {

std::string NameOf(ATOM atom) {
    char buf[300];
    const UINT n = GlobalGetAtomNameA(atom, buf, sizeof buf);
    return std::string(buf, n);
}

TEST(Atoms, NamesAreFoundWithoutRegardToCase) {
    const ATOM atom = GlobalAddAtomA("QvxTest.Mixed");
    ASSERT_GE(atom, 0xC000);
    EXPECT_EQ(atom, GlobalFindAtomA("qvxtest.mixed"));
    EXPECT_EQ(atom, GlobalFindAtomA("QVXTEST.MIXED"));
    EXPECT_EQ(atom, GlobalAddAtomA("QVXTEST.mixed"));
    EXPECT_EQ("QvxTest.Mixed", NameOf(atom));  // the first spelling is kept
    EXPECT_NE(atom, GlobalAddAtomA("QvxTest.Other"));
    EXPECT_EQ(0, GlobalDeleteAtom(GlobalFindAtomA("QvxTest.Other")));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
}

TEST(Atoms, DeleteCountsDownAndRemovesAtZero) {
    const ATOM atom = GlobalAddAtomA("QvxTest.Counted");
    ASSERT_NE(0, atom);
    ASSERT_EQ(atom, GlobalAddAtomA("QvxTest.Counted"));
    ASSERT_EQ(atom, GlobalAddAtomA("qvxtest.counted"));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(atom, GlobalFindAtomA("QvxTest.Counted"));  // one reference left
    EXPECT_EQ(0, GlobalDeleteAtom(atom));

    SetLastError(0);
    EXPECT_EQ(0, GlobalFindAtomA("QvxTest.Counted"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    SetLastError(0);
    EXPECT_EQ(atom, GlobalDeleteAtom(atom));  // no longer an atom
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    char buf[8];
    EXPECT_EQ(0u, GlobalGetAtomNameA(atom, buf, sizeof buf));
}

TEST(Atoms, IntegerAtomsNeedNoTable) {
    EXPECT_EQ(123, GlobalAddAtomA(MAKEINTATOM(123)));
    EXPECT_EQ(123, GlobalAddAtomA("#123"));
    EXPECT_EQ(123, GlobalFindAtomA("#0123"));
    EXPECT_EQ(0xBFFF, GlobalFindAtomA(MAKEINTATOM(0xBFFF)));
    EXPECT_EQ("#123", NameOf(123));
    EXPECT_EQ(0, GlobalDeleteAtom(123));
    EXPECT_EQ(123, GlobalFindAtomA(MAKEINTATOM(123)));
    // "#" with something other than digits is an ordinary name.
    const ATOM named = GlobalAddAtomA("#12a");
    EXPECT_GE(named, 0xC000);
    EXPECT_EQ("#12a", NameOf(named));
    EXPECT_EQ(0, GlobalDeleteAtom(named));
}

TEST(Atoms, InvalidNamesFail) {
    const std::string longest(255, 'n');
    const std::string tooLong(256, 'n');
    struct Case {
        const char* what;
        LPCSTR name;
        DWORD error;
    };
    const Case cases[] = {
        {"null", nullptr, ERROR_INVALID_PARAMETER},
        {"integer 0xC000", MAKEINTATOM(0xC000), ERROR_INVALID_PARAMETER},
        {"#0", "#0", ERROR_INVALID_PARAMETER},
        {"#49152", "#49152", ERROR_INVALID_PARAMETER},
        {"#99999999999", "#99999999999", ERROR_INVALID_PARAMETER},
        {"empty", "", ERROR_INVALID_NAME},
        {"256 bytes", tooLong.c_str(), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(0, GlobalAddAtomA(c.name)) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
        SetLastError(0);
        EXPECT_EQ(0, GlobalFindAtomA(c.name)) << c.what;
        EXPECT_EQ(c.error, GetLastError()) << c.what;
    }
    const ATOM atom = GlobalAddAtomA(longest.c_str());
    ASSERT_NE(0, atom);
    EXPECT_EQ(longest, NameOf(atom));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
}

TEST(Atoms, NameIsCutToTheBuffer) {
    const ATOM atom = GlobalAddAtomA("QvxTest.Name");
    char buf[8];
    std::fill(std::begin(buf), std::end(buf), '#');
    EXPECT_EQ(3u, GlobalGetAtomNameA(atom, buf, 4));
    EXPECT_STREQ("Qvx", buf);
    EXPECT_EQ('#', buf[4]);
    EXPECT_EQ(0u, GlobalGetAtomNameA(atom, buf, 1));
    EXPECT_EQ('\0', buf[0]);
    SetLastError(0);
    EXPECT_EQ(0u, GlobalGetAtomNameA(atom, nullptr, 8));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(0u, GlobalGetAtomNameA(atom, buf, 0));
    EXPECT_EQ(0u, GlobalGetAtomNameA(0, buf, sizeof buf));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
}

TEST(Atoms, CountsStayExactAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kAdds = 500;
    std::vector<std::thread> threads;
    std::vector<ATOM> seen(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < kAdds; ++i) {
                seen[static_cast<size_t>(t)] =
                    GlobalAddAtomA(i % 2 ? "QvxTest.Shared" : "qvxtest.SHARED");
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    const ATOM atom = GlobalFindAtomA("QvxTest.Shared");
    ASSERT_NE(0, atom);
    for (ATOM a : seen) {
        EXPECT_EQ(atom, a);
    }
    for (int i = 0; i < kThreads * kAdds - 1; ++i) {
        ASSERT_EQ(0, GlobalDeleteAtom(atom));
    }
    EXPECT_EQ(atom, GlobalFindAtomA("QvxTest.Shared"));
    EXPECT_EQ(0, GlobalDeleteAtom(atom));
    EXPECT_EQ(0, GlobalFindAtomA("QvxTest.Shared"));
}

}  // namespace
