// The folder --blobs names: each OLE object and each attached file of a read goes to a file of
// its own there, named after the record's number and the field (and an attached file's own
// name, made safe), and never over a file that exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::host {

class BlobFolder {
  public:
    // Creates the folder when it does not exist; nothing, with the reason, when it cannot.
    static std::optional<BlobFolder> Open(const std::string& path, std::string* error);

    // Writes the bytes to "<folder>/<record>-<field number>-<field>.bin" and gives the file's
    // path; nothing, with the reason, when the file exists or cannot be written.
    std::optional<std::string> Write(uint64_t recordNumber, uint16_t fieldNumber,
                                     std::string_view fieldName,
                                     std::string_view bytes, std::string* error) const;

    // An attached file: "<folder>/<record>-<field number>-<SafeFileName(fileName)>".
    std::optional<std::string> WriteAttached(uint64_t recordNumber, uint16_t fieldNumber,
                                             std::string_view fileName, std::string_view bytes,
                                             std::string* error) const;

  private:
    explicit BlobFolder(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> WriteFile(const std::string& name, std::string_view bytes,
                                         std::string* error) const;
    std::string path_;
};

// The field name as a file name part: letters, digits, "-" and "_" kept, others as "_".
std::string FileNamePart(std::string_view fieldName);

// A file name from the database as the last part of a name in the folder: no path separator,
// drive colon, control character or character Windows refuses in a name ("_" for each), no
// trailing dot or space, at most 200 bytes (cut between UTF-8 characters); "file" when empty.
// Behind the record and field numbers it can never be "..", nor a device name.
std::string SafeFileName(std::string_view fileName);

}  // namespace qvx::host
