/*
 * Opens a table file, checks its layout and turns the bytes of its records into typed values. Open
 * has ParseHeader fill in the dialect, lengths, code page and field list, and then opens a memo
 * file if a field needs one. Callers fetch raw records with ReadRecords and hand them to Decode
 * one field at a time; it tests the null bit, then goes by the type letter, with DecodeText and
 * DecodeMemo doing the work for text and memo references. The layout is fixed once opening
 * succeeds, and the mutex covers the later reads of the table and memo files. Decode relies on the
 * bounds ParseHeader has proved and does not check them again.
 */
#include "xbase/table_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "jet/text.h"
#include "qvxwin/codepage.h"
#include "backend/sibling_file.h"
#include "jet/format/bytes.h"
#include "xbase/format/format.h"
#include "xbase/memo_file.h"

namespace qvx::xbase {
namespace {

using dao::SiblingFile;

namespace fs = std::filesystem;


// Exact codes are matched first; for the rest only the level bits count, so a byte whose level
// bits equal kDbase7 is dBASE 7 whatever its other bits say. ParseHeader has already turned away
// unknown versions, so the default branch sees only bytes KnownVersion accepts.
Dialect DialectOf(uint8_t version) {
    switch (version) {
        case format::kVisualFoxPro:
        case format::kVisualFoxProAutoIncrement:
        case format::kVisualFoxProVarchar:
            return Dialect::kVisualFoxPro;
        case format::kFoxPro2Memo:
        case format::kFoxBaseMemo:
            return Dialect::kFoxPro;
        default:
            break;
    }
    return (version & format::kVersionLevelMask) == format::kDbase7 ? Dialect::kDbase7
                                                                    : Dialect::kDbase;
}

// A version added here also needs a look at DialectOf, where an unlisted code falls through to the
// level bits and ends up as one of the two dBASE dialects.
bool KnownVersion(uint8_t version) {
    switch (version) {
        case format::kFoxBase:
        case format::kDbase3:
        case format::kDbase7:
        case format::kVisualFoxPro:
        case format::kVisualFoxProAutoIncrement:
        case format::kVisualFoxProVarchar:
        case format::kDbase3Memo:
        case format::kDbase4Memo:
        case format::kDbase4SqlMemo:
        case format::kFoxPro2Memo:
        case format::kFoxBaseMemo:
        case 0x43:  // dBASE IV SQL table
        case 0x63:  // dBASE IV SQL system table
        case 0x8C:  // dBASE 7 with memo
        case 0x8E:  // dBASE IV SQL table with memo
            return true;
        default:
            return false;
    }
}

// Decides both whether Open looks for a memo file and which lengths ParseHeader accepts, so it has
// to agree with the cases that Decode sends to DecodeMemo. One letter depends on the dialect:
// kBinaryOrDouble is a number in Visual FoxPro and a memo reference elsewhere.
bool IsMemoType(char type, Dialect dialect) {
    switch (type) {
        case format::kMemo:
        case format::kGeneral:
        case format::kPicture:
        case format::kBlob:
            return true;
        case format::kBinaryOrDouble:
            return dialect != Dialect::kVisualFoxPro;
        default:
            return false;
    }
}

// The fixed sizes a type letter requires; 0 where the descriptor's length decides.
uint16_t RequiredLength(char type, Dialect dialect) {
    switch (type) {
        case format::kDate:
            return 8;
        case format::kLogical:
            return 1;
        case format::kInteger:
        case format::kAutoIncrement:
            return 4;
        case format::kCurrency:
        case format::kDateTime:
        case format::kDouble:
        case format::kTimestamp:
            return 8;
        case format::kBinaryOrDouble:
            // As a memo reference this type may be 4 or 10 bytes long, which ParseHeader checks
            // separately.
            return dialect == Dialect::kVisualFoxPro ? 8 : 0;
        default:
            return 0;
    }
}

Status Damaged(const std::string& path, const std::string& what) {
    return Status::Damaged("'" + path + "' is no dBASE or FoxPro table: " + what + ".");
}

// Strips spaces and zero bytes from both ends; bytes that are all padding give an empty view. The
// result points into the caller's buffer and is valid only as long as that is.
std::string_view Trimmed(const uint8_t* bytes, size_t length) {
    std::string_view text(reinterpret_cast<const char*>(bytes), length);
    // The count of 2 is needed: read as a C string, the set would end at its zero byte and hold
    // only the space.
    const size_t begin = text.find_first_not_of(" \0", 0, 2);
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \0", std::string_view::npos, 2);
    return text.substr(begin, end - begin + 1);
}

// Days from 1899-12-30 of a Gregorian date.
double OaDate(int year, int month, int day) {
    // The year is taken to start in March, which puts the leap day last: January and February
    // become months 10 and 11 of the year before. (153 * m + 2) / 5 is then the number of days
    // before month m: 0, 31, 61 and so on. For 2000-03-01, a is 0, y is 6800, m is 0, and julian
    // comes to 2451605.
    const int a = (14 - month) / 12;
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    const long julian = day + (153 * m + 2) / 5 + 365L * y + y / 4 - y / 100 + y / 400 - 32045;
    return static_cast<double>(julian - format::kJulianDayOfOaEpoch);
}

bool ValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be tested before it indexes kDays.
    if (year < 1 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2024-02-29 passes with a limit of 28 + 1; 2023-02-29 and 1900-02-29 do not.
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

// Maps the header's language mark to a Windows code page number. 0 means the mark is absent or not
// listed, and DecodeText then falls back to the OEM code page.
uint16_t format::CodePageOfMark(uint8_t mark) {
    switch (mark) {
        case 0x01: return 437;
        case 0x02: return 850;
        case 0x03: return 1252;
        case 0x64: return 852;
        case 0x65: return 866;
        case 0x6A: return 737;
        case 0x6B: return 857;
        case 0x78: return 950;
        case 0x79: return 949;
        case 0x7A: return 936;
        case 0x7B: return 932;
        case 0x7C: return 874;
        case 0x7D: return 1255;
        case 0x7E: return 1256;
        case 0xC8: return 1250;
        case 0xC9: return 1251;
        case 0xCA: return 1254;
        case 0xCB: return 1253;
        case 0xCC: return 1257;
        default: return 0;
    }
}

// Defined here because the header only declares MemoFile, and destroying a unique_ptr needs the
// complete type.
TableFile::~TableFile() = default;

// The caller's pointer is set only at the end, so it stays null on any failure. ParseHeader has to
// run before the memo step, which depends on the dialect, version and fields it finds.
Status TableFile::Open(jet::Env& env, const std::string& path, std::shared_ptr<TableFile>* out) {
    out->reset();
    std::shared_ptr<TableFile> file(new TableFile());
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &file->source_));
    QVX_RETURN_IF_ERROR(file->ParseHeader(path));
    const bool fox = file->dialect_ == Dialect::kFoxPro || file->dialect_ == Dialect::kVisualFoxPro;
    bool memoFields = false;
    for (const FieldDef& field : file->fields_) {
        // The fields decide whether a memo file is needed, not the version byte: a table without
        // memo fields opens even if its memo file is gone.
        memoFields = memoFields || IsMemoType(field.type, file->dialect_);
    }
    if (memoFields) {
        const std::string extension = fox ? ".fpt" : ".dbt";
        const std::string memoPath = SiblingFile(path, extension);
        if (memoPath.empty()) {
            return Status::Error(kErrFileNotFound,
                                 "Could not find the memo file '" +
                                     fs::path(path).replace_extension(extension).string() +
                                     "' of table '" + path + "'.");
        }
        // Only the dBASE III memo version selects kDbt3. Other dBASE versions get kDbt4, whose
        // reader still accepts blocks without a length header.
        const MemoFile::Kind kind = fox ? MemoFile::Kind::kFpt
                                    : file->version_ == format::kDbase3Memo ? MemoFile::Kind::kDbt3
                                                                            : MemoFile::Kind::kDbt4;
        QVX_RETURN_IF_ERROR(MemoFile::Open(env, memoPath, kind, &file->memo_));
    }
    *out = std::move(file);
    return Status::Ok();
}

Status TableFile::ParseHeader(const std::string& path) {
    const uint64_t size = source_->Size();
    // The smallest header is the fixed part plus one byte for the terminator.
    if (size < format::kHeaderSize + 1) {
        return Damaged(path, "it is shorter than a header");
    }
    uint8_t header[format::kHeaderSize];
    QVX_RETURN_IF_ERROR(source_->ReadAt(0, header));
    version_ = header[format::kVersionOffset];
    if (!KnownVersion(version_)) {
        return Damaged(path, "its version byte is unknown");
    }
    dialect_ = DialectOf(version_);
    recordCount_ = jet::format::U32(header + format::kRecordCountOffset);
    headerLength_ = jet::format::U16(header + format::kHeaderLengthOffset);
    recordLength_ = jet::format::U16(header + format::kRecordLengthOffset);
    structuralIndex_ = (header[format::kTableFlagsOffset] & format::kTableHasStructuralIndex) != 0;
    codePage_ = format::CodePageOfMark(header[format::kCodePageMarkOffset]);
    // Keeps the subtraction below at 1 or more, and the read of the descriptors inside the file.
    if (headerLength_ < format::kHeaderSize + 1 || headerLength_ > size) {
        return Damaged(path, "its header length lies outside the file");
    }
    // storedRecords divides by this length.
    if (recordLength_ < 1) {
        return Damaged(path, "its record length is 0");
    }
    std::vector<uint8_t> descriptors(headerLength_ - format::kHeaderSize);
    QVX_RETURN_IF_ERROR(source_->ReadAt(format::kHeaderSize, descriptors));

    uint32_t offset = 1;  // after the deletion flag
    int nullBits = 0;
    size_t at = 0;
    for (;; at += format::kFieldDescriptorSize) {
        // The terminator is tested first because it may be the last byte, with no room for a whole
        // descriptor after it. Bytes that follow it in the header are ignored.
        if (at < descriptors.size() && descriptors[at] == format::kHeaderTerminator) {
            break;
        }
        // at advances only past a complete descriptor, so it is at most the size and the
        // subtraction cannot wrap.
        if (descriptors.size() - at < format::kFieldDescriptorSize) {
            return Damaged(path, "its field descriptors are not terminated");
        }
        const uint8_t* d = descriptors.data() + at;
        FieldDef field;
        const auto* name = reinterpret_cast<const char*>(d + format::kFieldNameOffset);
        // A name that fills its whole space has no zero byte at the end, so the search for one
        // must be bounded.
        field.name.assign(name, strnlen(name, format::kFieldNameLength));
        field.type = static_cast<char>(d[format::kFieldTypeOffset]);
        field.length = d[format::kFieldLengthOffset];
        field.decimals = d[format::kFieldDecimalsOffset];
        // Other dialects keep flags at 0, so the later tests for system, nullable and binary
        // fields come out false for them.
        if (dialect_ == Dialect::kVisualFoxPro) {
            field.flags = d[format::kFieldFlagsOffset];
        }
        // FoxPro and Clipper keep a character field's length above 255 in the decimals byte.
        if (field.type == format::kCharacter && dialect_ != Dialect::kDbase7 &&
            field.decimals != 0 && dialect_ != Dialect::kDbase) {
            // A length of 300 is stored as 44 with 1 in the decimals byte: 44 | 1 << 8 is 300.
            field.length = static_cast<uint16_t>(field.length | field.decimals << 8);
            field.decimals = 0;
        }
        if (field.name.empty()) {
            return Damaged(path, "a field has no name");
        }
        // Tested after the two bytes are joined, since a 256-byte character field has 0 in its
        // length byte.
        if (field.length == 0) {
            return Damaged(path, "field '" + field.name + "' has length 0");
        }
        const uint16_t required = RequiredLength(field.type, dialect_);
        // Decode reads 4 or 8 bytes of such fields without looking at their length, so a wrong one
        // must stop here.
        if (required != 0 && field.length != required) {
            return Damaged(path, "field '" + field.name + "' has the wrong length for its type");
        }
        // DecodeMemo tells the two forms apart by this length: 4 bytes are a binary number, 10 are
        // digits.
        if (IsMemoType(field.type, dialect_) && field.length != 4 && field.length != 10) {
            return Damaged(path, "memo field '" + field.name + "' is neither 4 nor 10 bytes");
        }
        // Offsets are summed up from the lengths; the comparison with the record length after the
        // loop confirms them.
        field.offset = offset;
        offset += field.length;
        field.hidden = field.type == format::kNullFlags ||
                       (field.flags & format::kFieldSystem) != 0;
        if (dialect_ == Dialect::kVisualFoxPro && !field.hidden) {
            // Bits are handed out in field order, and within a field the length bit comes before
            // the null bit. If a nullable varchar comes first, it takes bits 0 and 1, and the next
            // nullable field takes bit 2. Changing this order would make IsNull and Decode read
            // the bits of other fields.
            if (field.type == format::kVarchar || field.type == format::kVarbinary) {
                field.varLengthBit = nullBits++;
            }
            if ((field.flags & format::kFieldNullable) != 0) {
                field.nullBit = nullBits++;
            }
        }
        fields_.push_back(std::move(field));
        if (fields_.size() > 2048) {
            return Damaged(path, "it declares more than 2048 fields");
        }
    }
    // Equality here proves that each field lies inside the record, which lets Decode index a
    // record without bounds checks.
    if (offset != recordLength_) {
        return Damaged(path, "its fields do not add up to its record length");
    }
    // Done after the loop because push_back may move the elements and leave an earlier pointer
    // dangling. For the same reason fields_ must not change once nullFlags_ is set.
    for (const FieldDef& field : fields_) {
        if (field.type == format::kNullFlags) {
            nullFlags_ = &field;
        }
    }
    // Nine bits need a flags field of at least 2 bytes. IsNull and Decode index the flag bytes
    // relying on this.
    if (nullBits > 0 && (nullFlags_ == nullptr || nullFlags_->length * 8 < nullBits)) {
        return Damaged(path, "its null flags have no room for its nullable fields");
    }
    return Status::Ok();
}

uint32_t TableFile::storedRecords() const {
    const uint64_t size = source_->Size();
    // The division drops a record that is cut short: with a 296-byte header, 100-byte records and
    // a file of 1150 bytes, 854 / 100 gives 8.
    const uint64_t stored = size > headerLength_ ? (size - headerLength_) / recordLength_ : 0;
    // The header's count caps the result, so bytes beyond the last counted record are left out and
    // the cast cannot lose digits.
    return static_cast<uint32_t>(std::min<uint64_t>(stored, recordCount_));
}

// The range is checked against the file's size, not against recordCount_; a caller who wants only
// counted records has to limit first and count itself.
Status TableFile::ReadRecords(uint32_t first, uint32_t count, uint8_t* out) {
    // Computed in 64 bits, since record number times record length can exceed 32.
    const uint64_t start = headerLength_ + static_cast<uint64_t>(first) * recordLength_;
    const uint64_t length = static_cast<uint64_t>(count) * recordLength_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Two comparisons instead of start + length, a sum that is not needed once start is known to
    // be inside the file.
    if (start > source_->Size() || length > source_->Size() - start) {
        return Status::Damaged("The table file ends before its record " +
                               std::to_string(first + 1) + " of " +
                               std::to_string(recordCount_) + ".");
    }
    return source_->ReadAt(start, std::span<uint8_t>(out, static_cast<size_t>(length)));
}

bool TableFile::IsNull(const FieldDef& field, const uint8_t* record) const {
    if (field.nullBit < 0 || nullFlags_ == nullptr) {
        return false;
    }
    // Bit 10 is found in byte 1 of the flags field, as bit 2 counted from the lowest.
    const uint8_t byte = record[nullFlags_->offset + static_cast<uint32_t>(field.nullBit / 8)];
    return (byte >> (field.nullBit % 8) & 1) != 0;
}

Status TableFile::DecodeText(const uint8_t* bytes, size_t length, Value* out) const {
    std::u16string& text = out->emplace<std::u16string>();
    // A code page of 0 is what CodePageOfMark gives for an unlisted mark; the system's OEM code
    // page stands in for it.
    const uint16_t codePage = codePage_ != 0 ? codePage_ : static_cast<uint16_t>(CP_OEMCP);
    return jet::DecodeCodePageText(codePage, jet::format::Bytes(bytes, length), &text);
}

// Follows a memo reference to its bytes. A blank reference or block 0 gives null; a reference that
// cannot be read as a number is an error. It takes the mutex itself, so it must not be called with
// the mutex held.
Status TableFile::DecodeMemo(const FieldDef& field, const uint8_t* bytes, Value* out) {
    uint32_t block = 0;
    if (field.length == 4) {
        block = jet::format::U32(bytes);
    } else {
        // Digits may be padded on either side: eight spaces and "12" give block 12.
        const std::string_view digits = Trimmed(bytes, field.length);
        if (digits.empty()) {
            *out = std::monostate();
            return Status::Ok();
        }
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), block);
        // Both tests are needed: the error code catches a number too large for 32 bits, such as
        // 9999999999, and the end pointer catches trailing characters, as in "12x".
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return Status::Damaged("Memo field '" + field.name + "' holds no block number.");
        }
    }
    // Block 0 is the memo file's header, so it can serve as the mark for "no memo".
    if (block == 0) {
        *out = std::monostate();
        return Status::Ok();
    }
    if (!memo_) {
        return Status::Damaged("Memo field '" + field.name + "' has no memo file.");
    }
    std::vector<uint8_t> data;
    {
        // The lock ends with the read; decoding the text works on the local copy and does not hold
        // up other readers.
        std::lock_guard<std::mutex> lock(mutex_);
        QVX_RETURN_IF_ERROR(memo_->Read(block, &data));
    }
    // Only a plain memo without the binary flag is text; general, picture and blob contents are
    // passed on as bytes.
    const bool binary = field.type != format::kMemo || (field.flags & format::kFieldBinary) != 0;
    if (binary) {
        out->emplace<Binary>().bytes = std::move(data);
        return Status::Ok();
    }
    return DecodeText(data.data(), data.size(), out);
}

// Expects a field from this table's fields() and a full record of recordLength() bytes, as
// ReadRecords delivers it. Bad contents come back as an error for this one field, and other fields
// of the record can still be decoded.
Status TableFile::Decode(const FieldDef& field, const uint8_t* record, Value* out) {
    const uint8_t* bytes = record + field.offset;
    // Must come before the type is looked at: the bytes of a null field need not form a valid
    // value.
    if (IsNull(field, record)) {
        *out = std::monostate();
        return Status::Ok();
    }
    auto damaged = [&](const char* what) {
        return Status::Damaged("Field '" + field.name + "' holds " + what + ".");
    };
    switch (field.type) {
        case format::kCharacter: {
            // Binary fields keep their full length, since a trailing space or zero byte may be
            // data.
            if ((field.flags & format::kFieldBinary) != 0) {
                out->emplace<Binary>().bytes.assign(bytes, bytes + field.length);
                return Status::Ok();
            }
            // Blank fields are null, as the engine reads them; trailing padding is no text.
            size_t length = field.length;
            while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == 0)) {
                --length;
            }
            if (length == 0) {
                *out = std::monostate();
                return Status::Ok();
            }
            return DecodeText(bytes, length, out);
        }
        case format::kVarchar:
        case format::kVarbinary: {
            // With the length bit clear, the value fills the whole field.
            size_t length = field.length;
            if (field.varLengthBit >= 0 && nullFlags_ != nullptr) {
                const uint8_t flag =
                    record[nullFlags_->offset + static_cast<uint32_t>(field.varLengthBit / 8)];
                if ((flag >> (field.varLengthBit % 8) & 1) != 0) {
                    // In a 10-byte field whose last byte is 3, the value is the first 3 bytes.
                    // That last byte is taken by the length, so 9 is the most it can state. A
                    // length of 0 gives an empty value, not null as for a blank character field.
                    length = bytes[field.length - 1];
                    if (length >= field.length) {
                        return damaged("a length longer than the field");
                    }
                }
            }
            if (field.type == format::kVarbinary || (field.flags & format::kFieldBinary) != 0) {
                out->emplace<Binary>().bytes.assign(bytes, bytes + length);
                return Status::Ok();
            }
            return DecodeText(bytes, length, out);
        }
        case format::kNumeric:
        case format::kFloat: {
            std::string_view text = Trimmed(bytes, field.length);
            // dBASE fills a field with asterisks when a number does not fit in it; there is no
            // value left to read, so it counts as null.
            if (text.empty() || text.find_first_not_of('*') == std::string_view::npos) {
                *out = std::monostate();
                return Status::Ok();
            }
            char buffer[256];
            // A numeric field's length comes from a single byte, at most 255, so the buffer holds
            // all of it.
            const size_t n = std::min(text.size(), sizeof buffer);
            std::memcpy(buffer, text.data(), n);
            // from_chars accepts only a point as the decimal separator, whatever the locale. The
            // copy exists so that the record's own bytes stay unchanged.
            std::replace(buffer, buffer + n, ',', '.');
            // from_chars takes a leading minus but no plus.
            const char* begin = buffer + (n > 0 && buffer[0] == '+' ? 1 : 0);
            double value = 0;
            const auto [end, error] = std::from_chars(begin, buffer + n, value);
            // The whole text has to be used up, so "12 3" is an error and not 12.
            if (error != std::errc() || end != buffer + n) {
                return damaged("no number");
            }
            *out = value;
            return Status::Ok();
        }
        case format::kDate: {
            const std::string_view text = Trimmed(bytes, 8);
            if (text.empty() || text == "00000000") {
                *out = std::monostate();
                return Status::Ok();
            }
            int parts[3] = {0, 0, 0};
            const int widths[3] = {4, 2, 2};
            // Parsing starts at the field's first byte, not at the trimmed text, so the parts sit
            // at fixed places: "20240229" gives 2024, 2 and 29.
            const auto* p = reinterpret_cast<const char*>(bytes);
            for (int i = 0; i < 3; ++i) {
                const auto [end, error] = std::from_chars(p, p + widths[i], parts[i]);
                // Each part must fill its width; a blank inside the date is an error. A minus sign
                // would get through here, but ValidDate then refuses the negative or zero part.
                if (error != std::errc() || end != p + widths[i]) {
                    return damaged("no date");
                }
                p += widths[i];
            }
            if (!ValidDate(parts[0], parts[1], parts[2])) {
                return damaged("no date");
            }
            *out = Date{OaDate(parts[0], parts[1], parts[2])};
            return Status::Ok();
        }
        case format::kDateTime:
        case format::kTimestamp: {
            const int32_t day = static_cast<int32_t>(jet::format::U32(bytes));
            const uint32_t milliseconds = jet::format::U32(bytes + 4);
            // The test for blanks must come before the range check: four spaces read as 538976288
            // milliseconds, and an empty field would be reported as damaged.
            if ((day == 0 && milliseconds == 0) ||
                Trimmed(bytes, 8).empty()) {
                *out = std::monostate();
                return Status::Ok();
            }
            // A day has 86400000 milliseconds, so the fraction added below stays under 1; 43200000
            // adds 0.5.
            if (milliseconds >= 86400000u) {
                return damaged("a time past the end of its day");
            }
            // In 64 bits: a damaged day number near the end of the range would overflow.
            *out = Date{static_cast<double>(int64_t{day} - format::kJulianDayOfOaEpoch) +
                        milliseconds / 86400000.0};
            return Status::Ok();
        }
        case format::kLogical:
            switch (bytes[0]) {
                case 'T': case 't': case 'Y': case 'y':
                    *out = true;
                    return Status::Ok();
                case 'F': case 'f': case 'N': case 'n':
                    *out = false;
                    return Status::Ok();
                default:
                    *out = std::monostate();  // '?' or blank: not yet set
                    return Status::Ok();
            }
        case format::kInteger:
        case format::kAutoIncrement:
            // dBASE 7 stores the high byte first with the sign bit flipped: 80 00 00 05 is 5, and
            // 7F FF FF FF is -1.
            if (dialect_ == Dialect::kDbase7) {
                const uint32_t raw = static_cast<uint32_t>(bytes[0]) << 24 |
                                     static_cast<uint32_t>(bytes[1]) << 16 |
                                     static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
                *out = static_cast<int32_t>(raw ^ 0x80000000u);
                return Status::Ok();
            }
            *out = static_cast<int32_t>(jet::format::U32(bytes));
            return Status::Ok();
        case format::kCurrency:
            *out = Currency{static_cast<int64_t>(jet::format::U64(bytes))};
            return Status::Ok();
        case format::kDouble:
        case format::kBinaryOrDouble:
            // The same letter that IsMemoType treats as a memo outside Visual FoxPro; the two
            // tests must stay in step.
            if (field.type == format::kBinaryOrDouble && dialect_ != Dialect::kVisualFoxPro) {
                return DecodeMemo(field, bytes, out);
            }
            if (field.type == format::kDouble) {
                // dBASE 7: big-endian, the sign bit flipped for positives, all bits for negatives.
                uint64_t raw = 0;
                for (int i = 0; i < 8; ++i) {
                    raw = raw << 8 | bytes[i];
                }
                // 1.0 is stored as BF F0 and zeros: the top bit is set, so flipping it restores 3F
                // F0. -1.0 is stored as 40 0F and then FF bytes: the top bit is clear, so
                // inverting all bits restores BF F0.
                raw = (raw & 0x8000000000000000ull) != 0 ? raw ^ 0x8000000000000000ull : ~raw;
                double value = 0;
                // memcpy carries the bit pattern over unchanged; a cast would convert the
                // integer's value instead.
                std::memcpy(&value, &raw, sizeof value);
                *out = value;
                return Status::Ok();
            } else {
                // Here the bits already are the double's own, so no sign handling is needed.
                const uint64_t raw = jet::format::U64(bytes);
                double value = 0;
                std::memcpy(&value, &raw, sizeof value);
                *out = value;
                return Status::Ok();
            }
        case format::kMemo:
        case format::kGeneral:
        case format::kPicture:
        case format::kBlob:
            return DecodeMemo(field, bytes, out);
        // The null flags field has no case of its own and comes out here as raw bytes if a caller
        // decodes it.
        default:
            // A type this reader does not know keeps its stored bytes.
            out->emplace<Binary>().bytes.assign(bytes, bytes + field.length);
            return Status::Ok();
    }
}

}  // namespace qvx::xbase
