// The terminal front end end to end: a child process opens the driver's dialogs on its
// controlling terminal, a pseudo-terminal whose other side this test holds; the test reads
// what is drawn and types as a person would. The child reports what its dialog procedure
// got through a pipe, never on the terminal, so that the terminal's output can be checked
// for the password.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qvxwin/codepage.h"
#include "qvxwin/user.h"

namespace {

// ---------------------------------------------------------------------------------------
// The child's side: dialog procedures as the driver's, reporting on a pipe.

struct Answers {
    std::string user = "Admin";
    std::string password;
    std::string tableName;
    bool ignoreCancel = false;
};
Answers gAnswers;

INT_PTR CALLBACK LogonProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    char buffer[128];
    if (message == WM_INITDIALOG) {
        SetDlgItemTextA(dialog, 3105, gAnswers.user.c_str());
        SetDlgItemTextA(dialog, 3102, gAnswers.tableName.c_str());
        return TRUE;
    }
    if (message != WM_COMMAND) {
        return FALSE;
    }
    if (LOWORD(wParam) == IDOK) {
        if (GetDlgItem(dialog, 3105) != nullptr) {
            GetDlgItemTextA(dialog, 3105, buffer, sizeof buffer);
            gAnswers.user = buffer;
        }
        GetDlgItemTextA(dialog, 3100, buffer, sizeof buffer);
        gAnswers.password = buffer;
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL && !gAnswers.ignoreCancel) {
        EndDialog(dialog, 0);
    }
    return FALSE;
}

struct ChildSetup {
    const char* templateName = "OPEN_SESSION_DLG";
    const char* lang = nullptr;  // LANG for the child; LC_ALL and LC_CTYPE are unset
    std::string tableName;
    bool ignoreCancel = false;
    bool ignoreHangup = false;
    bool catchInterrupt = false;  // a handler of the host's own that returns
};

void HostInterruptHandler(int) {}

[[noreturn]] void ChildMain(const ChildSetup& setup, int report) {
    unsetenv("QVX_DIALOG_SCRIPT");
    unsetenv("QVX_DIALOGS");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    if (setup.lang != nullptr) {
        setenv("LANG", setup.lang, 1);
    } else {
        unsetenv("LANG");
    }
    setenv("QVX_ACP", "1252", 1);
    if (setup.ignoreHangup) {
        signal(SIGHUP, SIG_IGN);
    }
    if (setup.catchInterrupt) {
        signal(SIGINT, HostInterruptHandler);
    }
    gAnswers.tableName = setup.tableName;
    gAnswers.ignoreCancel = setup.ignoreCancel;
    INT_PTR result = DialogBoxParamA(nullptr, setup.templateName, nullptr, LogonProc, 0);
    std::string line =
        std::to_string(result) + "\n" + gAnswers.user + "\n" + gAnswers.password + "\n";
    if (write(report, line.data(), line.size()) < 0) {
        _exit(3);
    }
    _exit(0);
}

// ---------------------------------------------------------------------------------------
// The test's side.

struct Outcome {
    std::string output;  // everything the child drew
    int status = 0;      // as waitpid gives it
    INT_PTR result = -100;
    std::string user;
    std::string password;
    bool modesRestored = false;  // line editing and echo back on after the dialog
};

constexpr auto kPatience = std::chrono::seconds(20);

// Reads from the terminal into `output` until it holds `wanted` (empty: until the child
// closed it); false when that did not come in time.
bool ReadUntil(int master, std::string& output, const std::string& wanted,
               std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (wanted.empty() || output.find(wanted) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return wanted.empty();  // the child's side is closed
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

enum class Then { Type, CloseTerminal, SuspendThenType };

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Shows the dialog in a child, waits until it is drawn, then types `keys` (or closes the
// terminal), and collects what happened.
Outcome ShowAndType(const ChildSetup& setup, const std::string& keys, Then then = Then::Type) {
    Outcome run;
    int report[2];
    if (pipe(report) != 0) {
        ADD_FAILURE() << "pipe";
        return run;
    }
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(report[0]);
        ChildMain(setup, report[1]);
    }
    close(report[1]);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty";
        close(report[0]);
        return run;
    }
    const bool drawn = ReadUntil(master, run.output, "Esc: Cancel");
    EXPECT_TRUE(drawn) << "the dialog was not drawn: " << run.output;
    if (drawn && then == Then::Type) {
        EXPECT_EQ(static_cast<ssize_t>(keys.size()), write(master, keys.data(), keys.size()));
    }
    if (drawn && then == Then::SuspendThenType) {
        // Ctrl-Z, then the keys once the dialog is drawn again after the stop. The child is
        // continued only once it has stopped: a SIGCONT sent earlier would discard the stop
        // signal before the child saw it. (In a process group without a shell the stop
        // does not happen at all, and the child goes on by itself.)
        EXPECT_EQ(1, write(master, "\x1a", 1));
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (Count(run.output, "Esc: Cancel") < 2 &&
               std::chrono::steady_clock::now() < deadline) {
            int stopped = 0;
            if (waitpid(pid, &stopped, WNOHANG | WUNTRACED) == pid && WIFSTOPPED(stopped)) {
                kill(pid, SIGCONT);
            }
            std::string more;
            ReadUntil(master, more, "Esc: Cancel", std::chrono::milliseconds(100));
            run.output += more;
        }
        EXPECT_LE(2u, Count(run.output, "Esc: Cancel")) << run.output;
        EXPECT_EQ(static_cast<ssize_t>(keys.size()), write(master, keys.data(), keys.size()));
    }
    if (drawn && then == Then::CloseTerminal) {
        close(master);
        master = -1;
    }
    if (master >= 0 && !ReadUntil(master, run.output, "")) {
        ADD_FAILURE() << "the dialog did not end: " << run.output;
        kill(pid, SIGKILL);
    }
    waitpid(pid, &run.status, 0);

    std::string reported;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        reported.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    size_t a = reported.find('\n');
    size_t b = a == std::string::npos ? a : reported.find('\n', a + 1);
    if (b != std::string::npos) {
        run.result = std::stoi(reported.substr(0, a));
        run.user = reported.substr(a + 1, b - a - 1);
        run.password = reported.substr(b + 1, reported.size() - b - 2);
    }
    if (master >= 0) {
        struct termios modes {};
        run.modesRestored = tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) != 0 &&
                            (modes.c_lflag & ECHO) != 0;
        close(master);
    }
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(TerminalDialog, EnterGivesOkWithTheTypedTextsAndThePasswordIsNeverShown) {
    // Ctrl-U empties the user ID the procedure put there.
    Outcome run = ShowAndType({},
                              "\x15"
                              "ann\tsecret\r");
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("ann", run.user);
    EXPECT_EQ("secret", run.password);
    EXPECT_TRUE(Contains(run.output, "Microsoft Access Open Session"));
    EXPECT_TRUE(Contains(run.output, "User ID"));
    EXPECT_TRUE(Contains(run.output, "Password"));
    EXPECT_FALSE(Contains(run.output, "&"));  // mnemonics are not drawn
    EXPECT_TRUE(Contains(run.output, "[Admin"));
    EXPECT_TRUE(Contains(run.output, "[******"));
    EXPECT_FALSE(Contains(run.output, "secret"));
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalDialog, EscapeGivesCancel) {
    Outcome run = ShowAndType({}, "typed\x1b");
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("Admin", run.user);  // Cancel reads nothing
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalDialog, KeysMoveBetweenFieldsAndEdit) {
    // Three Backspaces leave "Ad"; Down goes to the password, Up back to the user ID,
    // Shift-Tab (from the first field) round to the last.
    Outcome run = ShowAndType({},
                              "\x7f\x7f\x7f"
                              "\x1b[Bpw"
                              "\x1b[Aam"
                              "\x1b[Z!"
                              "\r");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("Adam", run.user);
    EXPECT_EQ("pw!", run.password);
}

TEST(TerminalDialog, EndOfInputCountsAsCancel) {
    Outcome run = ShowAndType({}, "\x04");
    EXPECT_EQ(0, run.result);

    // A terminal that goes away ends the input too (the child ignores the hang-up signal).
    ChildSetup hangup;
    hangup.ignoreHangup = true;
    run = ShowAndType(hangup, "", Then::CloseTerminal);
    EXPECT_EQ(0, run.result);

    // When the procedure does not end the dialog on Cancel, it fails instead of waiting.
    ChildSetup stubborn;
    stubborn.ignoreCancel = true;
    run = ShowAndType(stubborn, "\x04");
    EXPECT_EQ(-1, run.result);
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalDialog, InterruptRestoresTheTerminalAndEndsTheProcess) {
    Outcome run = ShowAndType({}, "pass\x03");  // Ctrl-C
    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
    EXPECT_EQ(SIGINT, WTERMSIG(run.status));
    EXPECT_TRUE(run.modesRestored);
    EXPECT_FALSE(Contains(run.output, "pass"));
}

TEST(TerminalDialog, InterruptThatTheHostSurvivesCancelsTheDialog) {
    ChildSetup setup;
    setup.catchInterrupt = true;
    Outcome run = ShowAndType(setup, "\x03");
    EXPECT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(0, run.result);
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalDialog, StopAndContinueRedrawsAndGoesOn) {
    Outcome run = ShowAndType({},
                              "\x15"
                              "zoe\r",
                              Then::SuspendThenType);
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("zoe", run.user);
    EXPECT_TRUE(run.modesRestored);
}

TEST(TerminalDialog, TextCrossesBetweenTheTerminalsEncodingAndTheAnsiCodePage) {
    struct Case {
        const char* lang;
        const char* typed;
        const char* ansi;
    };
    const Case cases[] = {
        {nullptr, "\xC3\xA9", "\xE9"},             // UTF-8 e acute
        {"de_DE.UTF-8", "\xE2\x82\xAC", "\x80"},   // the euro sign
        {nullptr, "\xE4\xB8\x80", "?"},            // not in 1252
        {"de_DE.CP1252", "\xE9\x80", "\xE9\x80"},  // a single-byte terminal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ChildSetup setup;
        setup.lang = c.lang;
        Outcome run = ShowAndType(setup, std::string("\x15") + c.typed + "\r");
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(c.ansi, run.user);
    }
}

TEST(TerminalDialog, TablePasswordShowsTheTableName) {
    ChildSetup setup;
    setup.templateName = "TABLE_PASSWORD_DLG";
    setup.tableName = "Ventes \xE9t\xE9";  // in 1252
    Outcome run = ShowAndType(setup, "pw\r");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("pw", run.password);
    EXPECT_TRUE(Contains(run.output, "Table Password"));
    EXPECT_TRUE(Contains(run.output, "Table: Ventes \xC3\xA9t\xC3\xA9")) << run.output;
    EXPECT_TRUE(Contains(run.output, "[**"));
}

}  // namespace
