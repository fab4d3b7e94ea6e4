// Search keys encoded as Access encodes index keys, so that a key's bytes sit among the stored
// entries where the stored order puts its values: each column a flag (value or null, ascending
// or descending), then its value's bytes. Numbers go big-endian with their sign bit turned so
// that bytes order as values do; text goes as the sort codes of the column's sort order;
// descending columns carry every byte inverted.
//
// A key value of another type than its column is taken in the column's type where that is
// exact; a number the column's type cannot hold (2.5 for a Long, 300 for a Byte) sits between
// the two values around it, and no entry equals it. A text key holding a character whose code
// our tables lack is encoded only up to that character: the entries that start with those
// bytes are then compared with the key by value (see EncodedKey::kPartial).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/value.h"
#include "jet/format/format.h"
#include "jet/index_text_codes.h"
#include "jet/schema.h"

namespace qvx::jet {

// What a key column needs for encoding.
struct KeyColumn {
    format::ColumnType type = format::ColumnType::kLong;
    bool ascending = true;
    TextOrder order = TextOrder::kOther;  // text and memo columns
};

// The key columns of `index`; `jet3` and the header's sort order choose the text orders.
std::vector<KeyColumn> KeyColumnsOf(const TableSchema& schema, const IndexInfo& index, bool jet3,
                                    uint16_t databaseSortOrder);

struct EncodedKey {
    enum class Kind {
        kExact,   // the entries whose leading columns equal the key are those starting with `bytes`
        kBefore,  // the key comes right before the entries starting with `bytes`; none equals it
        kAfter,   // the key comes right after the entries starting with `bytes`; none equals it
        kPartial,  // `bytes` holds the columns before `partialColumn` and the start of that one:
                   // the entries starting with them must be compared with the key by value
    };
    Kind kind = Kind::kExact;
    std::vector<uint8_t> bytes;
    size_t partialColumn = 0;
};

// Encodes `key`, values of the index's first key.size() columns (at most columns.size()).
// 3464 for a value that cannot be had in its column's type (text for a number, a number for
// text, a GUID not of 16 bytes).
Status EncodeKey(const std::vector<KeyColumn>& columns, const std::vector<Value>& key,
                 EncodedKey* out);

// Appends the key an ascending index in `order` holds for the whole of `text`, however long;
// a character our tables lack (or a Jet 3 accented letter) goes as a mark above every code and
// its code point, so it sorts after every known character and by code point among its kind.
// Two such keys compare byte by byte as the index orders their texts: for comparing texts.
void AppendTextSortKey(TextOrder order, std::u16string_view text, std::vector<uint8_t>* out);

// The codes character `c` puts before the end mark of such a key (its primary codes): none for
// a character the order ignores or keeps among the unprintable marks. Writes at most
// kMaxPrimaryTextCodes bytes to `out` and returns their count.
inline constexpr size_t kMaxPrimaryTextCodes = 4;
size_t PrimaryTextCodes(TextOrder order, char32_t c, uint8_t* out);

// PrimaryTextCodes of U+0000 to U+00FF in one order, for callers that look up many: `count[c]`
// bytes of `codes[c]`. Built once per order; never freed.
struct PrimaryTextCodeTable {
    uint8_t count[256];
    uint8_t codes[256][kMaxPrimaryTextCodes];
};
const PrimaryTextCodeTable& PrimaryTextCodesOf(TextOrder order);

// The smallest byte string after every string that starts with `prefix`; false when there is
// none (the prefix is empty or all 0xFF).
bool PrefixSuccessor(std::vector<uint8_t> prefix, std::vector<uint8_t>* out);

// How a stored value compares with a key value where bytes cannot tell (kPartial): nulls
// first, numbers by value, text without regard to case (ASCII and Latin-1 letters), bytes
// byte by byte. Ascending order; the caller turns it for descending columns.
int CompareKeyValues(const Value& stored, const Value& key);

}  // namespace qvx::jet
