/*
 * Turns the diagnostics of a failed ODBC call into one Status holding several errors.
 * ConnectFailure and CallFailure look for SQLSTATEs through HasState to choose the wording, and
 * ConnectFailure also the number. WithDiagnostics then builds the Status and adds the records in
 * the order given. The driver's messages and the source name pass through Blotted while still
 * UTF-16, the form the password has, and become UTF-8 afterwards.
 */
#include "odbc/odbc_errors.h"

#include "backend/unicode.h"
#include "odbc/odbc_handles.h"

namespace qvx::dao::odbc {
namespace {

std::u16string Blotted(std::u16string text, const std::u16string& password) {
    // An empty needle matches at any position, so without this test asterisks would be put into
    // text that holds no password.
    if (password.empty()) {
        return text;
    }
    // The search resumes after the three asterisks just written. A password of "*" would otherwise
    // be found again in its own replacement and the loop would not end.
    for (size_t at = text.find(password); at != std::u16string::npos;
         at = text.find(password, at + 3)) {
        text.replace(at, password.size(), u"***");
    }
    return text;
}

// Compares the start of the state only: "28" accepts the whole class, such as 28000, while a
// five-character prefix asks for that one state. A record with an empty state does not match.
bool HasState(const std::vector<Diagnostic>& diagnostics, std::string_view prefix) {
    for (const Diagnostic& d : diagnostics) {
        if (d.sqlState.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// The general error first, then every diagnostic as the source gave it.
Status WithDiagnostics(int32_t number, std::string general,
                       const std::vector<Diagnostic>& diagnostics,
                       const std::u16string& password) {
    Status status = Status::Error(number, std::move(general));
    for (const Diagnostic& d : diagnostics) {
        std::string text = Utf8FromUtf16(Blotted(d.message, password));
        if (!d.sqlState.empty()) {
            text += " (SQLSTATE " + d.sqlState + ")";
        }
        // The added errors carry the same number as the general one; the SQLSTATE in the text
        // tells them apart.
        status.Also(number, std::move(text));
    }
    return status;
}

}  // namespace

Status ConnectFailure(const std::vector<Diagnostic>& diagnostics, const std::u16string& source,
                      const std::u16string& password) {
    const std::string name = Utf8FromUtf16(Blotted(source, password));
    // Class 28 is a refused authorization; many drivers report a refused password as a
    // connection the server would not make (08001, 08004), as Windows drivers then prompt.
    if (HasState(diagnostics, "28") || HasState(diagnostics, "08001") ||
        HasState(diagnostics, "08004")) {
        return WithDiagnostics(kErrAccountRefused,
                               "The ODBC data source '" + name +
                                   "' refused the connection or the user name and password.",
                               diagnostics, password);
    }
    // Tested after the logon states, so a list holding both IM002 and 08001 is reported as a
    // refusal.
    if (HasState(diagnostics, "IM002")) {
        return WithDiagnostics(kErrOdbcConnectionFailed,
                               "ODBC: no data source or driver named '" + name + "' is defined.",
                               diagnostics, password);
    }
    return WithDiagnostics(kErrOdbcConnectionFailed,
                           "ODBC: the connection to '" + name + "' failed.", diagnostics,
                           password);
}

Status CallFailure(const std::vector<Diagnostic>& diagnostics, const std::string& doing,
                   const std::u16string& password) {
    if (HasState(diagnostics, "08S01") || HasState(diagnostics, "08003") ||
        HasState(diagnostics, "08007")) {
        return WithDiagnostics(kErrOdbcCallFailed,
                               "ODBC: the connection to the data source was lost while " + doing +
                                   ".",
                               diagnostics, password);
    }
    return WithDiagnostics(kErrOdbcCallFailed, "ODBC: a call failed while " + doing + ".",
                           diagnostics, password);
}

}  // namespace qvx::dao::odbc
