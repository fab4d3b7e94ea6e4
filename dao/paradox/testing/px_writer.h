// Test-only: Paradox tables written by pxlib (Debian's libpx), the tests' oracle for the values
// of scalar fields and the writer of blob files (.mb). It runs in test programs only, never in
// the engine, and never reads a blob file (pxlib aborts when it opens one).
#pragma once

extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qvx::paradox::testing {

// `length` is the field's bytes; for a BCD field, its decimals (it takes 17 bytes).
struct Column {
    const char* name;
    char type;
    int length;
};

inline int StoredLength(const Column& column) {
    return column.type == pxfBCD ? 17 : column.length;
}

// A value to store: text for Alpha and Bytes, a number otherwise; null leaves the bytes zero.
struct Cell {
    bool null = false;
    double number = 0;
    std::string text;
};

inline Cell Null() {
    Cell cell;
    cell.null = true;
    return cell;
}
inline Cell Num(double number) {
    Cell cell;
    cell.number = number;
    return cell;
}
inline Cell Str(std::string text) {
    Cell cell;
    cell.text = std::move(text);
    return cell;
}

// Writes a table with pxlib; false when pxlib refuses.
inline bool WriteTable(const std::filesystem::path& path, const std::vector<Column>& columns,
                const std::vector<std::vector<Cell>>& rows, int fileType) {
    pxdoc_t* px = PX_new();
    if (px == nullptr) {
        return false;
    }
    auto* fields = static_cast<pxfield_t*>(
        px->malloc(px, sizeof(pxfield_t) * columns.size(), "test fields"));
    int recordSize = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        fields[i].px_fname = PX_strdup(px, columns[i].name);
        fields[i].px_ftype = columns[i].type;
        fields[i].px_flen = StoredLength(columns[i]);
        fields[i].px_fdc = columns[i].type == pxfBCD ? columns[i].length : 0;
        recordSize += StoredLength(columns[i]);
    }
    if (PX_create_file(px, fields, static_cast<int>(columns.size()), path.c_str(), fileType) < 0) {
        PX_delete(px);
        return false;
    }
    // Values too long for their record go to the .mb file beside the table.
    const bool blobs = std::any_of(columns.begin(), columns.end(), [](const Column& c) {
        return c.type >= pxfMemoBLOb && c.type <= pxfGraphic;
    });
    if (blobs) {
        pxblob_t* blob = PX_new_blob(px);
        std::filesystem::path blobPath = path;
        blobPath.replace_extension(".MB");
        if (blob == nullptr || PX_create_blob_file(blob, blobPath.c_str()) < 0) {
            PX_delete(px);
            return false;
        }
        px->px_blob = blob;
    }
    std::vector<char> record(static_cast<size_t>(recordSize));
    for (const std::vector<Cell>& row : rows) {
        std::fill(record.begin(), record.end(), 0);
        int offset = 0;
        for (size_t i = 0; i < columns.size(); ++i) {
            char* at = record.data() + offset;
            const Cell& cell = row[i];
            offset += StoredLength(columns[i]);
            if (cell.null) {
                continue;
            }
            switch (columns[i].type) {
                case pxfAlpha:
                    PX_put_data_alpha(px, at, columns[i].length, const_cast<char*>(cell.text.c_str()));
                    break;
                case pxfMemoBLOb:
                case pxfBLOb:
                case pxfFmtMemoBLOb:
                case pxfOLE:
                case pxfGraphic:
                    PX_put_data_blob(px, at, columns[i].length, const_cast<char*>(cell.text.data()),
                                     static_cast<int>(cell.text.size()));
                    break;
                case pxfBCD:
                    PX_put_data_bcd(px, at, columns[i].length, const_cast<char*>(cell.text.c_str()));
                    break;
                case pxfBytes:
                    PX_put_data_bytes(px, at, columns[i].length, const_cast<char*>(cell.text.data()));
                    break;
                case pxfShort:
                    PX_put_data_short(px, at, 2, static_cast<short>(cell.number));
                    break;
                case pxfLogical:
                    PX_put_data_byte(px, at, 1, static_cast<char>(cell.number));
                    break;
                case pxfDate:
                case pxfLong:
                case pxfTime:
                case pxfAutoInc:
                    PX_put_data_long(px, at, 4, static_cast<int>(cell.number));
                    break;
                default:
                    PX_put_data_double(px, at, 8, cell.number);
                    break;
            }
        }
        PX_put_record(px, record.data());
    }
    PX_close(px);
    PX_delete(px);
    return true;
}

}  // namespace qvx::paradox::testing
