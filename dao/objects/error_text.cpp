#include "objects/error_text.h"

namespace qvx::dao {

std::string DescribeError(int32_t number) {
    switch (number) {
        case kErrOutOfMemory:
            return "The engine ran out of memory.";
        case kErrInvalidArgument:
            return "An argument of the call is not valid.";
        case kErrNoCurrentIndex:
            return "The operation needs a current index; set the Index property first.";
        case kErrNoCurrentRecord:
            return "No record is current.";
        case kErrFileNotFound:
            return "The database file does not exist.";
        case kErrWorkgroupFile:
            return "The workgroup information file cannot be read.";
        case kErrAccountRefused:
            return "The account name or password is not valid.";
        case kErrAccountNameInvalid:
            return "The account name is not valid.";
        case kErrPasswordInvalid:
            return "The password is not valid.";
        case kErrNotValidPath:
            return "The path is not valid.";
        case kErrFileInUse:
            return "The database file exists but cannot be opened.";
        case kErrNoSuchTable:
            return "The database has no table or query of that name.";
        case kErrInvalidBookmark:
            return "The bookmark is not valid for this recordset.";
        case kErrCannotDecrypt:
            return "The file could not be decrypted.";
        case kErrIsamNotFound:
            return "No installable ISAM is available for this connect type.";
        case kErrInvalidOperation:
            return "The operation is not valid here.";
        case kErrPasswordProtectedLink:
            return "The linked file is protected by a password that was not given.";
        case kErrNotSupported:
            return "The operation is not supported for this type of object.";
        case kErrItemNotFound:
            return "The collection has no such item.";
        case kErrDataTypeConversion:
            return "The value cannot be converted to the type asked for.";
        case kErrUnrecognizedFormat:
            return "The database format is not recognized.";
        case kErrObjectClosed:
            return "The object has been closed or is no longer valid.";
        case kErrTypeMismatchInKey:
            return "A key value does not match the type of its index field.";
        case kErrNotAnIndex:
            return "The table has no index of that name.";
        default:
            return "The engine reported error " + std::to_string(number) + ".";
    }
}

Status EngineError(int32_t number) {
    return Status::Error(number, DescribeError(number));
}

}  // namespace qvx::dao
