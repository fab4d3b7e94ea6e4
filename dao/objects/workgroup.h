// The engine's accounts: who may log on when the Workspaces collection is fetched.
//
// Setting: the environment variable QVX_WORKGROUP names a workgroup file. Without it (unset or
// empty) the only account is Admin with an empty password. The file holds one account a line,
//     user:salt:hash
// where hash is the lower-case hex SHA-256 of the salt text followed by the password's bytes
// (8-bit text in the process ANSI code page, as the engine receives it). Blank lines and lines
// starting with "#" are ignored; any other line without three fields makes the file unusable
// (3028). User names compare without regard to ASCII case, passwords exactly. Admin with an
// empty password is accepted only when the file does not list Admin. Passwords are never
// stored: `qvx-workgroup add FILE USER` (reading the password from standard input) writes a line
// with a fresh random salt.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace qvx::dao {

struct Account {
    std::string user;
    std::string salt;
    std::string hash;
};

class Workgroup {
  public:
    // Whether the account may log on: ok, 3029 refused, 3028 the file cannot be used.
    static Status CheckLogon(std::string_view user, std::string_view password);

    // The file's line for an account ("user:salt:hash"), and a fresh random salt.
    static std::string AccountLine(std::string_view user, std::string_view password,
                                   std::string_view salt);
    static std::string NewSalt();

    // Reads a workgroup file's accounts; 3028 for a malformed line.
    static Status Parse(std::istream& in, std::vector<Account>* out);

    // Test hook: use this file (or, for an empty path, none) instead of QVX_WORKGROUP.
    static void OverrideFile(std::optional<std::string> path);
    static void ClearOverride();

  private:
    static std::optional<std::string> FilePath();
};

}  // namespace qvx::dao
