#include "xbase/testing/table_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "xbase/format/format.h"

namespace qvx::xbase::testing {
namespace {

void PutLe16(std::vector<uint8_t>* out, size_t at, uint16_t value) {
    (*out)[at] = static_cast<uint8_t>(value);
    (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}
void PutLe32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*out)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    }
}
void PutBe32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        (*out)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
void PutText(std::vector<uint8_t>* out, size_t at, const std::string& text) {
    std::memcpy(out->data() + at, text.data(), text.size());
}

}  // namespace

std::string Pad(const std::string& text, size_t length) {
    std::string out = text.substr(0, length);
    out.resize(length, ' ');
    return out;
}
std::string RightAligned(const std::string& text, size_t length) {
    return text.size() >= length ? text.substr(0, length) : std::string(length - text.size(), ' ') + text;
}
std::string Le32Cell(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    }
    return out;
}
std::string Le64Cell(uint64_t value) {
    return Le32Cell(static_cast<uint32_t>(value)) + Le32Cell(static_cast<uint32_t>(value >> 32));
}
std::string DoubleCell(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return Le64Cell(bits);
}
std::string DateTimeCell(int32_t julianDay, uint32_t milliseconds) {
    return Le32Cell(static_cast<uint32_t>(julianDay)) + Le32Cell(milliseconds);
}

TableWriter::TableWriter(uint8_t version, std::vector<FieldSpec> fields, MemoKind memo,
                         uint8_t codePageMark)
    : version_(version), fields_(std::move(fields)), memo_(memo), codePageMark_(codePageMark) {
    if (memo_ == MemoKind::kFpt) {
        memoBlockSize_ = 64;
        memoData_.assign(format::kFptHeaderSize, 0);
        memoData_[format::kFptBlockSizeOffset] = 0;
        memoData_[format::kFptBlockSizeOffset + 1] = 64;
    } else if (memo_ != MemoKind::kNone) {
        memoData_.assign(format::kDbtHeaderSize, 0);
        if (memo_ == MemoKind::kDbt4) {
            PutLe16(&memoData_, format::kDbtBlockLengthOffset, 512);
        }
    }
}

void TableWriter::AddRecord(const std::vector<std::string>& cells, bool deleted) {
    if (cells.size() != fields_.size()) {
        throw std::invalid_argument("one cell per field");
    }
    data_.push_back(deleted ? format::kRecordDeleted : format::kRecordValid);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].size() != fields_[i].length) {
            throw std::invalid_argument("cell of field " + fields_[i].name + " has the wrong size");
        }
        data_.insert(data_.end(), cells[i].begin(), cells[i].end());
    }
    ++records_;
}

std::string TableWriter::Memo(const std::string& data, size_t field, uint32_t fptType) {
    const uint32_t block = static_cast<uint32_t>(memoData_.size() / memoBlockSize_);
    std::vector<uint8_t> stored;
    if (memo_ == MemoKind::kFpt) {
        stored.assign(format::kFptBlockHeaderSize, 0);
        PutBe32(&stored, format::kFptBlockTypeOffset, fptType);
        PutBe32(&stored, format::kFptBlockLengthOffset, static_cast<uint32_t>(data.size()));
        stored.insert(stored.end(), data.begin(), data.end());
    } else if (memo_ == MemoKind::kDbt4) {
        stored.assign(format::kDbt4BlockSignature, format::kDbt4BlockSignature + 4);
        stored.resize(8);
        PutLe32(&stored, 4, static_cast<uint32_t>(data.size() + format::kDbt4BlockHeaderSize));
        stored.insert(stored.end(), data.begin(), data.end());
    } else {
        stored.assign(data.begin(), data.end());
        stored.push_back(format::kDbtTerminator);
        stored.push_back(format::kDbtTerminator);
    }
    stored.resize((stored.size() + memoBlockSize_ - 1) / memoBlockSize_ * memoBlockSize_, 0);
    memoData_.insert(memoData_.end(), stored.begin(), stored.end());
    const uint32_t next = static_cast<uint32_t>(memoData_.size() / memoBlockSize_);
    if (memo_ == MemoKind::kFpt) {
        PutBe32(&memoData_, 0, next);
    } else {
        PutLe32(&memoData_, 0, next);
    }
    if (fields_[field].length == 4) {
        return Le32Cell(block);
    }
    return RightAligned(std::to_string(block), fields_[field].length);
}

std::vector<uint8_t> TableWriter::TableBytes() const {
    const bool visualFoxPro = version_ == format::kVisualFoxPro ||
                              version_ == format::kVisualFoxProAutoIncrement ||
                              version_ == format::kVisualFoxProVarchar;
    const size_t headerLength = format::kHeaderSize + fields_.size() * format::kFieldDescriptorSize +
                                1 + (visualFoxPro ? format::kVisualFoxProBacklinkSize : 0);
    size_t recordLength = 1;
    for (const FieldSpec& field : fields_) {
        recordLength += field.length;
    }
    std::vector<uint8_t> out(headerLength, 0);
    out[format::kVersionOffset] = version_;
    out[format::kUpdateDateOffset] = 124;
    out[format::kUpdateDateOffset + 1] = 1;
    out[format::kUpdateDateOffset + 2] = 2;
    PutLe32(&out, format::kRecordCountOffset, records_ + extraCount_);
    PutLe16(&out, format::kHeaderLengthOffset, static_cast<uint16_t>(headerLength));
    PutLe16(&out, format::kRecordLengthOffset, static_cast<uint16_t>(recordLength));
    out[format::kTableFlagsOffset] = tableFlags_;
    out[format::kCodePageMarkOffset] = codePageMark_;
    size_t at = format::kHeaderSize;
    uint32_t offset = 1;
    for (const FieldSpec& field : fields_) {
        PutText(&out, at + format::kFieldNameOffset, field.name.substr(0, 10));
        out[at + format::kFieldTypeOffset] = static_cast<uint8_t>(field.type);
        PutLe32(&out, at + 12, offset);
        out[at + format::kFieldLengthOffset] = field.length;
        out[at + format::kFieldDecimalsOffset] = field.decimals;
        out[at + format::kFieldFlagsOffset] = field.flags;
        offset += field.length;
        at += format::kFieldDescriptorSize;
    }
    out[at] = format::kHeaderTerminator;
    out.insert(out.end(), data_.begin(), data_.end());
    out.push_back(format::kEndOfFile);
    return out;
}

std::vector<uint8_t> TableWriter::MemoBytes() const {
    return memoData_;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

void TableWriter::Write(const std::string& folder, const std::string& name) const {
    WriteFile(folder + "/" + name + ".dbf", TableBytes());
    if (memo_ != MemoKind::kNone) {
        WriteFile(folder + "/" + name + (memo_ == MemoKind::kFpt ? ".fpt" : ".dbt"), MemoBytes());
    }
}

namespace {

// A compact index header (512 bytes) and its expression pool (512 bytes).
std::vector<uint8_t> CompactHeader(const TagSpec& tag, uint32_t root, uint16_t keyLength) {
    std::vector<uint8_t> out(format::kIdxHeaderSize + format::kCompactExpressionPoolSize, 0);
    PutLe32(&out, format::kIdxRootOffset, root);
    PutLe16(&out, format::kIdxKeyLengthOffset, keyLength);
    out[format::kIdxOptionsOffset] =
        static_cast<uint8_t>(format::kIdxCompact | (tag.unique ? format::kIdxUnique : 0));
    PutLe16(&out, format::kCompactOrderOffset, tag.descending ? 1 : 0);
    PutLe16(&out, format::kCompactKeyExpressionLengthOffset,
            static_cast<uint16_t>(tag.expression.size() + 1));
    PutText(&out, format::kCompactExpressionPoolOffset, tag.expression);
    return out;
}

// One root leaf node holding `keys` (each with its record number), none compressed.
std::vector<uint8_t> RootLeaf(const std::vector<std::pair<std::string, uint32_t>>& keys,
                              uint16_t keyLength) {
    std::vector<uint8_t> node(format::kCompactNodeSize, 0);
    PutLe16(&node, format::kNodeAttributesOffset, format::kNodeRoot | format::kNodeLeaf);
    PutLe16(&node, format::kNodeKeyCountOffset, static_cast<uint16_t>(keys.size()));
    PutLe32(&node, 4, format::kNoNode);
    PutLe32(&node, format::kNodeRightOffset, format::kNoNode);
    PutLe32(&node, format::kLeafRecordMaskOffset, 0xFFFFFFFFu);
    node[format::kLeafDuplicateMaskOffset] = 0xFF;
    node[format::kLeafTrailMaskOffset] = 0xFF;
    node[format::kLeafRecordBitsOffset] = 32;
    node[format::kLeafDuplicateBitsOffset] = 8;
    node[format::kLeafTrailBitsOffset] = 8;
    node[format::kLeafEntrySizeOffset] = 6;
    size_t keysEnd = node.size();
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i].first;
        const size_t entry = format::kLeafEntriesOffset + i * 6;
        PutLe32(&node, entry, keys[i].second);
        node[entry + 4] = 0;  // nothing shared with the key before
        node[entry + 5] = static_cast<uint8_t>(keyLength - key.size());
        keysEnd -= key.size();
        PutText(&node, keysEnd, key);
    }
    return node;
}

}  // namespace

void WriteCdx(const std::string& path, const std::vector<TagSpec>& tags) {
    constexpr uint16_t kTagNameLength = 10;
    // The directory's header at 0, its root leaf at 1024, each tag's header after it.
    std::vector<std::pair<std::string, uint32_t>> directory;
    uint32_t at = 1024 + format::kCompactNodeSize;
    for (const TagSpec& tag : tags) {
        directory.emplace_back(tag.name, at);
        at += format::kIdxHeaderSize + format::kCompactExpressionPoolSize;
    }
    std::vector<uint8_t> out = CompactHeader({"", "", false, false}, 1024, kTagNameLength);
    out[format::kIdxOptionsOffset] |= format::kIdxCompound;
    const std::vector<uint8_t> leaf = RootLeaf(directory, kTagNameLength);
    out.insert(out.end(), leaf.begin(), leaf.end());
    for (const TagSpec& tag : tags) {
        const std::vector<uint8_t> header = CompactHeader(tag, 0, 10);
        out.insert(out.end(), header.begin(), header.end());
    }
    WriteFile(path, out);
}

void WriteIdx(const std::string& path, const TagSpec& index) {
    WriteFile(path, CompactHeader(index, 0, 10));
}

void WriteMdx(const std::string& path, const std::vector<TagSpec>& tags) {
    std::vector<uint8_t> out(format::kMdxTagTableOffset, 0);
    out[0] = 2;
    out[format::kMdxTagEntryLengthOffset] = format::kMdxTagEntryMinimum;
    PutLe16(&out, format::kMdxTagsInUseOffset, static_cast<uint16_t>(tags.size()));
    // The tag table, then each tag's header page on a 512-byte page of its own.
    const size_t tableEnd = format::kMdxTagTableOffset + tags.size() * format::kMdxTagEntryMinimum;
    const uint32_t firstPage =
        static_cast<uint32_t>((tableEnd + format::kMdxPageSize - 1) / format::kMdxPageSize);
    out.resize(static_cast<size_t>(firstPage + tags.size()) * format::kMdxPageSize, 0);
    for (size_t i = 0; i < tags.size(); ++i) {
        const size_t entry = format::kMdxTagTableOffset + i * format::kMdxTagEntryMinimum;
        const uint32_t page = firstPage + static_cast<uint32_t>(i);
        PutLe32(&out, entry + format::kMdxTagHeaderPageOffset, page);
        PutText(&out, entry + format::kMdxTagNameOffset, tags[i].name.substr(0, 10));
        out[entry + format::kMdxTagKeyFormatOffset] = static_cast<uint8_t>(
            0x10 | (tags[i].unique ? format::kMdxKeyFormatUnique : 0) |
            (tags[i].descending ? format::kMdxKeyFormatDescending : 0));
        PutText(&out, page * format::kMdxPageSize + format::kMdxTagExpressionOffset,
                tags[i].expression.substr(0, format::kMdxTagExpressionLength - 1));
    }
    WriteFile(path, out);
}

void WriteNdx(const std::string& path, const TagSpec& index) {
    std::vector<uint8_t> out(format::kNdxHeaderSize, 0);
    out[format::kNdxUniqueOffset] = index.unique ? 1 : 0;
    PutText(&out, format::kNdxExpressionOffset, index.expression);
    WriteFile(path, out);
}

}  // namespace qvx::xbase::testing
