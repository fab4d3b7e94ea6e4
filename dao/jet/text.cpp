#include "jet/text.h"

#include "qvxwin/codepage.h"

namespace qvx::jet {

Status DecodeUnicodeText(format::Bytes b, std::u16string* out) {
    out->clear();
    const bool compressed = b.size() >= 2 && b[0] == format::kCompressedTextMarker[0] &&
                            b[1] == format::kCompressedTextMarker[1];
    if (!compressed) {
        if (b.size() % 2 != 0)
            return Status::Damaged("A text value has an odd byte length.");
        out->resize(b.size() / 2);
        char16_t* o = out->data();
        for (size_t i = 0; i + 1 < b.size(); i += 2)
            *o++ = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
        return Status::Ok();
    }
    // At most one character per byte: fill, then cut to what was decoded.
    out->resize(b.size());
    char16_t* o = out->data();
    const uint8_t* p = b.data() + 2;
    const uint8_t* const end = b.data() + b.size();
    bool oneByte = true;
    while (p < end) {
        if (*p == 0) {  // mode switch
            oneByte = !oneByte;
            ++p;
            continue;
        }
        if (oneByte) {
            // The run of one-byte characters up to the next switch, in a loop of its own.
            do {
                *o++ = static_cast<char16_t>(*p++);
            } while (p < end && *p != 0);
            continue;
        }
        if (end - p < 2) {
            out->clear();
            return Status::Damaged("A compressed text value is cut short.");
        }
        *o++ = static_cast<char16_t>(p[0] | (p[1] << 8));
        p += 2;
    }
    out->resize(static_cast<size_t>(o - out->data()));
    return Status::Ok();
}

Status DecodeCodePageText(uint16_t codePage, format::Bytes b, std::u16string* out) {
    out->clear();
    if (b.empty())
        return Status::Ok();
    // No code page makes more UTF-16 units than it has bytes: one call, into room for as many.
    out->resize(b.size());
    const int written = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(b.data()),
                                            static_cast<int>(b.size()),
                                            reinterpret_cast<WCHAR*>(out->data()),
                                            static_cast<int>(out->size()));
    if (written <= 0) {
        out->clear();
        return Status::Damaged("Text in code page " + std::to_string(codePage) +
                               " cannot be converted.");
    }
    out->resize(static_cast<size_t>(written));
    return Status::Ok();
}

}  // namespace qvx::jet
