#include "exit_codes.h"

#include "qvx/jet_errors.h"

namespace qvx::host {

int ExitCodeOfEngineError(long number) {
    switch (number) {
        case kErrFileNotFound:
        case kErrNotValidPath:
            return kExitFileNotFound;
        case kErrIoError:
        case kErrFileInUse:
            return kExitFileUnreadable;
        case kErrUnrecognizedFormat:
            return kExitNotADatabase;
        case kErrCannotDecrypt:
            return kExitCannotDecrypt;
        case kErrIsamNotFound:
            return kExitNoSuchDriver;
        case kErrOutOfMemory:
            return ExitCodeOfResult(kDriverOutOfMemory);
        case kErrNoSuchTable:
            return ExitCodeOfResult(kDriverNoSuchTable);
        case kErrNotSupported:
            return ExitCodeOfResult(kDriverNotSupported);
        case kErrPasswordInvalid:
        case kErrPasswordProtectedLink:
            return ExitCodeOfResult(kDriverTablePassword);
        case kErrWorkgroupFile:
        case kErrAccountRefused:
        case kErrAccountNameInvalid:
            return ExitCodeOfResult(kDriverLogonFailed);
        default:
            return 0;
    }
}

std::string_view ResultMeaning(int32_t result) {
    switch (result) {
        case kDriverSuccess:
            return "success";
        case kDriverEngineFailure:
            return "engine failure";
        case kDriverOutOfMemory:
            return "out of memory";
        case kDriverNoSuchTable:
            return "no such table or saved query";
        case kDriverNoUsableIndex:
            return "no usable index";
        case kDriverCancelled:
            return "cancelled";
        case kDriverMalformedArgument:
            return "malformed argument";
        case kDriverNotSupported:
            return "not supported";
        case kDriverTablePassword:
            return "a password is needed, or the one given was refused";
        case kDriverLogonFailed:
            return "logon to the engine failed";
        case kDriverPassedThrough:
            return "passed through";
        default:
            return "unknown result";
    }
}

std::string_view ExitCodeHelp() {
    return "Exit status:\n"
           "  0   success\n"
           "  1   qvx itself failed (driver not loaded, output not written, a file not read,\n"
           "      QVX_ACP naming no code page)\n"
           "  2   wrong command line\n"
           "  11  engine failure not told below (the engine's message is shown)\n"
           "  12  out of memory\n"
           "  13  no such table or saved query\n"
           "  15  no such index, or none the read can use\n"
           "  16  cancelled at a password prompt\n"
           "  17  malformed argument (a name or password too long, a bad qualified name)\n"
           "  18  not supported (by the driver, or by the engine for this file or query)\n"
           "  20  the database or table needs a password, or refused the one given\n"
           "  21  logon to the engine failed (user or workgroup password refused)\n"
           "  22  passed through by the driver\n"
           "  30  the database file is not there (or the path names no file)\n"
           "  31  the database file cannot be read (an I/O error, or it is in use)\n"
           "  32  not an Access database, or a damaged one\n"
           "  33  the database cannot be decrypted\n"
           "  34  no driver in the engine for that kind of database\n"
           "A failure of the engine (11) that its error number tells more about has that\n"
           "number's status: 3024 and 3044 give 30, 3343 gives 32, 3031 gives 20, 3251\n"
           "gives 18, 3078 gives 13.\n";
}

}  // namespace qvx::host
