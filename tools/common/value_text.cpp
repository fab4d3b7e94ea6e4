/*
 * Turns raw engine values into text: a DECIMAL into exact digits, bytes into hexadecimal or a
 * braced GUID, a SAFEARRAY into a byte string and an extended date into ISO form. The Append
 * functions add to the caller's string, ArrayBytes replaces its contents, and the others return a
 * new string. Nothing is kept between calls.
 */
#include "tools/value_text.h"

namespace qvx::tools {

void AppendDecimalText(std::string* out, const DECIMAL& value) {
    uint32_t words[3] = {value.Hi32, value.Mid32, value.Lo32};
    std::string digits;
    // Each pass divides the 96-bit magnitude by 10, high word first. The remainder carried into
    // the next word stays below 10, so each quotient fits 32 bits. Zero leaves no digits here and
    // gets its 0 from the padding below.
    while (words[0] != 0 || words[1] != 0 || words[2] != 0) {
        uint64_t remainder = 0;
        for (uint32_t& word : words) {
            const uint64_t current = (remainder << 32) | word;
            word = static_cast<uint32_t>(current / 10);
            remainder = current % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + remainder));
    }
    const size_t scale = value.scale;
    if (digits.size() <= scale) {
        // Pads until one digit stands before the point: 5 at scale 3 becomes 0005 and prints as
        // 0.005.
        digits.insert(0, scale + 1 - digits.size(), '0');
    }
    if ((value.sign & DECIMAL_NEG) != 0) {
        out->push_back('-');
    }
    out->append(digits, 0, digits.size() - scale);
    if (scale > 0) {
        out->push_back('.');
        out->append(digits, digits.size() - scale, std::string::npos);
    }
}

void AppendHex(std::string* out, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        out->push_back(kHex[byte >> 4]);
        out->push_back(kHex[byte & 0xF]);
    }
}

bool ArrayBytes(SAFEARRAY* array, std::string* out) {
    LONG lower = 0;
    LONG upper = -1;
    if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper))) {
        return false;
    }
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data))) {
        return false;
    }
    // Both bounds are inclusive, so 0 to 3 gives 4 bytes; an upper bound below the lower one means
    // an empty array.
    out->assign(static_cast<const char*>(data),
                upper < lower ? 0 : static_cast<size_t>(upper - lower) + 1);
    SafeArrayUnaccessData(array);
    return true;
}

std::string GuidText(std::string_view bytes) {
    std::string text;
    if (bytes.size() != 16) {
        AppendHex(&text, bytes);
        return text;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Data1, Data2 and Data3 are little-endian in memory; Data4 is bytes in order.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    text.push_back('{');
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        const auto byte = static_cast<uint8_t>(bytes[static_cast<size_t>(kOrder[i])]);
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xF]);
    }
    text.push_back('}');
    return text;
}

std::string IsoFromExtendedDateTime(std::string_view text) {
    std::string iso(text);
    if (const size_t space = iso.find(' '); space != std::string::npos) {
        iso[space] = 'T';
    }
    return iso;
}

}  // namespace qvx::tools
