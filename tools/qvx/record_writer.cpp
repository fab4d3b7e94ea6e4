#include "record_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tools/value_text.h"
#include "utf8_text.h"

namespace qvx::host {

bool OutputBuffer::Flush() {
    if (!pending_.empty()) {
        if (std::fwrite(pending_.data(), 1, pending_.size(), stream_) != pending_.size()) {
            failed_ = true;
        }
        pending_.clear();
    }
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        failed_ = true;
    }
    return !failed_;
}

void AppendBase64(std::string* out, std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                               static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                               static_cast<uint8_t>(bytes[i + 2]);
        out->push_back(kAlphabet[group >> 18]);
        out->push_back(kAlphabet[(group >> 12) & 0x3F]);
        out->push_back(kAlphabet[(group >> 6) & 0x3F]);
        out->push_back(kAlphabet[group & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    if (rest == 0) {
        return;
    }
    uint32_t group = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) {
        group |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    }
    out->push_back(kAlphabet[group >> 18]);
    out->push_back(kAlphabet[(group >> 12) & 0x3F]);
    out->push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
    out->push_back('=');
}

namespace {

// ---- CSV ------------------------------------------------------------------------------------

#if defined(__SSE2__)
// Whether sixteen bytes at `p` hold a comma, a quote, CR or LF.
bool BlockNeedsQuotes(const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(',')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))),
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
    return _mm_movemask_epi8(hits) != 0;
}
#endif

// Whether a CSV field must be quoted for its characters. Every text of every record is
// scanned here, so sixteen bytes are compared at a time where the target has SSE2: a text
// shorter than that in a zeroed block, and the last block of a longer one overlapping the
// block before.
bool NeedsQuotes(std::string_view text) {
#if defined(__SSE2__)
    if (text.empty()) {
        return false;
    }
    if (text.size() < 16) {
        char block[16] = {};
        std::memcpy(block, text.data(), text.size());
        return BlockNeedsQuotes(block);
    }
    const char* p = text.data();
    const char* const last = p + text.size() - 16;
    for (; p < last; p += 16) {
        if (BlockNeedsQuotes(p)) {
            return true;
        }
    }
    return BlockNeedsQuotes(last);
#else
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            return true;
        }
    }
    return false;
#endif
}

void AppendCsvField(std::string* out, std::string_view text, bool quoteEmpty) {
    const bool quote = (text.empty() && quoteEmpty) || NeedsQuotes(text);
    if (!quote) {
        out->append(text);
        return;
    }
    out->push_back('"');
    for (const char c : text) {
        if (c == '"') {
            out->push_back('"');
        }
        out->push_back(c);
    }
    out->push_back('"');
}

class CsvWriter : public RecordWriter {
  public:
    explicit CsvWriter(std::FILE* stream) : out_(stream) {}

    void Begin(const std::vector<std::string>& columns) override {
        std::string& text = out_.text();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                text.push_back(',');
            }
            AppendCsvField(&text, columns[i], true);
        }
        text.append("\r\n");
    }

    void Write(const std::vector<Cell>& record) override {
        std::string& text = out_.text();
        for (size_t i = 0; i < record.size(); ++i) {
            if (i > 0) {
                text.push_back(',');
            }
            const Cell& cell = record[i];
            switch (cell.kind) {
                case Cell::Kind::kNull:
                    break;
                case Cell::Kind::kBoolean:
                    text.append(cell.boolean ? "true" : "false");
                    break;
                case Cell::Kind::kNumber:
                    text.append(cell.text);
                    break;
                case Cell::Kind::kText:
                    AppendCsvField(&text, cell.text, true);
                    break;
                case Cell::Kind::kBytes:
                    if (cell.text.empty()) {
                        text.append("\"\"");
                    } else {
                        AppendBase64(&text, cell.text);
                    }
                    break;
            }
        }
        text.append("\r\n");
        out_.MaybeFlush();
    }

    bool Finish() override { return out_.Flush(); }

  private:
    OutputBuffer out_;
};

// ---- JSON lines -----------------------------------------------------------------------------

void AppendJsonString(std::string* out, std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    out->push_back('"');
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out->append("\\\"");
                break;
            case '\\':
                out->append("\\\\");
                break;
            case '\n':
                out->append("\\n");
                break;
            case '\r':
                out->append("\\r");
                break;
            case '\t':
                out->append("\\t");
                break;
            default:
                if (byte < 0x20) {
                    out->append("\\u00");
                    out->push_back(kHex[byte >> 4]);
                    out->push_back(kHex[byte & 0xF]);
                } else {
                    out->push_back(c);
                }
        }
    }
    out->push_back('"');
}

// JSON has no spelling for these; they are kept as text rather than lost.
bool IsJsonNumber(std::string_view digits) {
    return !digits.empty() && digits.find_first_of("nN") == std::string_view::npos;
}

class JsonLinesWriter : public RecordWriter {
  public:
    // `array`: one JSON document, the records as the elements of an array, a line each.
    JsonLinesWriter(std::FILE* stream, bool array) : out_(stream), array_(array) {}

    void Begin(const std::vector<std::string>& columns) override {
        keys_.clear();
        for (const std::string& column : columns) {
            std::string key;
            AppendJsonString(&key, column);
            key.push_back(':');
            keys_.push_back(std::move(key));
        }
    }

    void Write(const std::vector<Cell>& record) override {
        std::string& text = out_.text();
        if (array_) {
            text.append(written_ ? ",\n" : "[\n");
        }
        written_ = true;
        text.push_back('{');
        for (size_t i = 0; i < record.size() && i < keys_.size(); ++i) {
            if (i > 0) {
                text.push_back(',');
            }
            text.append(keys_[i]);
            const Cell& cell = record[i];
            switch (cell.kind) {
                case Cell::Kind::kNull:
                    text.append("null");
                    break;
                case Cell::Kind::kBoolean:
                    text.append(cell.boolean ? "true" : "false");
                    break;
                case Cell::Kind::kNumber:
                    if (IsJsonNumber(cell.text)) {
                        text.append(cell.text);
                    } else {
                        AppendJsonString(&text, cell.text);
                    }
                    break;
                case Cell::Kind::kText:
                    AppendJsonString(&text, cell.text);
                    break;
                case Cell::Kind::kBytes:
                    text.push_back('"');
                    AppendBase64(&text, cell.text);
                    text.push_back('"');
                    break;
            }
        }
        text.append(array_ ? "}" : "}\n");
        out_.MaybeFlush();
    }

    bool Finish() override {
        if (array_ && !finished_) {
            out_.text().append(written_ ? "\n]\n" : "[]\n");
        }
        finished_ = true;
        return out_.Flush();
    }

  private:
    OutputBuffer out_;
    std::vector<std::string> keys_;
    bool array_;
    bool written_ = false;
    bool finished_ = false;
};

// ---- Table ----------------------------------------------------------------------------------

// What a person sees of a cell: one line, control characters spelled out.
std::string Shown(const Cell& cell) {
    switch (cell.kind) {
        case Cell::Kind::kNull:
            return "";
        case Cell::Kind::kBoolean:
            return cell.boolean ? "true" : "false";
        case Cell::Kind::kNumber:
            return cell.text;
        case Cell::Kind::kBytes: {
            if (!cell.fullBytes) {
                return std::to_string(cell.text.size()) + " bytes";
            }
            std::string hex;
            qvx::tools::AppendHex(&hex, cell.text);
            return hex;
        }
        case Cell::Kind::kText:
            break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(cell.text.size());
    for (const char c : cell.text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown.append("\\n");
        } else if (c == '\r') {
            shown.append("\\r");
        } else if (c == '\t') {
            shown.append("\\t");
        } else if (byte < 0x20 || byte == 0x7F) {
            shown.append("\\x");
            shown.push_back(kHex[byte >> 4]);
            shown.push_back(kHex[byte & 0xF]);
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

class TableWriter : public RecordWriter {
  public:
    explicit TableWriter(std::FILE* stream) : out_(stream) {}

    void Begin(const std::vector<std::string>& columns) override {
        header_ = columns;
        widths_.assign(columns.size(), 0);
        rightAligned_.assign(columns.size(), false);
        for (size_t i = 0; i < columns.size(); ++i) {
            widths_[i] = DisplayWidth(columns[i]);
        }
    }

    void Write(const std::vector<Cell>& record) override {
        std::vector<std::string> row;
        row.reserve(record.size());
        for (size_t i = 0; i < record.size() && i < widths_.size(); ++i) {
            row.push_back(Shown(record[i]));
            widths_[i] = std::max(widths_[i], DisplayWidth(row.back()));
            if (record[i].kind == Cell::Kind::kNumber || record[i].kind == Cell::Kind::kBytes) {
                rightAligned_[i] = true;
            }
        }
        rows_.push_back(std::move(row));
    }

    bool Finish() override {
        WriteLine(header_, false);
        std::string& text = out_.text();
        for (size_t i = 0; i < widths_.size(); ++i) {
            if (i > 0) {
                text.append("  ");
            }
            text.append(widths_[i], '-');
        }
        text.push_back('\n');
        for (const std::vector<std::string>& row : rows_) {
            WriteLine(row, true);
            out_.MaybeFlush();
        }
        rows_.clear();
        return out_.Flush();
    }

  private:
    void WriteLine(const std::vector<std::string>& cells, bool alignNumbers) {
        std::string& text = out_.text();
        std::string line;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                line.append("  ");
            }
            const size_t pad = widths_[i] - std::min(widths_[i], DisplayWidth(cells[i]));
            if (alignNumbers && rightAligned_[i]) {
                line.append(pad, ' ');
                line.append(cells[i]);
            } else {
                line.append(cells[i]);
                line.append(pad, ' ');
            }
        }
        // Trailing blanks of the last column help nobody.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text.append(line);
        text.push_back('\n');
    }

    OutputBuffer out_;
    std::vector<std::string> header_;
    std::vector<size_t> widths_;
    std::vector<bool> rightAligned_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format, std::FILE* stream) {
    switch (format) {
        case OutputFormat::kJsonLines:
            return std::make_unique<JsonLinesWriter>(stream, false);
        case OutputFormat::kJsonArray:
            return std::make_unique<JsonLinesWriter>(stream, true);
        case OutputFormat::kTable:
            return std::make_unique<TableWriter>(stream);
        case OutputFormat::kCsv:
            break;
    }
    return std::make_unique<CsvWriter>(stream);
}

}  // namespace qvx::host
