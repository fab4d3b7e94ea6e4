// The B-tree of one dBASE or FoxPro index: an .ndx, a tag of an .mdx, an .idx (compact or
// not) or a tag of a .cdx, walked in key order and searched by key without reading the table.
//
// Keys are handed out normalised so that one byte comparison orders every kind: character
// keys as stored (code page bytes, padded with spaces), numbers and dates as FoxPro stores
// them (an IEEE double, most significant byte first, the sign bit set on positive values and
// every bit inverted on negative ones), whatever the file holds (dBASE keeps plain doubles,
// and an .mdx its numbers in packed decimal).
//
// Every node's place, count and length is checked when the node is read; a node met again on
// its own path, a path deeper than any real tree, and a walk that goes back in key order are
// damage (3343). Ownership: the tree owns its file; one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "jet/source.h"

namespace qvx::xbase {

// Where an index's tree lives, as the index files name it (index_files.h).
enum class IndexFormat { kNdx, kMdxTag, kIdx, kCompactIdx, kCdxTag };

// What a key holds: character bytes, or a number (dates as their Julian day number).
enum class KeyKind { kCharacter, kNumber, kInteger };

struct TreeLocation {
    IndexFormat format = IndexFormat::kNdx;
    std::string path;     // the index file
    uint64_t header = 0;  // the byte offset of the index's header (a .cdx or .mdx tag's)
};

// One decoded leaf entry of a compact node: its key (trailing bytes restored with `fill`) and
// the number it carries.
struct CompactEntry {
    std::string key;
    uint32_t number = 0;
};

// Decodes the bit-packed entries of a compact leaf node (kCompactNodeSize bytes) whose keys
// are `keyLength` long; 3343 naming `path` when counts, masks or lengths do not fit the node.
Status DecodeCompactLeaf(const uint8_t* node, size_t keyLength, char fill, const std::string& path,
                         std::vector<CompactEntry>* out);

// The FoxPro sortable form of a double, and back.
std::string SortableDouble(double value);
double DoubleFromSortable(const uint8_t* bytes);
// The value of an .mdx tag's packed decimal key (kMdxPackedKeyLength bytes); false when its
// digit count or a digit is none.
bool DecodePackedDecimal(const uint8_t* key, double* out);

class IndexTree {
  public:
    // Opens the tree at `where` holding keys of `kind`. 3343 for a header that is no index
    // of that format or whose key does not fit `kind` (an 8-byte number, a 4-byte integer).
    static Status Open(jet::Env& env, const TreeLocation& where, KeyKind kind,
                       std::unique_ptr<IndexTree>* out);

    // The length of the normalised keys: what Key() gives and LowerBound takes.
    size_t keyLength() const { return keyLength_; }
    // Whether equal keys lie in record order (FoxPro's files), which the walk then checks.
    bool recordOrdered() const { return recordOrdered_; }

    // Before the first entry, after the last one.
    void ToStart();
    void ToEnd();
    // Steps on (back); *onEntry false past the last (before the first) entry.
    Status Next(bool* onEntry);
    Status Previous(bool* onEntry);
    // Onto the first entry whose key is at or after `key` (after it, with `after`);
    // *onEntry false when there is none (the tree is then after its last entry).
    Status LowerBound(const std::string& key, bool after, bool* onEntry);

    // The current entry: its normalised key and the table record it names (from 1).
    const std::string& Key() const { return key_; }
    uint32_t Record() const { return record_; }

  private:
    struct Node {
        bool leaf = true;
        std::vector<std::string> keys;  // normalised; an interior key is its child's largest
        std::vector<uint64_t> refs;     // leaf: record numbers; interior: child nodes' offsets
        bool lastUnbounded = false;     // dBASE interiors: the last child has no key
    };
    struct Level {
        uint64_t node = 0;
        int64_t index = 0;
    };
    enum class State { kStart, kOn, kEnd };

    IndexTree() = default;
    Status ReadHeader();
    Status Load(uint64_t offset, const Node** out);
    Status DecodeNode(const std::vector<uint8_t>& bytes, Node* out) const;
    Status Normalise(const uint8_t* raw, std::string* out) const;
    Status Push(uint64_t node, bool last);
    Status Settle(bool forward);
    Status Step(bool forward, bool* onEntry);
    Status Landed(bool* onEntry);
    Status Damaged(const std::string& what) const;

    std::unique_ptr<jet::Source> source_;
    TreeLocation where_;
    KeyKind kind_ = KeyKind::kCharacter;
    uint64_t root_ = 0;
    size_t rawKeyLength_ = 0;  // as stored
    size_t keyLength_ = 0;     // normalised
    size_t entryLength_ = 0;   // dBASE: a key's entry with its pointers
    size_t nodeSize_ = 512;
    bool numericFile_ = false;  // dBASE: keys stored as numbers
    bool packedFile_ = false;   // .mdx: those numbers in packed decimal
    bool recordOrdered_ = false;
    std::map<uint64_t, Node> cache_;
    std::vector<Level> path_;
    State state_ = State::kStart;
    std::string key_;
    uint32_t record_ = 0;
};

}  // namespace qvx::xbase
