// qvx-workgroup: keeps the accounts of a workgroup file (engine/workgroup.h).
//
//   qvx-workgroup add FILE USER      adds or replaces USER; the password is the first line of
//                                    standard input (so that it appears in no argument list)
//   qvx-workgroup remove FILE USER   removes USER
//   qvx-workgroup check FILE USER    exit status 0 when USER logs on with the password on
//                                    standard input, as the engine decides it
//
// Only the salted hash is written; the password itself is kept nowhere.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "objects/workgroup.h"

namespace {

using qvx::dao::Account;
using qvx::dao::Workgroup;

int Usage() {
    std::cerr << "usage: qvx-workgroup add|remove|check FILE USER (password on standard input)\n";
    return 2;
}

bool SameUser(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

bool ReadAccounts(const std::string& path, std::vector<Account>* accounts) {
    std::ifstream in(path);
    if (!in) {
        return true;  // a new file
    }
    const qvx::Status status = Workgroup::Parse(in, accounts);
    if (!status.ok()) {
        std::cerr << "qvx-workgroup: " << path << ": " << status.errors().front().description
                  << "\n";
        return false;
    }
    return true;
}

bool WriteAccounts(const std::string& path, const std::vector<Account>& accounts) {
    std::ofstream out(path, std::ios::trunc);
    for (const Account& account : accounts) {
        out << account.user << ':' << account.salt << ':' << account.hash << '\n';
    }
    out.close();
    if (!out) {
        std::cerr << "qvx-workgroup: cannot write " << path << "\n";
        return false;
    }
    return true;
}

std::string ReadPassword() {
    std::string password;
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string path = argv[2];
    const std::string user = argv[3];
    if (user.empty() || user.find(':') != std::string::npos) {
        std::cerr << "qvx-workgroup: a user name must not be empty or hold ':'\n";
        return 2;
    }
    std::vector<Account> accounts;
    if (!ReadAccounts(path, &accounts)) {
        return 1;
    }
    if (command == "check") {
        const std::string password = ReadPassword();
        for (const Account& account : accounts) {
            if (SameUser(account.user, user)) {
                const std::string line =
                    Workgroup::AccountLine(account.user, password, account.salt);
                return line == account.user + ":" + account.salt + ":" + account.hash ? 0 : 1;
            }
        }
        return 1;
    }
    std::erase_if(accounts, [&](const Account& account) { return SameUser(account.user, user); });
    if (command == "add") {
        const std::string line = Workgroup::AccountLine(user, ReadPassword(), Workgroup::NewSalt());
        std::istringstream parsed(line);
        std::vector<Account> added;
        if (!Workgroup::Parse(parsed, &added).ok() || added.size() != 1) {
            return 1;
        }
        accounts.push_back(added.front());
    } else if (command != "remove") {
        return Usage();
    }
    return WriteAccounts(path, accounts) ? 0 : 1;
}
