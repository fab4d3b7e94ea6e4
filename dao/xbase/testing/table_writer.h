// Test-only: writes dBASE and FoxPro tables, memo files and index files byte by byte as the
// formats describe them (xbase/format/format.h), independently of the reader's code, so tests
// state exactly what a file holds: every field type, deleted records, code page marks, memos of
// each kind, and the index files with their trees (compact leaves packed as FoxPro packs them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvx::xbase::testing {

struct FieldSpec {
    std::string name;
    char type = 'C';
    uint8_t length = 10;
    uint8_t decimals = 0;
    uint8_t flags = 0;  // Visual FoxPro field flags
};

enum class MemoKind { kNone, kDbt3, kDbt4, kFpt };

class TableWriter {
  public:
    TableWriter(uint8_t version, std::vector<FieldSpec> fields, MemoKind memo = MemoKind::kNone,
                uint8_t codePageMark = 0x03);

    // A record of stored cells, one per field, each exactly the field's length (Pad and the
    // helpers below make them).
    void AddRecord(const std::vector<std::string>& cells, bool deleted = false);
    // Stores `data` in the memo file and gives the cell that points at it for `field`.
    std::string Memo(const std::string& data, size_t field, uint32_t fptType = 1);
    // Says the header holds more records than written (a file cut short).
    void OverstateRecordCount(uint32_t extra) { extraCount_ = extra; }
    void SetTableFlags(uint8_t flags) { tableFlags_ = flags; }

    std::vector<uint8_t> TableBytes() const;
    std::vector<uint8_t> MemoBytes() const;
    // Writes <folder>/<name>.dbf and, with a memo kind, its .dbt or .fpt.
    void Write(const std::string& folder, const std::string& name) const;

    const std::vector<FieldSpec>& fields() const { return fields_; }

  private:
    uint8_t version_;
    std::vector<FieldSpec> fields_;
    MemoKind memo_;
    uint8_t codePageMark_;
    uint8_t tableFlags_ = 0;
    uint32_t extraCount_ = 0;
    uint32_t records_ = 0;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> memoData_;
    uint32_t memoBlockSize_ = 512;
};

// Cells.
std::string Pad(const std::string& text, size_t length);           // left-aligned, spaces
std::string RightAligned(const std::string& text, size_t length);  // numbers
std::string Le32Cell(uint32_t value);
std::string Le64Cell(uint64_t value);
std::string DoubleCell(double value);
std::string DateTimeCell(int32_t julianDay, uint32_t milliseconds);

// Index files, with their trees. Keys are given as the file stores them (FoxNumberKey and
// DbaseNumberKey make numbers' and dates'); the writer sorts them into the index's order.
struct TagSpec {
    std::string name;
    std::string expression;
    bool unique = false;
    bool descending = false;
    std::vector<std::pair<std::string, uint32_t>> keys;  // key bytes, record number from 1
    uint16_t keyLength = 0;    // 0: the longest key's (10 without keys)
    bool numeric = false;      // dBASE: the keys are doubles (an .mdx tag's are dates)
    bool packed = false;       // .mdx: the keys are numbers in packed decimal (DbasePackedKey)
    std::string forExpression;
    size_t perNode = 0;        // keys in a node; 0: as many as fit. Small ones make deep trees.
    bool compact = true;       // .idx only: FoxPro 2's compact nodes, else FoxBASE's plain ones
};
TagSpec Tag(std::string name, std::string expression,
            std::vector<std::pair<std::string, uint32_t>> keys = {}, bool unique = false,
            bool descending = false);
// FoxPro's sortable 8-byte form of a number (a date as its Julian day), dBASE's double, and
// the packed decimal of an .mdx tag's numbers (ten places after the point at most).
std::string FoxNumberKey(double value);
std::string DbaseNumberKey(double value);
std::string DbasePackedKey(double value);
void WriteCdx(const std::string& path, const std::vector<TagSpec>& tags);
void WriteIdx(const std::string& path, const TagSpec& index);  // a compact .idx
void WriteMdx(const std::string& path, const std::vector<TagSpec>& tags);
void WriteNdx(const std::string& path, const TagSpec& index);

// Writes bytes to a file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qvx::xbase::testing
