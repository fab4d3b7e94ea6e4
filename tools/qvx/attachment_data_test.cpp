// Attachments' stored data decoded, stored and deflated, and data that lies about itself; and
// the names attached files get in the --blobs folder.
#include "attachment_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "blob_folder.h"

#if QVX_HAVE_ZLIB
#include <zlib.h>
#endif

namespace qvx::host {
namespace {

std::string Le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// The content Access wraps: its header (length, a flag, the extension "txt" in UTF-16 with its
// end) and the file.
std::string Content(const std::string& file) {
    const std::string extension("t\0x\0t\0\0\0", 8);
    const std::string header = Le32(1) + Le32(4) + extension;
    return Le32(static_cast<uint32_t>(header.size() + 4)) + header + file;
}

std::string Stored(const std::string& content, uint32_t kind = 0) {
    return Le32(kind) + Le32(static_cast<uint32_t>(content.size())) + content;
}

TEST(AttachmentDataTest, StoredDataAndItsDamage) {
    const std::string file = "hello, attachment";
    struct Case {
        const char* what;
        std::string stored;
        bool ok;
    } cases[] = {
        {"stored", Stored(Content(file)), true},
        {"an empty file", Stored(Content("")), true},
        {"shorter than the wrapper", std::string("\0\0\0", 3), false},
        {"an unknown kind", Stored(Content(file), 7), false},
        {"shorter than its length", Stored(Content(file)).substr(0, 20), false},
        {"a header longer than the content", Le32(0) + Le32(8) + Le32(64) + Le32(0), false},
        {"a header length below its own", Le32(0) + Le32(8) + Le32(2) + Le32(0), false},
        {"a length no file has", Le32(0) + Le32(0xFFFFFFF0u) + Content(file), false},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        std::string error;
        EXPECT_EQ(DecodeAttachmentData(c.stored, &out, &error), c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(out, c.what == std::string("stored") ? file : "") << c.what;
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

#if QVX_HAVE_ZLIB
std::string Deflated(const std::string& content) {
    uLongf size = compressBound(static_cast<uLong>(content.size()));
    std::string out(size, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(content.data()),
                       static_cast<uLong>(content.size())),
              Z_OK);
    out.resize(size);
    return out;
}

TEST(AttachmentDataTest, DeflatedDataAndItsDamage) {
    std::string file;
    for (int i = 0; i < 5000; ++i) file += "line " + std::to_string(i) + "\n";
    const std::string content = Content(file);
    const std::string deflated = Deflated(content);
    const auto wrap = [](uint32_t length, const std::string& data) {
        return Le32(1) + Le32(length) + data;
    };
    const uint32_t length = static_cast<uint32_t>(content.size());
    struct Case {
        const char* what;
        std::string stored;
        bool ok;
    } cases[] = {
        {"deflated", wrap(length, deflated), true},
        {"cut short", wrap(length, deflated.substr(0, deflated.size() / 2)), false},
        {"longer than it says", wrap(length - 10, deflated), false},
        {"shorter than it says", wrap(length + 10, deflated), false},
        {"not deflated at all", wrap(length, content), false},
    };
    for (const Case& c : cases) {
        std::string out;
        std::string error;
        EXPECT_EQ(DecodeAttachmentData(c.stored, &out, &error), c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(out, file);
        }
    }
}
#endif

TEST(AttachmentDataTest, AttachedFileNamesStayInTheFolder) {
    struct Case {
        std::string name;
        std::string safe;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..\\..\\boot.ini", ".._.._boot.ini"},
        {"C:evil.exe", "C_evil.exe"},
        {"a\nb\tc\x7f", "a_b_c_"},
        {"what?*<>|\".txt", "what______.txt"},
        {"trailing. ", "trailing__"},
        {"", "file"},
        {"..", "__"},
        {"Ελληνικά.txt", "Ελληνικά.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeFileName(c.name), c.safe) << c.name;
    }
    // Cut to 200 bytes, never inside a character.
    std::string longName;
    for (int i = 0; i < 150; ++i) longName += "é";
    const std::string cut = SafeFileName(longName);
    EXPECT_EQ(cut.size(), 200u);
    EXPECT_EQ(cut, longName.substr(0, 200));
    std::string odd = "a" + longName;  // the 200th byte falls inside a character
    EXPECT_EQ(SafeFileName(odd), odd.substr(0, 199));
}

}  // namespace
}  // namespace qvx::host
