// The logon prompt of an open on a real terminal: a child process opens a table whose logon the
// engine refuses, so the driver shows OPEN_SESSION_DLG on the child's controlling terminal, a
// pseudo-terminal this test holds; the test types the password as a person would. The child
// reports the open's outcome through a pipe, never on the terminal, so that what the terminal
// showed can be checked for the password.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/engine_session.h"
#include "open/open_data_file.h"
#include "testing/engine_testing.h"

namespace et = qvx::enginetest;

namespace {

[[noreturn]] void ChildMain(const std::string& workgroup, int report) {
    unsetenv("QVX_DIALOG_SCRIPT");
    unsetenv("QVX_DIALOGS");
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    setenv("LANG", "C.UTF-8", 1);
    CoInitialize(nullptr);
    et::Reset();
    et::UseWorkgroupFile(workgroup);
    et::RegisterDatabase(
        et::MemoryDatabase("/db/sales.mdb").Table(et::MemoryTable("Orders").Field("Id", dbLong)));

    char errorText[kErrorTextCapacity] = "";
    SessionLogon logon{};
    std::strcpy(logon.userId, "ann");
    std::strcpy(logon.password, "wrong");
    TableLocation location{};
    std::strcpy(location.databasePath, "/db/sales.mdb");
    DataFile* dataFile = nullptr;
    uint16_t recognized = 0;
    int32_t reserved = 0;
    const ResultCode result =
        OpenDataFileIfRecognized("Orders", &recognized, &dataFile, &reserved, 0, &location, nullptr,
                                 &logon, nullptr, errorText);
    const std::string line = std::to_string(result) + " " + std::to_string(recognized) + " " +
                             logon.userId + " " + logon.password + "\n";
    CloseDataFileSlot(&dataFile);
    CloseEngineSession();
    const bool alive = et::LiveObjectCount() != 0;
    const std::string reported = line + (alive ? "alive\n" : "released\n");
    if (write(report, reported.data(), reported.size()) < 0) {
        _exit(3);
    }
    _exit(0);
}

bool ReadUntil(int master, std::string& output, const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wanted.empty() || output.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            return wanted.empty();  // the child's side is closed
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

TEST(OpenTerminal, ARefusedLogonIsAskedForOnTheTerminalAndThePasswordNeverShown) {
    const std::string workgroup =
        ::testing::TempDir() + "open_terminal_test." + std::to_string(getpid());
    {
        std::ofstream file(workgroup);
        file << et::WorkgroupLine("Admin", "adminpw", "s1") << "\n"
             << et::WorkgroupLine("ann", "secret", "s2") << "\n";
    }
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        close(report[0]);
        ChildMain(workgroup, report[1]);
    }
    close(report[1]);
    ASSERT_GT(pid, 0) << "forkpty";

    std::string output;
    const bool drawn = ReadUntil(master, output, "Esc: Cancel");
    EXPECT_TRUE(drawn) << "the dialog was not drawn: " << output;
    if (drawn) {
        // The user ID field holds the one the open tried; Tab goes to the password.
        const std::string keys = "\tsecret\r";
        EXPECT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    if (!ReadUntil(master, output, "")) {
        ADD_FAILURE() << "the open did not end: " << output;
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    std::string reported;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        reported.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    std::remove(workgroup.c_str());

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reported, "0 1 ann secret\nreleased\n");
    EXPECT_NE(output.find("Microsoft Access Open Session"), std::string::npos) << output;
    EXPECT_NE(output.find("[ann"), std::string::npos) << output;
    EXPECT_EQ(output.find("secret"), std::string::npos) << "the password was shown";
    EXPECT_EQ(output.find("wrong"), std::string::npos) << "the password was shown";
}

}  // namespace
