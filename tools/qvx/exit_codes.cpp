#include "exit_codes.h"

namespace qvx::host {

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
            return "not supported by the driver";
        case kDriverTablePassword:
            return "the table needs a password, or refused the one given";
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
           "  1   qvx itself failed (driver not loaded, output not written, a file not read)\n"
           "  2   wrong command line\n"
           "  11  engine failure (the engine's message is shown)\n"
           "  12  out of memory\n"
           "  13  no such table or saved query\n"
           "  15  no usable index\n"
           "  16  cancelled at a password prompt\n"
           "  17  malformed argument (a name or password too long, a bad qualified name)\n"
           "  18  not supported by the driver\n"
           "  20  the table needs a password, or refused the one given\n"
           "  21  logon to the engine failed\n"
           "  22  passed through by the driver\n";
}

}  // namespace qvx::host
