#include "paradox/table_file.h"

#include <charconv>
#include <cstring>
#include <filesystem>

#include "backend/sibling_file.h"
#include "base/wipe.h"
#include "jet/format/bytes.h"
#include "jet/text.h"
#include "paradox/cipher.h"
#include "paradox/format/format.h"
#include "qvxwin/codepage.h"

namespace qvx::paradox {
namespace {

Status Damaged(const std::string& path, const std::string& what) {
    return Status::Damaged("'" + path + "' is no Paradox table: " + what + ".");
}

bool AllZero(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

uint64_t BigEndian(const uint8_t* bytes, size_t length) {
    uint64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// An integer of `length` bytes, its sign bit flipped back.
int64_t SignedValue(const uint8_t* bytes, size_t length) {
    const uint64_t sign = uint64_t{1} << (8 * length - 1);
    const uint64_t raw = BigEndian(bytes, length) ^ sign;
    return (raw & sign) != 0 ? static_cast<int64_t>(raw | ~((sign << 1) - 1)) : static_cast<int64_t>(raw);
}

double DoubleValue(const uint8_t* bytes) {
    uint64_t raw = BigEndian(bytes, 8);
    raw = (raw & 0x8000000000000000ull) != 0 ? raw ^ 0x8000000000000000ull : ~raw;
    double value = 0;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The size a fixed type must have; 0 where the description decides.
uint8_t RequiredSize(uint8_t type) {
    switch (type) {
        case format::kDate:
        case format::kLong:
        case format::kTime:
        case format::kAutoIncrement:
            return 4;
        case format::kShort:
            return 2;
        case format::kCurrency:
        case format::kNumber:
        case format::kTimestamp:
            return 8;
        case format::kLogical:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

Status TableFile::Open(jet::Env& env, const std::string& path, const std::u16string* password,
                       std::shared_ptr<TableFile>* out) {
    out->reset();
    std::shared_ptr<TableFile> file(new TableFile());
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &file->source_));
    QVX_RETURN_IF_ERROR(file->ParseHeader(path, false, nullptr));
    QVX_RETURN_IF_ERROR(file->CheckPassword(password));
    file->blobPath_ = dao::SiblingFile(path, ".mb");
    if (!file->blobPath_.empty()) {
        QVX_RETURN_IF_ERROR(env.OpenFile(file->blobPath_, &file->blob_));
    } else {
        file->blobPath_ = std::filesystem::path(path).replace_extension(".MB").string();
    }
    *out = std::move(file);
    return Status::Ok();
}

Status TableFile::CheckPassword(const std::u16string* password) const {
    if (key_ == 0) {
        return Status::Ok();
    }
    // The key was made from the password's bytes in the table's code page.
    std::string bytes;
    if (password != nullptr && !password->empty()) {
        const UINT codePage = codePage_ != 0 ? codePage_ : static_cast<UINT>(CP_OEMCP);
        const auto* wide = reinterpret_cast<const WCHAR*>(password->data());
        const int length = WideCharToMultiByte(
            codePage, 0, wide, static_cast<int>(password->size()), nullptr, 0, nullptr, nullptr);
        if (length > 0) {
            bytes.resize(static_cast<size_t>(length));
            WideCharToMultiByte(codePage, 0, wide, static_cast<int>(password->size()), bytes.data(),
                                length, nullptr, nullptr);
        }
    }
    const bool matches = !bytes.empty() && PasswordKey(bytes) == key_;
    WipeString(bytes);
    if (!matches) {
        return Status::Error(kErrPasswordInvalid, "Not a valid password.");
    }
    return Status::Ok();
}

Status TableFile::ReadCompositeIndex(jet::Env& env, const std::string& path, size_t tableFields,
                                     size_t tablePrimaryKeyFields, CompositeIndex* out) {
    *out = CompositeIndex();
    TableFile file;
    QVX_RETURN_IF_ERROR(env.OpenFile(path, &file.source_));
    std::vector<uint8_t> rest;
    QVX_RETURN_IF_ERROR(file.ParseHeader(path, true, &rest));
    // The record: the index's fields, the table's key fields, then a hint; after the names,
    // a 2-byte table field number (1-based) for each record field, a sort order's name and
    // the index's name, each ended by NUL.
    const size_t count = file.fields_.size();
    if (file.primaryKeyFields_ <= tablePrimaryKeyFields ||
        file.primaryKeyFields_ - tablePrimaryKeyFields > count - 1) {
        return Damaged(path, "its key fields are not an index's of its table");
    }
    const size_t indexFields = file.primaryKeyFields_ - tablePrimaryKeyFields;
    if (!jet::format::InRange(rest.size(), 0, count * 2)) {
        return Damaged(path, "its field numbers run past its header");
    }
    for (size_t i = 0; i < indexFields; ++i) {
        const uint16_t number = jet::format::U16(rest.data() + 2 * i);
        if (number == 0 || number > tableFields) {
            return Damaged(path, "it names a field its table does not have");
        }
        out->fields.push_back(number - 1u);
    }
    size_t at = count * 2;
    std::string texts[2];  // the sort order, then the index's name
    for (std::string& text : texts) {
        const auto* start = reinterpret_cast<const char*>(rest.data() + at);
        const size_t length = at < rest.size() ? strnlen(start, rest.size() - at) : 0;
        if (at + length >= rest.size()) {
            return Damaged(path, "its index name is not ended within its header");
        }
        text.assign(start, length);
        at += length + 1;
    }
    out->name = std::move(texts[1]);
    return Status::Ok();
}

Status TableFile::ParseHeader(const std::string& path, bool index, std::vector<uint8_t>* rest) {
    const uint64_t size = source_->Size();
    if (size < format::kFieldsOffsetVersion3) {
        return Damaged(path, "it is shorter than a header");
    }
    std::vector<uint8_t> fixed(static_cast<size_t>(std::min<uint64_t>(size, 0x800)));
    QVX_RETURN_IF_ERROR(source_->ReadAt(0, fixed));
    const uint8_t* h = fixed.data();
    recordSize_ = jet::format::U16(h + format::kRecordSizeOffset);
    headerSize_ = jet::format::U16(h + format::kHeaderSizeOffset);
    const uint8_t fileType = h[format::kFileTypeOffset];
    const uint8_t maxTableSize = h[format::kMaxTableSizeOffset];
    recordCount_ = jet::format::U32(h + format::kRecordCountOffset);
    firstBlock_ = jet::format::U16(h + format::kFirstBlockOffset);
    const uint16_t fieldCount = jet::format::U16(h + format::kFieldCountOffset);
    primaryKeyFields_ = jet::format::U16(h + format::kPrimaryKeyFieldsOffset);
    const uint8_t version = h[format::kFileVersionOffset];
    const bool typeFits =
        index
            ? fileType == format::kCompositeIndex || fileType == format::kIncrementalCompositeIndex
            : fileType == format::kIndexedTable || fileType == format::kNonIndexedTable;
    if (!typeFits) {
        return Damaged(
            path, index ? "its file type is no composite index's" : "its file type is no table's");
    }
    if (maxTableSize < 1 || maxTableSize > 32) {
        return Damaged(path, "its block size is out of range");
    }
    blockSize_ = uint32_t{maxTableSize} * 1024;
    if (version < 3 || version > 12 || fieldCount == 0 || fieldCount > 255 ||
        headerSize_ > size || recordSize_ == 0 || recordSize_ > blockSize_ - format::kBlockHeaderSize) {
        return Damaged(path, "its header does not hold together");
    }
    const bool extended = version >= format::kFirstExtendedVersion;
    // A later version's header is longer: its key and code page lie past the shortest one.
    if (extended && fixed.size() < format::kFieldsOffset) {
        return Damaged(path, "it is shorter than a header");
    }
    const uint32_t key = extended ? jet::format::U32(h + format::kEncryptionOffset)
                                  : jet::format::U32(h + format::kEncryptionOffsetVersion3);
    key_ = extended || key != format::kNoEncryptionVersion3 ? key : 0;
    if (extended) {
        codePage_ = jet::format::U16(h + format::kCodePageOffset);
    }
    std::vector<uint8_t> header(headerSize_);
    QVX_RETURN_IF_ERROR(source_->ReadAt(0, header));
    size_t at = extended ? format::kFieldsOffset : format::kFieldsOffsetVersion3;
    if (!jet::format::InRange(header.size(), at, size_t{fieldCount} * 2)) {
        return Damaged(path, "its field descriptions run past its header");
    }
    uint32_t offset = 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        FieldDef field;
        field.type = header[at + 2 * i];
        field.size = header[at + 2 * i + 1];
        if (field.type == format::kBcd) {
            if (field.size > format::kBcdDigits) {
                return Damaged(path, "a BCD field has more decimals than digits");
            }
            field.decimals = field.size;
            field.size = format::kBcdStoredSize;
        }
        const uint8_t required = RequiredSize(field.type);
        if (field.size == 0 || (required != 0 && field.size != required)) {
            return Damaged(path, "a field has the wrong size for its type");
        }
        field.offset = offset;
        offset += field.size;
        fields_.push_back(field);
    }
    if (offset != recordSize_) {
        return Damaged(path, "its fields do not add up to its record size");
    }
    // The name pointers, the table name's room, then the field names.
    at += size_t{fieldCount} * 2 + 4 + size_t{fieldCount} * 4 +
          (extended ? format::kTableNameLength : format::kTableNameLengthVersion3);
    for (FieldDef& field : fields_) {
        if (at >= header.size()) {
            return Damaged(path, "its field names run past its header");
        }
        const auto* name = reinterpret_cast<const char*>(header.data() + at);
        const size_t length = strnlen(name, header.size() - at);
        if (at + length >= header.size() || length == 0) {
            return Damaged(path, "a field name is not ended within its header");
        }
        field.name.assign(name, length);
        at += length + 1;
    }
    if (rest != nullptr) {
        rest->assign(header.begin() + static_cast<std::ptrdiff_t>(at), header.end());
    }
    return Status::Ok();
}

Status TableFile::ReadBlock(uint16_t block, std::vector<uint8_t>* records, uint16_t* next) {
    records->clear();
    *next = 0;
    const uint64_t start = headerSize_ + (static_cast<uint64_t>(block) - 1) * blockSize_;
    auto outside = [&] {
        return Status::Damaged("A Paradox table's block " + std::to_string(block) +
                               " lies outside its file.");
    };
    std::lock_guard<std::mutex> lock(mutex_);
    if (block == 0 || start + format::kBlockHeaderSize > source_->Size()) {
        return outside();
    }
    // An encrypted block is unscrambled whole; a plain one is read as far as its records go.
    std::vector<uint8_t> whole;
    uint8_t plainHeader[format::kBlockHeaderSize];
    const uint8_t* header = plainHeader;
    if (key_ != 0) {
        if (start + blockSize_ > source_->Size()) {
            return outside();
        }
        whole.resize(blockSize_);
        QVX_RETURN_IF_ERROR(source_->ReadAt(start, whole));
        DecryptTableBlock(key_, block, whole.data(), whole.size());
        header = whole.data();
    } else {
        QVX_RETURN_IF_ERROR(source_->ReadAt(start, plainHeader));
    }
    *next = jet::format::U16(header + format::kBlockNextOffset);
    const auto last = static_cast<int16_t>(jet::format::U16(header + format::kBlockLastRecordOffset));
    if (last < 0) {
        return Status::Ok();
    }
    const uint64_t bytes = static_cast<uint64_t>(last) + recordSize_;
    if (bytes % recordSize_ != 0 || format::kBlockHeaderSize + bytes > blockSize_ ||
        start + format::kBlockHeaderSize + bytes > source_->Size()) {
        return Status::Damaged("A Paradox table's block " + std::to_string(block) +
                               " holds records past its end.");
    }
    if (key_ != 0) {
        records->assign(
            whole.begin() + format::kBlockHeaderSize,
            whole.begin() + static_cast<std::ptrdiff_t>(format::kBlockHeaderSize + bytes));
        return Status::Ok();
    }
    records->resize(static_cast<size_t>(bytes));
    return source_->ReadAt(start + format::kBlockHeaderSize, *records);
}

Status TableFile::DecodeText(const uint8_t* bytes, size_t length, Value* out) const {
    const uint16_t codePage = codePage_ != 0 ? codePage_ : static_cast<uint16_t>(CP_OEMCP);
    std::u16string& text = out->emplace<std::u16string>();
    return jet::DecodeCodePageText(codePage, jet::format::Bytes(bytes, length), &text);
}

Status TableFile::ReadBlob(uint32_t offset, uint32_t length, std::vector<uint8_t>* out) {
    auto damaged = [&](const char* what) {
        return Status::Damaged("The blob file '" + blobPath_ + "' is damaged: " + what + ".");
    };
    if (!blob_) {
        return Status::Error(kErrFileNotFound, "Could not find file '" + blobPath_ + "'.");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t size = blob_->Size();
    const uint64_t block = offset & ~format::kLeaderSlotMask;
    const uint32_t slot = offset & format::kLeaderSlotMask;
    if (block == 0 || block + format::kMbSlotTableOffset > size) {
        return damaged("a value's block lies outside it");
    }
    uint8_t header[format::kMbSlotTableOffset];
    QVX_RETURN_IF_ERROR(ReadBlobBytes(block, header));
    uint64_t start = 0;
    if (slot == format::kLeaderSingleBlock) {
        if (header[0] != format::kMbSingleBlob ||
            jet::format::U32(header + format::kMbSingleLengthOffset) != length) {
            return damaged("a value's block is not the value the record names");
        }
        start = block + format::kMbSingleHeaderSize;
    } else {
        if (header[0] != format::kMbSuballocated || slot >= format::kMbSlots) {
            return damaged("a value's slot is not in a block of slots");
        }
        uint8_t entry[format::kMbSlotSize];
        QVX_RETURN_IF_ERROR(
            ReadBlobBytes(block + format::kMbSlotTableOffset + slot * format::kMbSlotSize, entry));
        const uint64_t stored =
            entry[1] == 0 ? 0 : (uint64_t{entry[1]} - 1) * format::kMbUnit + entry[4];
        if (stored != length || entry[0] == 0) {
            return damaged("a value's slot is not the value the record names");
        }
        start = block + uint64_t{entry[0]} * format::kMbUnit;
        if (start + length > block + format::kMbBlockSize) {
            return damaged("a value runs past its block of slots");
        }
    }
    if (start > size || length > size - start) {
        return damaged("a value runs past its end");
    }
    out->resize(length);
    return ReadBlobBytes(start, *out);
}

Status TableFile::ReadBlobBytes(uint64_t offset, std::span<uint8_t> out) {
    if (key_ == 0) {
        return blob_->ReadAt(offset, out);
    }
    // Scrambled in chunks from the file's start: read the whole chunks the bytes lie in.
    const uint64_t first = offset / kCipherChunk * kCipherChunk;
    const uint64_t end = (offset + out.size() + kCipherChunk - 1) / kCipherChunk * kCipherChunk;
    if (end > blob_->Size()) {
        return Status::Damaged("The blob file '" + blobPath_ +
                               "' is damaged: it ends within a chunk of an encrypted table.");
    }
    std::vector<uint8_t> chunks(static_cast<size_t>(end - first));
    QVX_RETURN_IF_ERROR(blob_->ReadAt(first, chunks));
    DecryptBlobChunks(key_, chunks.data(), chunks.size());
    std::memcpy(out.data(), chunks.data() + (offset - first), out.size());
    return Status::Ok();
}

Status TableFile::DecodeBlob(const FieldDef& field, const uint8_t* bytes, Value* out) {
    if (field.size < format::kBlobLeaderSize) {
        return Status::Damaged("Field '" + field.name + "' is shorter than its leader.");
    }
    const size_t inRecord = field.size - format::kBlobLeaderSize;
    const uint8_t* leader = bytes + inRecord;
    const uint32_t offset = jet::format::U32(leader + format::kLeaderOffsetOffset);
    const uint32_t length = jet::format::U32(leader + format::kLeaderLengthOffset);
    const bool text = field.type == format::kMemoBlob || field.type == format::kFormattedMemo;
    if (length == 0) {
        *out = std::monostate();
        return Status::Ok();
    }
    std::vector<uint8_t> data;
    if (length <= inRecord && offset == 0) {
        data.assign(bytes, bytes + length);
    } else {
        QVX_RETURN_IF_ERROR(ReadBlob(offset, length, &data));
    }
    if (text) {
        return DecodeText(data.data(), data.size(), out);
    }
    out->emplace<Binary>().bytes = std::move(data);
    return Status::Ok();
}

Status TableFile::Decode(const FieldDef& field, const uint8_t* record, Value* out) {
    const uint8_t* bytes = record + field.offset;
    if (AllZero(bytes, field.size)) {
        *out = std::monostate();
        return Status::Ok();
    }
    switch (field.type) {
        case format::kAlpha:
            return DecodeText(bytes, strnlen(reinterpret_cast<const char*>(bytes), field.size),
                              out);
        case format::kMemoBlob:
        case format::kBlob:
        case format::kFormattedMemo:
        case format::kOle:
        case format::kGraphic:
            return DecodeBlob(field, bytes, out);
        case format::kShort:
            *out = static_cast<int16_t>(SignedValue(bytes, 2));
            return Status::Ok();
        case format::kLong:
        case format::kAutoIncrement:
            *out = static_cast<int32_t>(SignedValue(bytes, 4));
            return Status::Ok();
        case format::kNumber:
            *out = DoubleValue(bytes);
            return Status::Ok();
        case format::kCurrency: {
            // A double of currency units; the engine's Currency keeps ten-thousandths.
            const double units = DoubleValue(bytes);
            if (!(units > -9.2e14 && units < 9.2e14)) {
                return Status::Damaged("Field '" + field.name + "' holds no currency amount.");
            }
            *out = Currency{static_cast<int64_t>(units * 10000.0 + (units < 0 ? -0.5 : 0.5))};
            return Status::Ok();
        }
        case format::kDate:
            *out = Date{static_cast<double>(SignedValue(bytes, 4) - format::kDayOfOaEpoch)};
            return Status::Ok();
        case format::kTime:
            *out = Date{static_cast<double>(SignedValue(bytes, 4)) / 86400000.0};
            return Status::Ok();
        case format::kTimestamp:
            *out = Date{DoubleValue(bytes) / 86400000.0 - format::kDayOfOaEpoch};
            return Status::Ok();
        case format::kLogical:
            if (bytes[0] != 0x80 && bytes[0] != 0x81) {
                return Status::Damaged("Field '" + field.name + "' holds no Logical value.");
            }
            *out = bytes[0] == 0x81;
            return Status::Ok();
        case format::kBytes:
            out->emplace<Binary>().bytes.assign(bytes, bytes + field.size);
            return Status::Ok();
        case format::kBcd: {
            const bool negative = (bytes[0] & format::kBcdPositive) == 0;
            const size_t scale = bytes[0] & format::kBcdScaleMask;
            if (scale > format::kBcdDigits) {
                return Status::Damaged("Field '" + field.name + "' holds no BCD value.");
            }
            // The digits as decimal text, converted once so the double is the nearest one.
            char text[format::kBcdDigits + 3];
            size_t length = 0;
            if (negative) {
                text[length++] = '-';
            }
            for (size_t i = 0; i < format::kBcdDigits; ++i) {
                if (i == format::kBcdDigits - scale) {
                    text[length++] = '.';
                }
                uint8_t digit = (bytes[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
                digit = negative ? static_cast<uint8_t>(15 - digit) : digit;
                if (digit > 9) {
                    return Status::Damaged("Field '" + field.name + "' holds no BCD value.");
                }
                text[length++] = static_cast<char>('0' + digit);
            }
            double value = 0;
            const auto [end, error] = std::from_chars(text, text + length, value);
            if (error != std::errc() || end != text + length) {
                return Status::Damaged("Field '" + field.name + "' holds no BCD value.");
            }
            *out = value;
            return Status::Ok();
        }
        default:
            // A type this reader does not know keeps its stored bytes.
            out->emplace<Binary>().bytes.assign(bytes, bytes + field.size);
            return Status::Ok();
    }
}

}  // namespace qvx::paradox
