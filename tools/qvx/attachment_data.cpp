#include "attachment_data.h"

#include <cstdint>
#include <cstring>

#if QVX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace qvx::host {

namespace {

constexpr uint32_t kStored = 0;
constexpr uint32_t kDeflated = 1;
constexpr size_t kWrapperSize = 8;
// No attachment can be larger than the file that holds it, which Access keeps under 2 GB.
constexpr uint32_t kLargestContent = 0x7FFFFFFFu;

uint32_t U32(const char* at) {
    unsigned char b[4];
    std::memcpy(b, at, 4);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

#if QVX_HAVE_ZLIB
// Exactly `length` bytes inflated from a zlib stream, and nothing more than the stream holds.
bool Inflate(std::string_view deflated, uint32_t length, std::string* out, std::string* error) {
    out->assign(length, '\0');
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        *error = "cannot start inflating";
        return false;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    stream.avail_in = static_cast<uInt>(deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out->data());
    stream.avail_out = static_cast<uInt>(length);
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.avail_out == 0;
    inflateEnd(&stream);
    if (!whole) {
        *error = result == Z_BUF_ERROR || result == Z_STREAM_END
                     ? "its deflated data does not hold the length it gives"
                     : "its deflated data is damaged";
        return false;
    }
    return true;
}
#endif

}  // namespace

bool DecodeAttachmentData(std::string_view stored, std::string* file, std::string* error) {
    file->clear();
    if (stored.size() < kWrapperSize) {
        *error = "its data is shorter than its header";
        return false;
    }
    const uint32_t kind = U32(stored.data());
    const uint32_t length = U32(stored.data() + 4);
    if (length > kLargestContent) {
        *error = "its data gives a length no file can have";
        return false;
    }
    stored.remove_prefix(kWrapperSize);
    std::string inflated;
    std::string_view content;
    if (kind == kStored) {
        if (stored.size() < length) {
            *error = "its data is shorter than the length it gives";
            return false;
        }
        content = stored.substr(0, length);
    } else if (kind == kDeflated) {
#if QVX_HAVE_ZLIB
        if (!Inflate(stored, length, &inflated, error)) {
            return false;
        }
        content = inflated;
#else
        *error = "its data is deflated, which this build of qvx cannot inflate";
        return false;
#endif
    } else {
        *error = "its data is of an unknown kind " + std::to_string(kind);
        return false;
    }
    // The header's length counts itself; the file is what follows it.
    if (content.size() < 4 || U32(content.data()) < 4 || U32(content.data()) > content.size()) {
        *error = "its header gives a wrong length";
        return false;
    }
    file->assign(content.substr(U32(content.data())));
    return true;
}

}  // namespace qvx::host
