// The folder --blobs names: each OLE object of a read goes to a file of its own there, named
// after the record's number and the field, and never over a file that exists.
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

  private:
    explicit BlobFolder(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// The field name as a file name part: letters, digits, "-" and "_" kept, others as "_".
std::string FileNamePart(std::string_view fieldName);

}  // namespace qvx::host
