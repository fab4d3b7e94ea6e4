#include "jet/text.h"

#include "qvxwin/codepage.h"

namespace qvx::jet {

Status DecodeUnicodeText(format::Bytes b, std::u16string* out) {
    // Every character is written below: resizing without a clear first zero-fills only what
    // the string grows by, which for a value kept from row to row is mostly nothing.
    const bool compressed = b.size() >= 2 && b[0] == format::kCompressedTextMarker[0] &&
                            b[1] == format::kCompressedTextMarker[1];
    if (!compressed) {
        if (b.size() % 2 != 0) {
            out->clear();
            return Status::Damaged("A text value has an odd byte length.");
        }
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

uint16_t Jet3TextCodePage(uint16_t headerCodePage, uint16_t sortOrder) {
    if (headerCodePage != 0)
        return headerCodePage;
    // Sort orders by locale identifier, with the ANSI code page of their language.
    struct SortOrderCodePage {
        uint16_t lcid;
        uint16_t codePage;
    };
    static constexpr SortOrderCodePage kSortOrders[] = {
        {1025, 1256},  // Arabic
        {1026, 1251},  // Bulgarian
        {1028, 950},   // Chinese (traditional)
        {1029, 1250},  // Czech
        {1032, 1253},  // Greek
        {1037, 1255},  // Hebrew
        {1038, 1250},  // Hungarian
        {1041, 932},   // Japanese
        {1042, 949},   // Korean
        {1045, 1250},  // Polish
        {1048, 1250},  // Romanian
        {1049, 1251},  // Russian (the Cyrillic sort order)
        {1050, 1250},  // Croatian
        {1051, 1250},  // Slovak
        {1052, 1250},  // Albanian
        {1054, 874},   // Thai
        {1055, 1254},  // Turkish
        {1058, 1251},  // Ukrainian
        {1059, 1251},  // Belarusian
        {1060, 1250},  // Slovenian
        {1061, 1257},  // Estonian
        {1062, 1257},  // Latvian
        {1063, 1257},  // Lithuanian
        {1066, 1258},  // Vietnamese
        {1071, 1251},  // Macedonian
        {2052, 936},   // Chinese (simplified)
    };
    for (const SortOrderCodePage& s : kSortOrders)
        if (s.lcid == sortOrder)
            return s.codePage;
    return 0;
}

}  // namespace qvx::jet
