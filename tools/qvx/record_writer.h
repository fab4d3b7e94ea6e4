// The output writers: records (rows of cells with UTF-8 text) as CSV (RFC 4180), as JSON lines
// or as an aligned table for a person. Every command prints through one of them.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::host {

enum class OutputFormat { kCsv, kJsonLines, kJsonArray, kTable };

// One value. `text` holds the UTF-8 text (kText), the number as it is to be printed
// (kNumber: digits, sign, point, exponent), or the raw bytes (kBytes).
struct Cell {
    enum class Kind { kNull, kBoolean, kNumber, kText, kBytes };
    Kind kind = Kind::kNull;
    bool boolean = false;
    bool fullBytes = false;
    std::string text;

    void SetNull() { kind = Kind::kNull; }
    void SetBoolean(bool value) {
        kind = Kind::kBoolean;
        boolean = value;
    }
    // Assigns in place, so that a cell reused from record to record keeps its capacity.
    void SetNumber(std::string_view digits) {
        kind = Kind::kNumber;
        text.assign(digits);
    }
    void SetText(std::string_view utf8) {
        kind = Kind::kText;
        text.assign(utf8);
    }
    // `inFull`: a Binary field's value, which the table view shows in hexadecimal; an OLE
    // object it shows by its size.
    void SetBytes(std::string_view bytes, bool inFull = false) {
        kind = Kind::kBytes;
        text.assign(bytes);
        fullBytes = inFull;
    }
};

// Buffered output to a stream that remembers whether any write failed.
class OutputBuffer {
  public:
    explicit OutputBuffer(std::FILE* stream) : stream_(stream) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { Flush(); }

    std::string& text() { return pending_; }
    // Writes the pending text when enough has gathered.
    void MaybeFlush() {
        if (pending_.size() >= kFlushSize) {
            Flush();
        }
    }
    // Writes everything and flushes the stream; false if any write so far failed.
    bool Flush();

  private:
    static constexpr size_t kFlushSize = 1 << 16;
    std::FILE* stream_;
    std::string pending_;
    bool failed_ = false;
};

// Receives the column names once, then the records. The cells of a record are in column
// order, one per column. Finish reports whether everything reached the stream.
class RecordWriter {
  public:
    virtual ~RecordWriter() = default;
    virtual void Begin(const std::vector<std::string>& columns) = 0;
    virtual void Write(const std::vector<Cell>& record) = 0;
    virtual bool Finish() = 0;
};

// CSV: a header line of the names, CRLF line ends, a field quoted when it holds a comma, a
// quote, CR or LF (quotes doubled); a null is an empty field, the empty text "" quoted; bytes
// in base64. JSON lines: one object per record, names as keys, numbers and booleans bare,
// null as null, bytes in base64; a JSON array holds the same objects, one document. Table:
// aligned columns under a header and a rule, numbers to the right, control characters shown
// as \n, \r, \t, \xNN, the bytes of a Binary field in hexadecimal and others by their size;
// it holds every record until Finish.
std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format, std::FILE* stream);

// RFC 4648 base64 with padding.
void AppendBase64(std::string* out, std::string_view bytes);

}  // namespace qvx::host
