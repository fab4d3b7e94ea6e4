// The passwords of a run, read from the file --password-file names or typed at the terminal:
// never from the command line, where other users of the machine can read them. Held in the ANSI code page the driver
// takes, and wiped when the run ends.
#pragma once

#include <optional>
#include <string>

namespace qvx::host {

class Credentials {
  public:
    Credentials() = default;
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
    Credentials(Credentials&&) = default;
    Credentials& operator=(Credentials&&) = default;
    ~Credentials();

    // The file's first line is the database or table password, its second (if any) the logon
    // password of --user; a line ends at LF or CR LF. Nothing, with the reason in *error, when
    // the file cannot be read or a password cannot be written in the ANSI code page.
    static std::optional<Credentials> ReadFile(const std::string& path, std::string* error);
    // The database or table password typed at the terminal, never echoed, after `prompt`.
    // Nothing, with the reason in *error, when there is no terminal, the input ended (a
    // cancel), or the password is too long or cannot be written in the ANSI code page.
    static std::optional<Credentials> Ask(const std::string& prompt, std::string* error);

    bool given() const { return given_; }
    const std::string& password() const { return password_; }
    const std::string& logonPassword() const { return logonPassword_; }

  private:
    bool given_ = false;
    std::string password_;
    std::string logonPassword_;
};

// Whether a person may be asked: standard input or standard error is a terminal, and
// QVX_DIALOGS is not "none".
bool SomeoneAtTerminal();

// Overwrites the text's bytes before it goes.
void Wipe(std::string* text);

}  // namespace qvx::host
