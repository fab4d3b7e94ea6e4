// An attachment's file as Access stores it in the FileData field of the attachments' table: an
// 8-byte wrapper (a kind, 0 stored as it is or 1 deflated in a zlib stream, and the length of
// what follows once inflated), then a header (its own length first, then the file's extension)
// and the file's bytes.
#pragma once

#include <string>
#include <string_view>

namespace qvx::host {

// The file's bytes into *file; false with the reason in *error for data that is not of this
// form, lies about a length, or is deflated where this build cannot inflate.
bool DecodeAttachmentData(std::string_view stored, std::string* file, std::string* error);

}  // namespace qvx::host
