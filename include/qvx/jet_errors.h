// The engine's error numbers: Jet's numbers for each situation, as the engine reports them
// (HRESULT 0x800A0000 + number) and every layer below it uses them, from the Access reader up.
// Plain constants, no COM.
#pragma once

#include <cstdint>

namespace qvx {

enum JetErrorNumber : int32_t {
    kErrOutOfMemory = 7,
    kErrInvalidArgument = 3001,
    kErrNoCurrentIndex = 3019,
    kErrNoCurrentRecord = 3021,
    kErrFileNotFound = 3024,          // the path names nothing
    kErrWorkgroupFile = 3028,
    kErrAccountRefused = 3029,
    kErrAccountNameInvalid = 3030,
    kErrPasswordInvalid = 3031,       // database password missing or wrong
    kErrIoError = 3043,               // the file could not be read
    kErrNotValidPath = 3044,          // the path names something that is not a file
    kErrFileInUse = 3051,             // the file exists but cannot be opened
    kErrNoSuchTable = 3078,
    kErrInvalidBookmark = 3159,
    kErrCannotDecrypt = 3161,
    kErrRecordDeleted = 3167,
    kErrIsamNotFound = 3170,
    kErrInvalidOperation = 3219,
    kErrPasswordProtectedLink = 3244,
    kErrNotSupported = 3251,
    kErrItemNotFound = 3265,
    kErrUnrecognizedFormat = 3343,    // not an Access file, or damaged
    kErrObjectClosed = 3420,
    kErrDataTypeConversion = 3421,    // a value that cannot be had in the type asked for
    kErrTypeMismatchInKey = 3464,
    kErrNotAnIndex = 3800,
};

}  // namespace qvx
