#include "xbase/testing/table_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

TagSpec Tag(std::string name, std::string expression,
            std::vector<std::pair<std::string, uint32_t>> keys, bool unique, bool descending) {
    TagSpec tag;
    tag.name = std::move(name);
    tag.expression = std::move(expression);
    tag.keys = std::move(keys);
    tag.unique = unique;
    tag.descending = descending;
    return tag;
}

std::string FoxNumberKey(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits & (uint64_t{1} << 63)) != 0 ? ~bits : bits ^ (uint64_t{1} << 63);
    std::string out;
    for (int shift = 56; shift >= 0; shift -= 8) {
        out += static_cast<char>(bits >> shift);
    }
    return out;
}

std::string DbaseNumberKey(double value) {
    return DoubleCell(value);
}

std::string DbasePackedKey(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10f", std::fabs(value));
    std::string whole(text, std::strchr(text, '.'));
    std::string fraction(std::strchr(text, '.') + 1);
    whole.erase(0, whole.find_first_not_of('0') == std::string::npos
                       ? whole.size()
                       : whole.find_first_not_of('0'));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    int exponent = static_cast<int>(whole.size());
    std::string digits = whole + fraction;
    if (whole.empty()) {
        const size_t zeros = std::min(fraction.find_first_not_of('0'), fraction.size());
        exponent = -static_cast<int>(zeros);
        digits = fraction.substr(zeros);
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.size() > 20) {
        throw std::invalid_argument("more digits than a packed key holds");
    }
    std::string out(format::kMdxPackedKeyLength, '\0');
    out[0] = static_cast<char>(52 + (digits.empty() ? 0 : exponent));
    out[1] =
        static_cast<char>((digits.size() << 2) | 1 | (value < 0 && !digits.empty() ? 0x80 : 0));
    for (size_t i = 0; i < digits.size(); ++i) {
        const int digit = digits[i] - '0';
        out[2 + i / 2] = static_cast<char>(out[2 + i / 2] | (i % 2 == 0 ? digit << 4 : digit));
    }
    return out;
}

namespace {

using Keys = std::vector<std::pair<std::string, uint32_t>>;

// One node of a tree being written: a leaf's keys and records, or an interior node's
// children (positions in the node list) with each child's largest key and its record.
struct BuiltNode {
    bool leaf = true;
    Keys entries;
    std::vector<size_t> children;
};

// The nodes of a tree over `keys` (in order), `perNode` to a node, leaves first, the root last.
std::vector<BuiltNode> BuildTree(const Keys& keys, size_t perNode) {
    std::vector<BuiltNode> nodes;
    std::vector<size_t> level;
    for (size_t i = 0; i < keys.size() || level.empty(); i += perNode) {
        BuiltNode leaf;
        for (size_t j = i; j < keys.size() && j < i + perNode; ++j) {
            leaf.entries.push_back(keys[j]);
        }
        level.push_back(nodes.size());
        nodes.push_back(std::move(leaf));
        if (keys.empty()) {
            break;
        }
    }
    while (level.size() > 1) {
        std::vector<size_t> above;
        for (size_t i = 0; i < level.size(); i += perNode) {
            BuiltNode node;
            node.leaf = false;
            for (size_t j = i; j < level.size() && j < i + perNode; ++j) {
                node.children.push_back(level[j]);
                node.entries.push_back(nodes[level[j]].entries.back());
            }
            above.push_back(nodes.size());
            nodes.push_back(std::move(node));
        }
        level = std::move(above);
    }
    return nodes;
}

// The tag's keys in index order, padded with `fill` to `keyLength`.
Keys SortedKeys(const TagSpec& tag, size_t keyLength, char fill) {
    Keys keys = tag.keys;
    for (auto& [key, record] : keys) {
        if (key.size() > keyLength) {
            throw std::invalid_argument("a key longer than its index's");
        }
        key.resize(keyLength, fill);
    }
    auto number = [&](const std::string& key) {
        double value = 0;
        if (tag.packed) {
            // 0.d1d2... times ten to the biased exponent.
            const auto* k = reinterpret_cast<const uint8_t*>(key.data());
            const size_t count = (k[1] >> 2) & 0x1F;
            for (size_t i = 0; i < count; ++i) {
                const int digit = i % 2 == 0 ? k[2 + i / 2] >> 4 : k[2 + i / 2] & 0x0F;
                value +=
                    digit * std::pow(10.0, static_cast<int>(k[0]) - 52 - 1 - static_cast<int>(i));
            }
            return (k[1] & 0x80) != 0 ? -value : value;
        }
        std::memcpy(&value, key.data(), sizeof value);
        return value;
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const bool numeric = tag.numeric || tag.packed;
        if (numeric && number(a.first) != number(b.first)) {
            return number(a.first) < number(b.first);
        }
        if (!numeric && a.first != b.first) {
            return std::memcmp(a.first.data(), b.first.data(), keyLength) < 0;
        }
        return a.second < b.second;
    });
    return keys;
}

uint16_t KeyLengthOf(const TagSpec& tag) {
    if (tag.keyLength != 0) {
        return tag.keyLength;
    }
    size_t length = tag.keys.empty() ? 10 : 0;
    for (const auto& key : tag.keys) {
        length = std::max(length, key.first.size());
    }
    return static_cast<uint16_t>(length);
}

int BitsFor(uint64_t value) {
    int bits = 0;
    while (bits < 32 && (value >> bits) != 0) {
        ++bits;
    }
    return bits;
}

// A compact index header (512 bytes) and its expression pool (512 bytes).
std::vector<uint8_t> CompactHeader(const TagSpec& tag, uint32_t root, uint16_t keyLength) {
    std::vector<uint8_t> out(format::kIdxHeaderSize + format::kCompactExpressionPoolSize, 0);
    PutLe32(&out, format::kIdxRootOffset, root);
    PutLe32(&out, 4, format::kNoNode);
    PutLe16(&out, format::kIdxKeyLengthOffset, keyLength);
    out[format::kIdxOptionsOffset] = static_cast<uint8_t>(
        format::kIdxCompact | (tag.unique ? format::kIdxUnique : 0) |
        (tag.forExpression.empty() ? 0 : format::kIdxHasFor));
    PutLe16(&out, format::kCompactOrderOffset, tag.descending ? 1 : 0);
    const size_t keyText = tag.expression.size() + 1;
    const size_t forText = tag.forExpression.empty() ? 0 : tag.forExpression.size() + 1;
    PutLe16(&out, 504, static_cast<uint16_t>(keyText + forText));
    PutLe16(&out, format::kCompactForLengthOffset, static_cast<uint16_t>(forText));
    PutLe16(&out, format::kCompactKeyExpressionLengthOffset, static_cast<uint16_t>(keyText));
    PutText(&out, format::kCompactExpressionPoolOffset, tag.expression);
    PutText(&out, format::kCompactExpressionPoolOffset + keyText, tag.forExpression);
    return out;
}

// A compact leaf: bit-packed entries of the record, the bytes shared with the key before and
// the trailing fill bytes left out, the keys' other bytes from the node's end down.
std::vector<uint8_t> CompactLeaf(const Keys& keys, uint16_t keyLength, char fill, bool root,
                                 uint32_t left, uint32_t right) {
    std::vector<uint8_t> node(format::kCompactNodeSize, 0);
    PutLe16(&node, format::kNodeAttributesOffset,
            static_cast<uint16_t>(format::kNodeLeaf | (root ? format::kNodeRoot : 0)));
    PutLe16(&node, format::kNodeKeyCountOffset, static_cast<uint16_t>(keys.size()));
    PutLe32(&node, 4, left);
    PutLe32(&node, format::kNodeRightOffset, right);
    uint32_t largest = 1;
    for (const auto& key : keys) {
        largest = std::max(largest, key.second);
    }
    const int countBits = BitsFor(keyLength);
    const int recordMinimum = std::max(8, BitsFor(largest));
    const int entrySize = (recordMinimum + 2 * countBits + 7) / 8;
    const int recordBits = entrySize * 8 - 2 * countBits;
    PutLe32(&node, format::kLeafRecordMaskOffset,
            recordBits >= 32 ? 0xFFFFFFFFu : (1u << recordBits) - 1);
    node[format::kLeafDuplicateMaskOffset] = static_cast<uint8_t>((1u << countBits) - 1);
    node[format::kLeafTrailMaskOffset] = static_cast<uint8_t>((1u << countBits) - 1);
    node[format::kLeafRecordBitsOffset] = static_cast<uint8_t>(recordBits);
    node[format::kLeafDuplicateBitsOffset] = static_cast<uint8_t>(countBits);
    node[format::kLeafTrailBitsOffset] = static_cast<uint8_t>(countBits);
    node[format::kLeafEntrySizeOffset] = static_cast<uint8_t>(entrySize);
    size_t keysEnd = node.size();
    std::string before;
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string& key = keys[i].first;
        size_t trail = 0;
        while (trail < key.size() && key[key.size() - 1 - trail] == fill) {
            ++trail;
        }
        size_t shared = 0;
        while (shared < before.size() && shared < key.size() - trail && before[shared] == key[shared]) {
            ++shared;
        }
        const size_t fresh = key.size() - shared - trail;
        const size_t entry = format::kLeafEntriesOffset + i * static_cast<size_t>(entrySize);
        if (keysEnd < fresh || keysEnd - fresh < entry + static_cast<size_t>(entrySize)) {
            throw std::invalid_argument("a compact leaf cannot hold its keys");
        }
        const uint64_t bits = keys[i].second | static_cast<uint64_t>(shared) << recordBits |
                              static_cast<uint64_t>(trail) << (recordBits + countBits);
        for (int b = 0; b < entrySize; ++b) {
            node[entry + static_cast<size_t>(b)] = static_cast<uint8_t>(bits >> (8 * b));
        }
        keysEnd -= fresh;
        std::memcpy(node.data() + keysEnd, key.data() + shared, fresh);
        before = key;
    }
    PutLe16(&node, 12, static_cast<uint16_t>(keysEnd - format::kLeafEntriesOffset -
                                              keys.size() * static_cast<size_t>(entrySize)));
    return node;
}

// The nodes of a FoxPro tree over `keys`, compact or plain, the node at index i of the tree at
// byte offset `base` + 512 i; gives them and the root's offset.
std::vector<uint8_t> FoxTree(const Keys& keys, uint16_t keyLength, char fill, size_t perNode,
                             bool compact, uint32_t base, uint32_t* root) {
    const size_t interiorEntry = keyLength + (compact ? 8u : 4u);
    if (perNode == 0) {
        perNode = (format::kCompactNodeSize - 24) / (keyLength + 8u);
    }
    const std::vector<BuiltNode> nodes = BuildTree(keys, perNode);
    auto offset = [&](size_t i) { return base + static_cast<uint32_t>(i * format::kCompactNodeSize); };
    std::vector<uint8_t> out;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const BuiltNode& node = nodes[i];
        const bool isRoot = i + 1 == nodes.size();
        // Neighbours at the same level: the nodes beside it in the list of that level.
        const bool leftSame = i > 0 && nodes[i - 1].leaf == node.leaf && !isRoot;
        const bool rightSame = i + 1 < nodes.size() && nodes[i + 1].leaf == node.leaf;
        const uint32_t left = leftSame ? offset(i - 1) : format::kNoNode;
        const uint32_t right = rightSame ? offset(i + 1) : format::kNoNode;
        std::vector<uint8_t> bytes;
        if (node.leaf && compact) {
            bytes = CompactLeaf(node.entries, keyLength, fill, isRoot, left, right);
        } else {
            bytes.assign(format::kCompactNodeSize, 0);
            PutLe16(&bytes, format::kNodeAttributesOffset,
                    static_cast<uint16_t>((node.leaf ? format::kNodeLeaf : 0) |
                                          (isRoot ? format::kNodeRoot : 0)));
            PutLe16(&bytes, format::kNodeKeyCountOffset, static_cast<uint16_t>(node.entries.size()));
            PutLe32(&bytes, 4, left);
            PutLe32(&bytes, format::kNodeRightOffset, right);
            const size_t first = compact ? format::kInteriorEntriesOffset : format::kIdxNodeEntriesOffset;
            for (size_t j = 0; j < node.entries.size(); ++j) {
                const size_t at = first + j * interiorEntry;
                if (at + interiorEntry > bytes.size()) {
                    throw std::invalid_argument("a node cannot hold its keys");
                }
                PutText(&bytes, at, node.entries[j].first);
                if (node.leaf) {
                    PutBe32(&bytes, at + keyLength, node.entries[j].second);
                } else if (compact) {
                    PutBe32(&bytes, at + keyLength, node.entries[j].second);
                    PutBe32(&bytes, at + keyLength + 4, offset(node.children[j]));
                } else {
                    PutBe32(&bytes, at + keyLength, offset(node.children[j]));
                }
            }
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    *root = offset(nodes.size() - 1);
    return out;
}

char FillOf(const TagSpec& tag) {
    return tag.numeric || tag.packed ? '\0' : ' ';
}

}  // namespace

void WriteCdx(const std::string& path, const std::vector<TagSpec>& tags) {
    constexpr uint16_t kTagNameLength = 10;
    // The directory's header at 0, its root leaf at 1024, then each tag's header and tree.
    Keys directory;
    std::vector<std::vector<uint8_t>> parts;
    uint32_t at = 1024 + format::kCompactNodeSize;
    for (const TagSpec& tag : tags) {
        directory.emplace_back(Pad(tag.name, kTagNameLength), at);
        const uint16_t keyLength = KeyLengthOf(tag);
        uint32_t root = 0;
        const uint32_t treeAt = at + format::kIdxHeaderSize + format::kCompactExpressionPoolSize;
        std::vector<uint8_t> tree = FoxTree(SortedKeys(tag, keyLength, FillOf(tag)), keyLength,
                                            FillOf(tag), tag.perNode, true, treeAt, &root);
        std::vector<uint8_t> part = CompactHeader(tag, root, keyLength);
        part.insert(part.end(), tree.begin(), tree.end());
        at += static_cast<uint32_t>(part.size());
        parts.push_back(std::move(part));
    }
    std::sort(directory.begin(), directory.end());
    std::vector<uint8_t> out = CompactHeader(TagSpec(), 1024, kTagNameLength);
    out[format::kIdxOptionsOffset] |= format::kIdxCompound;
    const std::vector<uint8_t> leaf =
        CompactLeaf(directory, kTagNameLength, ' ', true, format::kNoNode, format::kNoNode);
    out.insert(out.end(), leaf.begin(), leaf.end());
    for (const std::vector<uint8_t>& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    WriteFile(path, out);
}

void WriteIdx(const std::string& path, const TagSpec& index) {
    const uint16_t keyLength = KeyLengthOf(index);
    const uint32_t treeAt = index.compact ? 1024 : 512;
    uint32_t root = 0;
    const std::vector<uint8_t> tree =
        FoxTree(SortedKeys(index, keyLength, FillOf(index)), keyLength, FillOf(index),
                index.perNode, index.compact, treeAt, &root);
    std::vector<uint8_t> out;
    if (index.compact) {
        out = CompactHeader(index, root, keyLength);
    } else {
        out.assign(512, 0);
        PutLe32(&out, format::kIdxRootOffset, root);
        PutLe32(&out, 4, format::kNoNode);
        PutLe32(&out, 8, treeAt + static_cast<uint32_t>(tree.size()));
        PutLe16(&out, format::kIdxKeyLengthOffset, keyLength);
        out[format::kIdxOptionsOffset] = static_cast<uint8_t>(
            (index.unique ? format::kIdxUnique : 0) |
            (index.forExpression.empty() ? 0 : format::kIdxHasFor));
        PutText(&out, format::kIdxExpressionOffset, index.expression);
        PutText(&out, format::kIdxForExpressionOffset, index.forExpression);
    }
    out.insert(out.end(), tree.begin(), tree.end());
    WriteFile(path, out);
}

void WriteMdx(const std::string& path, const std::vector<TagSpec>& tags) {
    constexpr size_t kBlock = 1024;
    constexpr uint32_t kPagesPerBlock = kBlock / format::kMdxPageSize;
    std::vector<uint8_t> out(format::kMdxTagTableOffset, 0);
    out[0] = 2;
    out[20] = kPagesPerBlock;
    PutLe16(&out, format::kMdxBlockSizeOffset, static_cast<uint16_t>(kBlock));
    out[24] = 1;   // the table's production index
    out[25] = 48;  // tag slots
    out[format::kMdxTagEntryLengthOffset] = format::kMdxTagEntryMinimum;
    PutLe16(&out, format::kMdxTagsInUseOffset, static_cast<uint16_t>(tags.size()));
    // The tag table fills the first block after the header; each tag's header then has a
    // block of its own, its tree's blocks after it.
    out.resize(std::max<size_t>(kBlock * 2, format::kMdxTagTableOffset + tags.size() * 32), 0);
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    for (size_t t = 0; t < tags.size(); ++t) {
        const TagSpec& tag = tags[t];
        const uint16_t keyLength = KeyLengthOf(tag);
        const uint16_t entryLength = static_cast<uint16_t>((4 + keyLength + 3) / 4 * 4);
        const size_t perNode = tag.perNode != 0 ? tag.perNode : (kBlock - 12) / entryLength;
        const uint32_t headerPage = static_cast<uint32_t>(out.size() / format::kMdxPageSize);
        const size_t entry = format::kMdxTagTableOffset + t * format::kMdxTagEntryMinimum;
        PutLe32(&out, entry + format::kMdxTagHeaderPageOffset, headerPage);
        PutText(&out, entry + format::kMdxTagNameOffset, tag.name.substr(0, 10));
        out[entry + format::kMdxTagKeyFormatOffset] = static_cast<uint8_t>(
            0x10 | (tag.unique ? format::kMdxKeyFormatUnique : 0) |
            (tag.descending ? format::kMdxKeyFormatDescending : 0));
        const char keyType = tag.packed ? 'N' : tag.numeric ? 'D' : 'C';
        out[entry + 20] = static_cast<uint8_t>(keyType);
        std::vector<uint8_t> header(kBlock, 0);
        const std::vector<BuiltNode> nodes = BuildTree(SortedKeys(tag, keyLength, FillOf(tag)), perNode);
        const uint32_t firstNode = headerPage + kPagesPerBlock;
        auto page = [&](size_t i) { return firstNode + static_cast<uint32_t>(i) * kPagesPerBlock; };
        PutLe32(&header, format::kMdxTagRootOffset, page(nodes.size() - 1));
        PutLe32(&header, 4, page(nodes.size()));
        header[8] = 0x10;
        header[format::kMdxTagKeyTypeOffset] = static_cast<uint8_t>(keyType);
        PutLe16(&header, format::kMdxTagKeyLengthOffset, keyLength);
        PutLe16(&header, 14, static_cast<uint16_t>(perNode));
        PutLe16(&header, format::kMdxTagNodeEntryLengthOffset, entryLength);
        header[23] = tag.unique ? 0x40 : 0;
        PutText(&header, format::kMdxTagExpressionOffset,
                tag.expression.substr(0, format::kMdxTagExpressionLength - 1));
        if (!tag.forExpression.empty()) {
            header[format::kMdxTagHasForOffset] = 1;
            PutText(&header, format::kMdxTagForExpressionOffset,
                    tag.forExpression.substr(0, format::kMdxTagExpressionLength - 1));
        }
        out.insert(out.end(), header.begin(), header.end());
        for (const BuiltNode& node : nodes) {
            std::vector<uint8_t> bytes(kBlock, 0);
            const size_t keyed = node.leaf ? node.entries.size() : node.entries.size() - 1;
            PutLe32(&bytes, 0, static_cast<uint32_t>(keyed));
            for (size_t j = 0; j < node.entries.size(); ++j) {
                const size_t at = format::kMdxNodeEntriesOffset + j * entryLength;
                PutLe32(&bytes, at, node.leaf ? node.entries[j].second : page(node.children[j]));
                if (j < keyed) {
                    PutText(&bytes, at + 4, node.entries[j].first);
                }
            }
            out.insert(out.end(), bytes.begin(), bytes.end());
        }
    }
    WriteFile(path, out);
}

void WriteNdx(const std::string& path, const TagSpec& index) {
    const uint16_t keyLength = KeyLengthOf(index);
    const uint16_t entryLength = static_cast<uint16_t>((8 + keyLength + 3) / 4 * 4);
    const size_t perNode =
        index.perNode != 0 ? index.perNode : (format::kNdxNodeSize - 4) / entryLength - 1;
    const std::vector<BuiltNode> nodes = BuildTree(SortedKeys(index, keyLength, FillOf(index)), perNode);
    std::vector<uint8_t> out(format::kNdxHeaderSize, 0);
    PutLe32(&out, format::kNdxRootOffset, static_cast<uint32_t>(nodes.size()));
    PutLe32(&out, 4, static_cast<uint32_t>(nodes.size() + 1));
    PutLe16(&out, format::kNdxKeyLengthOffset, keyLength);
    PutLe16(&out, 14, static_cast<uint16_t>(perNode));
    PutLe16(&out, format::kNdxKeyTypeOffset, index.numeric ? 1 : 0);
    PutLe16(&out, format::kNdxEntryLengthOffset, entryLength);
    out[format::kNdxUniqueOffset] = index.unique ? 1 : 0;
    PutText(&out, format::kNdxExpressionOffset, index.expression);
    for (const BuiltNode& node : nodes) {
        std::vector<uint8_t> bytes(format::kNdxNodeSize, 0);
        const size_t keyed = node.leaf ? node.entries.size() : node.entries.size() - 1;
        PutLe32(&bytes, 0, static_cast<uint32_t>(keyed));
        for (size_t j = 0; j < node.entries.size(); ++j) {
            const size_t at = format::kNdxNodeEntriesOffset + j * entryLength;
            if (node.leaf) {
                PutLe32(&bytes, at + 4, node.entries[j].second);
            } else {
                PutLe32(&bytes, at, static_cast<uint32_t>(node.children[j] + 1));
            }
            if (j < keyed || node.leaf) {
                PutText(&bytes, at + format::kNdxEntryKeyOffset, node.entries[j].first);
            }
        }
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    WriteFile(path, out);
}

}  // namespace qvx::xbase::testing
