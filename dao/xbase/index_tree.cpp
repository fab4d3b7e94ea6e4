#include "xbase/index_tree.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "jet/format/bytes.h"
#include "xbase/format/format.h"

namespace qvx::xbase {
namespace {

using jet::format::U16;
using jet::format::U32;

// No real tree is this deep: 512-byte nodes of a few keys each still hold billions of keys.
constexpr size_t kMaxDepth = 32;
// Nodes kept decoded; a walk needs one per level, a seek a few more.
constexpr size_t kCachedNodes = 64;

int64_t Count(const std::vector<std::string>& keys) {
    return static_cast<int64_t>(keys.size());
}

}  // namespace

std::string SortableDouble(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) {
        out[static_cast<size_t>(i)] = static_cast<char>(bits >> (56 - 8 * i));
    }
    return out;
}

double DoubleFromSortable(const uint8_t* bytes) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        bits = bits << 8 | bytes[i];
    }
    bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool DecodePackedDecimal(const uint8_t* key, double* out) {
    const bool negative = (key[1] & format::kMdxPackedNegative) != 0;
    const size_t count =
        (key[1] >> format::kMdxPackedDigitCountShift) & format::kMdxPackedDigitCountMask;
    if (count > format::kMdxPackedMaxDigits) {
        return false;
    }
    // The digits as a whole number, scaled by the exponent less their count: one correctly
    // rounded conversion, so a key equals the double a Seek value of the same digits gives.
    char text[format::kMdxPackedMaxDigits + 8];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t pair = key[format::kMdxPackedDigitsOffset + i / 2];
        const int digit = i % 2 == 0 ? pair >> 4 : pair & 0x0F;
        if (digit > 9) {
            return false;
        }
        text[n++] = static_cast<char>('0' + digit);
    }
    if (n == 0) {
        *out = 0;  // never -0, which would sort apart from 0
        return true;
    }
    const int scale =
        static_cast<int>(key[0]) - format::kMdxPackedExponentBias - static_cast<int>(count);
    text[n] = 'e';
    const auto exponent = std::to_chars(text + n + 1, text + sizeof text, scale);
    double value = 0;
    const auto parsed = std::from_chars(text, exponent.ptr, value);
    if (parsed.ec != std::errc() || parsed.ptr != exponent.ptr) {
        return false;
    }
    *out = negative ? -value : value;
    return true;
}

Status DecodeCompactLeaf(const uint8_t* node, size_t keyLength, char fill, const std::string& path,
                         std::vector<CompactEntry>* out) {
    auto damaged = [&](const char* what) {
        return Status::Damaged("The index file '" + path + "' is damaged: " + what + ".");
    };
    const uint16_t count = U16(node + format::kNodeKeyCountOffset);
    const uint32_t recordMask = U32(node + format::kLeafRecordMaskOffset);
    const uint8_t duplicateMask = node[format::kLeafDuplicateMaskOffset];
    const uint8_t trailMask = node[format::kLeafTrailMaskOffset];
    const uint8_t recordBits = node[format::kLeafRecordBitsOffset];
    const uint8_t duplicateBits = node[format::kLeafDuplicateBitsOffset];
    const uint8_t entrySize = node[format::kLeafEntrySizeOffset];
    const size_t entriesEnd = format::kLeafEntriesOffset + static_cast<size_t>(count) * entrySize;
    if (entrySize == 0 || entrySize > 8 || recordBits + duplicateBits > 56 ||
        entriesEnd > format::kCompactNodeSize) {
        return damaged("a leaf's entries do not fit it");
    }
    std::string key;
    size_t keysEnd = format::kCompactNodeSize;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = node + format::kLeafEntriesOffset + static_cast<size_t>(i) * entrySize;
        uint64_t bits = 0;
        for (int b = entrySize - 1; b >= 0; --b) {
            bits = bits << 8 | e[b];
        }
        const size_t duplicates = (bits >> recordBits) & duplicateMask;
        const size_t trail = (bits >> (recordBits + duplicateBits)) & trailMask;
        if (duplicates > key.size() || duplicates + trail > keyLength) {
            return damaged("a leaf key shares more than the key before it");
        }
        const size_t fresh = keyLength - duplicates - trail;
        if (fresh > keysEnd - entriesEnd) {
            return damaged("a leaf's keys overlap its entries");
        }
        keysEnd -= fresh;
        key.resize(duplicates);
        key.append(reinterpret_cast<const char*>(node + keysEnd), fresh);
        key.append(trail, fill);
        out->push_back({key, static_cast<uint32_t>(bits) & recordMask});
    }
    return Status::Ok();
}

Status IndexTree::Open(jet::Env& env, const TreeLocation& where, KeyKind kind,
                       std::unique_ptr<IndexTree>* out) {
    out->reset();
    std::unique_ptr<IndexTree> tree(new IndexTree());
    tree->where_ = where;
    tree->kind_ = kind;
    QVX_RETURN_IF_ERROR(env.OpenFile(where.path, &tree->source_));
    QVX_RETURN_IF_ERROR(tree->ReadHeader());
    *out = std::move(tree);
    return Status::Ok();
}

Status IndexTree::Damaged(const std::string& what) const {
    return Status::Damaged("The index file '" + where_.path + "' is damaged: " + what + ".");
}

Status IndexTree::ReadHeader() {
    const uint64_t size = source_->Size();
    if (where_.header > size || size - where_.header < 512) {
        return Damaged("an index header lies past its end");
    }
    std::vector<uint8_t> header(512);
    QVX_RETURN_IF_ERROR(source_->ReadAt(where_.header, header));
    const uint8_t* h = header.data();
    switch (where_.format) {
        case IndexFormat::kNdx:
            root_ = static_cast<uint64_t>(U32(h + format::kNdxRootOffset)) * format::kNdxNodeSize;
            rawKeyLength_ = U16(h + format::kNdxKeyLengthOffset);
            entryLength_ = U16(h + format::kNdxEntryLengthOffset);
            numericFile_ = U16(h + format::kNdxKeyTypeOffset) != 0;
            nodeSize_ = format::kNdxNodeSize;
            if (entryLength_ < format::kNdxEntryKeyOffset + rawKeyLength_ ||
                format::kNdxNodeEntriesOffset + 2 * entryLength_ > nodeSize_) {
                return Damaged("its key length does not fit its nodes");
            }
            break;
        case IndexFormat::kMdxTag: {
            root_ =
                static_cast<uint64_t>(U32(h + format::kMdxTagRootOffset)) * format::kMdxPageSize;
            rawKeyLength_ = U16(h + format::kMdxTagKeyLengthOffset);
            entryLength_ = U16(h + format::kMdxTagNodeEntryLengthOffset);
            const uint8_t type = h[format::kMdxTagKeyTypeOffset];
            numericFile_ = type != format::kCharacter;
            packedFile_ = type == format::kNumeric || type == format::kFloat;
            std::vector<uint8_t> fileHeader(format::kMdxBlockSizeOffset + 2);
            QVX_RETURN_IF_ERROR(source_->ReadAt(0, fileHeader));
            nodeSize_ = U16(fileHeader.data() + format::kMdxBlockSizeOffset);
            if (nodeSize_ < format::kMdxPageSize || nodeSize_ > 32 * 1024 ||
                entryLength_ < 4 + rawKeyLength_ ||
                format::kMdxNodeEntriesOffset + 2 * entryLength_ + 4 > nodeSize_) {
                return Damaged("its key length does not fit its blocks");
            }
            break;
        }
        case IndexFormat::kIdx:
        case IndexFormat::kCompactIdx:
        case IndexFormat::kCdxTag: {
            root_ = U32(h + format::kIdxRootOffset);
            rawKeyLength_ = U16(h + format::kIdxKeyLengthOffset);
            recordOrdered_ = true;
            const size_t perNode = where_.format == IndexFormat::kIdx
                                       ? format::kIdxNodeEntriesOffset + rawKeyLength_ + 4
                                       : format::kInteriorEntriesOffset + rawKeyLength_ + 8;
            if (rawKeyLength_ == 0 || perNode > format::kCompactNodeSize) {
                return Damaged("its key length does not fit its nodes");
            }
            break;
        }
    }
    if (rawKeyLength_ == 0) {
        return Damaged("its keys have no length");
    }
    if (packedFile_ ? rawKeyLength_ != format::kMdxPackedKeyLength
                    : numericFile_ && rawKeyLength_ != format::kMdxDateKeyLength) {
        return Damaged("its numeric keys are not as long as their kind");
    }
    keyLength_ = numericFile_ ? 8 : rawKeyLength_;
    if (kind_ == KeyKind::kNumber && keyLength_ != 8) {
        return Damaged("its numeric keys are not 8 bytes long");
    }
    if (kind_ == KeyKind::kInteger && keyLength_ != 4) {
        return Damaged("its integer keys are not 4 bytes long");
    }
    if (kind_ == KeyKind::kCharacter && numericFile_) {
        return Damaged("it holds numbers where its expression makes text");
    }
    return Status::Ok();
}

Status IndexTree::Normalise(const uint8_t* raw, std::string* out) const {
    if (!numericFile_) {
        out->assign(reinterpret_cast<const char*>(raw), rawKeyLength_);
        return Status::Ok();
    }
    double value = 0;
    if (packedFile_) {
        if (!DecodePackedDecimal(raw, &value)) {
            return Damaged("a key is no packed decimal number");
        }
        *out = SortableDouble(value);
        return Status::Ok();
    }
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = bits << 8 | raw[i];
    }
    std::memcpy(&value, &bits, sizeof value);
    *out = SortableDouble(value);
    return Status::Ok();
}

Status IndexTree::DecodeNode(const std::vector<uint8_t>& bytes, Node* out) const {
    const uint8_t* n = bytes.data();
    switch (where_.format) {
        case IndexFormat::kNdx:
        case IndexFormat::kMdxTag: {
            const bool ndx = where_.format == IndexFormat::kNdx;
            const size_t first =
                ndx ? format::kNdxNodeEntriesOffset : format::kMdxNodeEntriesOffset;
            const uint32_t count = U32(n);
            if (count > (nodeSize_ - first) / entryLength_) {
                return Damaged("a node counts more keys than it holds");
            }
            // The last child of an interior node has no key: .ndx keeps it in one more entry
            // (a leaf's first entry has no child), .mdx after the last entry (0 in a leaf).
            const size_t tail = first + static_cast<size_t>(count) * entryLength_;
            const bool room = tail + 4 <= nodeSize_;
            const uint32_t child = ndx ? U32(n + first) : room ? U32(n + tail) : 0;
            out->leaf = child == 0;
            if (!out->leaf && !room) {
                return Damaged("a node's entries do not fit it");
            }
            const size_t children = out->leaf ? count : count + size_t{1};
            for (size_t i = 0; i < children; ++i) {
                const uint8_t* e = n + first + i * entryLength_;
                if (out->leaf) {
                    const uint32_t record = ndx ? U32(e + 4) : U32(e);
                    out->refs.push_back(record);
                } else {
                    const uint32_t node = U32(e);
                    if (node == 0) {
                        return Damaged("an interior node names no child");
                    }
                    out->refs.push_back(static_cast<uint64_t>(node) *
                                        (ndx ? format::kNdxNodeSize : format::kMdxPageSize));
                }
                if (i < count) {
                    std::string key;
                    QVX_RETURN_IF_ERROR(
                        Normalise(e + (ndx ? format::kNdxEntryKeyOffset : 4), &key));
                    out->keys.push_back(std::move(key));
                } else {
                    out->keys.emplace_back(keyLength_, '\xFF');
                    out->lastUnbounded = true;
                }
            }
            return Status::Ok();
        }
        case IndexFormat::kIdx:
        case IndexFormat::kCompactIdx:
        case IndexFormat::kCdxTag: {
            const uint16_t attributes = U16(n + format::kNodeAttributesOffset);
            const uint16_t count = U16(n + format::kNodeKeyCountOffset);
            out->leaf = (attributes & format::kNodeLeaf) != 0;
            if (out->leaf && where_.format != IndexFormat::kIdx) {
                std::vector<CompactEntry> entries;
                const char fill = kind_ == KeyKind::kCharacter ? ' ' : '\0';
                QVX_RETURN_IF_ERROR(
                    DecodeCompactLeaf(n, rawKeyLength_, fill, where_.path, &entries));
                for (CompactEntry& entry : entries) {
                    out->keys.push_back(std::move(entry.key));
                    out->refs.push_back(entry.number);
                }
                return Status::Ok();
            }
            const bool plain = where_.format == IndexFormat::kIdx;
            const size_t first =
                plain ? format::kIdxNodeEntriesOffset : format::kInteriorEntriesOffset;
            const size_t entry = rawKeyLength_ + (plain ? 4 : 8);
            if (first + static_cast<size_t>(count) * entry > format::kCompactNodeSize) {
                return Damaged("a node's entries do not fit it");
            }
            for (size_t i = 0; i < count; ++i) {
                const uint8_t* e = n + first + i * entry;
                out->keys.emplace_back(reinterpret_cast<const char*>(e), rawKeyLength_);
                out->refs.push_back(format::BigEndian32(e + rawKeyLength_ + (plain ? 0 : 4)));
            }
            return Status::Ok();
        }
    }
    return Damaged("its format is unknown");
}

Status IndexTree::Load(uint64_t offset, const Node** out) {
    if (const auto found = cache_.find(offset); found != cache_.end()) {
        *out = &found->second;
        return Status::Ok();
    }
    const uint64_t size = source_->Size();
    if (offset == 0 || offset > size || size - offset < nodeSize_) {
        return Damaged("a node lies past its end");
    }
    std::vector<uint8_t> bytes(nodeSize_);
    QVX_RETURN_IF_ERROR(source_->ReadAt(offset, bytes));
    Node node;
    QVX_RETURN_IF_ERROR(DecodeNode(bytes, &node));
    if (cache_.size() >= kCachedNodes) {
        // Keep the nodes of the current path: the walk goes on from them.
        for (auto it = cache_.begin(); it != cache_.end();) {
            const bool onPath = std::any_of(path_.begin(), path_.end(), [&](const Level& level) {
                return level.node == it->first;
            });
            it = onPath ? std::next(it) : cache_.erase(it);
        }
    }
    *out = &cache_.emplace(offset, std::move(node)).first->second;
    return Status::Ok();
}

Status IndexTree::Push(uint64_t node, bool last) {
    if (path_.size() >= kMaxDepth) {
        return Damaged("its tree is deeper than any index");
    }
    if (std::any_of(path_.begin(), path_.end(),
                    [&](const Level& level) { return level.node == node; })) {
        return Damaged("its nodes lead back to a node above them");
    }
    const Node* loaded = nullptr;
    QVX_RETURN_IF_ERROR(Load(node, &loaded));
    path_.push_back({node, last ? Count(loaded->keys) - 1 : 0});
    return Status::Ok();
}

// From the top of the path, whose index may be one past either end of its node, to the
// nearest leaf entry in the direction of the walk.
Status IndexTree::Settle(bool forward) {
    for (;;) {
        if (path_.empty()) {
            state_ = forward ? State::kEnd : State::kStart;
            return Status::Ok();
        }
        const Level top = path_.back();
        const Node* node = nullptr;
        QVX_RETURN_IF_ERROR(Load(top.node, &node));
        if (top.index >= 0 && top.index < Count(node->keys)) {
            if (node->leaf) {
                state_ = State::kOn;
                return Status::Ok();
            }
            QVX_RETURN_IF_ERROR(Push(node->refs[static_cast<size_t>(top.index)], !forward));
            continue;
        }
        path_.pop_back();
        if (!path_.empty()) {
            path_.back().index += forward ? 1 : -1;
        }
    }
}

Status IndexTree::Landed(bool* onEntry) {
    *onEntry = state_ == State::kOn;
    if (!*onEntry) {
        return Status::Ok();
    }
    const Level& top = path_.back();
    const Node* node = nullptr;
    QVX_RETURN_IF_ERROR(Load(top.node, &node));
    key_ = node->keys[static_cast<size_t>(top.index)];
    const uint64_t record = node->refs[static_cast<size_t>(top.index)];
    if (record == 0 || record > UINT32_MAX) {
        return Damaged("an entry names no record");
    }
    record_ = static_cast<uint32_t>(record);
    return Status::Ok();
}

void IndexTree::ToStart() {
    path_.clear();
    state_ = State::kStart;
}

void IndexTree::ToEnd() {
    path_.clear();
    state_ = State::kEnd;
}

Status IndexTree::Step(bool forward, bool* onEntry) {
    *onEntry = false;
    const State from = state_;
    const std::string before = key_;
    const uint32_t beforeRecord = record_;
    if ((forward && from == State::kEnd) || (!forward && from == State::kStart)) {
        return Status::Ok();
    }
    Status st;
    if (from == State::kOn) {
        path_.back().index += forward ? 1 : -1;
        st = Settle(forward);
    } else {
        path_.clear();
        st = Push(root_, !forward);
        if (st.ok()) {
            st = Settle(forward);
        }
    }
    if (st.ok()) {
        st = Landed(onEntry);
    }
    if (st.ok() && *onEntry && from == State::kOn) {
        // A walk that goes back in key order has met a node twice or a node out of place.
        const int c = std::memcmp(key_.data(), before.data(), std::min(key_.size(), before.size()));
        const int order = forward ? c : -c;
        const bool recordBack = forward ? record_ <= beforeRecord : record_ >= beforeRecord;
        if (order < 0 || (order == 0 && recordOrdered_ && recordBack)) {
            st = Damaged("its keys are out of order");
        }
    }
    if (!st.ok()) {
        ToStart();
        *onEntry = false;
    }
    return st;
}

Status IndexTree::Next(bool* onEntry) {
    return Step(true, onEntry);
}

Status IndexTree::Previous(bool* onEntry) {
    return Step(false, onEntry);
}

Status IndexTree::LowerBound(const std::string& key, bool after, bool* onEntry) {
    *onEntry = false;
    path_.clear();
    std::string probe = key;
    probe.resize(keyLength_, kind_ == KeyKind::kCharacter ? ' ' : '\0');
    auto before = [&](const std::string& entry) {
        const int c = std::memcmp(entry.data(), probe.data(), keyLength_);
        return after ? c <= 0 : c < 0;
    };
    Status st = Push(root_, false);
    while (st.ok()) {
        const Node* node = nullptr;
        st = Load(path_.back().node, &node);
        if (!st.ok()) {
            break;
        }
        int64_t i = 0;
        const int64_t count = Count(node->keys);
        const int64_t bounded = node->lastUnbounded ? count - 1 : count;
        i = std::partition_point(node->keys.begin(), node->keys.begin() + bounded, before) -
            node->keys.begin();
        path_.back().index = i;
        if (node->leaf || i >= count) {
            st = Settle(true);
            break;
        }
        st = Push(node->refs[static_cast<size_t>(i)], false);
    }
    if (st.ok()) {
        st = Landed(onEntry);
    }
    if (!st.ok()) {
        ToStart();
        *onEntry = false;
    }
    return st;
}

}  // namespace qvx::xbase
