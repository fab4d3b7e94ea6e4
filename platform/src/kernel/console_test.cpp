// Standard handles and the console test: GetConsoleMode answers TRUE only for a standard
// handle on a terminal, which is how a program decides to show progress.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "qvxwin/kernel.h"
#include "qvxwin/modules.h"

namespace {

// Puts `replacement` in place of standard error for the scope, then puts the old one back.
class StandardErrorSwap {
  public:
    explicit StandardErrorSwap(int replacement) : saved_(dup(2)) { dup2(replacement, 2); }
    StandardErrorSwap(const StandardErrorSwap&) = delete;
    StandardErrorSwap& operator=(const StandardErrorSwap&) = delete;
    ~StandardErrorSwap() {
        dup2(saved_, 2);
        close(saved_);
    }

  private:
    int saved_;
};

TEST(StdHandleTest, EachStreamHasItsOwnStableHandleAndOtherNumbersAreRefused) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_NE(in, out);
    EXPECT_NE(out, err);
    EXPECT_NE(in, err);
    for (HANDLE handle : {in, out, err}) {
        EXPECT_NE(handle, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
    SetLastError(0);
    EXPECT_EQ(GetStdHandle(static_cast<DWORD>(-13)), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ConsoleModeTest, ATerminalIsAConsoleAndAPipeOrFileIsNot) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const int file = open("/dev/null", O_WRONLY);
    ASSERT_GE(file, 0);

    DWORD mode = 0;
    {
        StandardErrorSwap swap(terminal);
        EXPECT_TRUE(GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode));
        EXPECT_NE(mode & ENABLE_PROCESSED_OUTPUT, 0u);
        SetLastError(0);
        EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    for (const int notTerminal : {pipeEnds[1], file}) {
        StandardErrorSwap swap(notTerminal);
        SetLastError(0);
        EXPECT_FALSE(GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // A handle that is no standard handle, even a plausible small number.
    EXPECT_FALSE(GetConsoleMode(reinterpret_cast<HANDLE>(2), &mode));
    EXPECT_FALSE(GetConsoleMode(INVALID_HANDLE_VALUE, &mode));

    for (const int descriptor : {master, terminal, pipeEnds[0], pipeEnds[1], file}) {
        close(descriptor);
    }
}

}  // namespace
