// Test-only: Paradox tables written by pxlib (Debian's libpx), the tests' oracle for the values
// of scalar fields and the writer of blob files (.mb). It runs in test programs only, never in
// the engine, and never reads a blob file (pxlib aborts when it opens one).
#pragma once

extern "C" {
#include <paradox.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paradox/cipher.h"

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

// Writes a table with pxlib, encrypted with `password` when one is given (pxlib scrambles the
// data blocks, not the .mb file: see EncryptBlobFile); false when pxlib refuses.
inline bool WriteTable(const std::filesystem::path& path, const std::vector<Column>& columns,
                       const std::vector<std::vector<Cell>>& rows, int fileType,
                       const char* password = nullptr) {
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
    if (password != nullptr && PX_set_parameter(px, "password", password) < 0) {
        PX_close(px);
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

namespace qvx::paradox::testing {

// The whole file's bytes, and writing them back.
inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}
inline void PutFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// An encrypted copy of a plain table of version 4 or later and its .mb file, as the table's
// own program encrypts (pxlib scrambles a table's blocks but leaves its .mb plain, and garbles
// it where it reads a block back to add to it): the key at 0x5C, every data block and the
// whole .mb scrambled.
inline void EncryptedCopy(const std::filesystem::path& plain, const std::filesystem::path& out,
                          const char* password) {
    std::vector<uint8_t> table = FileBytes(plain);
    const uint32_t key = PasswordKey(password);
    for (int i = 0; i < 4; ++i) {
        table[0x5C + static_cast<size_t>(i)] = static_cast<uint8_t>(key >> (8 * i));
    }
    const size_t headerSize = static_cast<size_t>(table[2] | table[3] << 8);
    const size_t blockSize = size_t{table[5]} * 1024;
    for (size_t at = headerSize, block = 1; at + blockSize <= table.size();
         at += blockSize, ++block) {
        EncryptTableBlock(key, static_cast<uint16_t>(block), table.data() + at, blockSize);
    }
    PutFileBytes(out, table);
    std::filesystem::path plainBlobs = plain;
    std::vector<uint8_t> blobs = FileBytes(plainBlobs.replace_extension(".MB"));
    // pxlib ends the file where the last value ends, the table's own program at its block's end.
    blobs.resize((blobs.size() + 4095) / 4096 * 4096);
    EncryptBlobChunks(key, blobs.data(), blobs.size());
    std::filesystem::path outBlobs = out;
    PutFileBytes(outBlobs.replace_extension(".MB"), blobs);
}

// A table of an older file version, which pxlib cannot write, made from the pxlib table at
// `plain` (scalar fields of the types those versions have, no .mb file) by the format's
// description: `fileVersion` is the byte at 0x39 (3 for 3.0, 4 for 3.5, 9 for 4.x). Before
// 4.x a header has no extended part: the field descriptions start at 0x58, the table name's
// room is 79 bytes and the key sits at 0x25 (0xFF00FF00 for none); 4.x keeps the key at 0x5C.
// With `password`, every data block is scrambled with its key. The header stays as long, so
// the blocks stay where they were.
inline void OlderVersionCopy(const std::filesystem::path& plain, const std::filesystem::path& out,
                             uint8_t fileVersion, const char* password = nullptr) {
    std::vector<uint8_t> table = FileBytes(plain);
    const size_t headerSize = static_cast<size_t>(table[2] | table[3] << 8);
    const size_t fields = static_cast<size_t>(table[0x21] | table[0x22] << 8);
    const uint32_t key = password != nullptr ? PasswordKey(password) : 0;
    auto put32 = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    table[0x39] = fileVersion;
    if (fileVersion >= 5) {
        put32(table, 0x5C, key);
    } else {
        constexpr size_t kOldFields = 0x58, kNewFields = 0x78;
        constexpr size_t kOldRoom = 79, kNewRoom = 261;
        const auto begin = table.begin();
        std::vector<uint8_t> header(begin, begin + kOldFields);
        header.insert(header.end(), begin + kNewFields,
                      begin + static_cast<std::ptrdiff_t>(kNewFields + 2 * fields));
        header.resize(header.size() + 4 + 4 * fields, 0);  // name pointers, which readers skip
        const size_t room = kNewFields + 2 * fields + 4 + 4 * fields;
        header.insert(header.end(), begin + static_cast<std::ptrdiff_t>(room),
                      begin + static_cast<std::ptrdiff_t>(room + kOldRoom));
        header.back() = 0;
        // The field names and what follows them, as they were.
        header.insert(header.end(), begin + static_cast<std::ptrdiff_t>(room + kNewRoom),
                      begin + static_cast<std::ptrdiff_t>(headerSize));
        header.resize(headerSize, 0);
        put32(header, 0x25, key != 0 ? key : 0xFF00FF00u);
        std::copy(header.begin(), header.end(), table.begin());
    }
    if (key != 0) {
        const size_t blockSize = size_t{table[5]} * 1024;
        for (size_t at = headerSize, block = 1; at + blockSize <= table.size();
             at += blockSize, ++block) {
            EncryptTableBlock(key, static_cast<uint16_t>(block), table.data() + at, blockSize);
        }
    }
    PutFileBytes(out, table);
}

// Every record of a table of scalar fields as pxlib reads it: each value as text, "|" between
// them, "-" for null. Never for a table with blob fields (pxlib aborts on their .mb file).
inline std::vector<std::string> PxlibRows(const std::filesystem::path& path) {
    std::vector<std::string> rows;
    pxdoc_t* px = PX_new();
    if (px == nullptr) {
        return rows;
    }
    if (PX_open_file(px, path.c_str()) < 0) {
        PX_delete(px);
        return rows;
    }
    const int count = PX_get_num_records(px);
    const pxfield_t* fields = PX_get_fields(px);
    std::vector<char> record(static_cast<size_t>(px->px_head->px_recordsize));
    for (int r = 0; r < count; ++r) {
        if (PX_get_record(px, r, record.data()) == nullptr) {
            rows.push_back("unreadable");
            continue;
        }
        std::string row;
        int offset = 0;
        for (int f = 0; f < px->px_head->px_numfields; ++f) {
            char* at = record.data() + offset;
            const int length = fields[f].px_flen;
            offset += length;
            std::string text = "-";
            switch (fields[f].px_ftype) {
                case pxfAlpha: {
                    char* value = nullptr;
                    if (PX_get_data_alpha(px, at, length, &value) > 0 && value != nullptr) {
                        text = value;
                        px->free(px, value);
                    }
                    break;
                }
                case pxfShort: {
                    short value = 0;
                    if (PX_get_data_short(px, at, length, &value) > 0) {
                        text = std::to_string(value);
                    }
                    break;
                }
                case pxfDate:
                case pxfLong: {
                    long value = 0;
                    if (PX_get_data_long(px, at, length, &value) > 0) {
                        text = std::to_string(value);
                    }
                    break;
                }
                case pxfLogical: {
                    char value = 0;
                    if (PX_get_data_byte(px, at, length, &value) > 0) {
                        text = std::to_string(static_cast<int>(value));
                    }
                    break;
                }
                default: {
                    double value = 0;
                    if (PX_get_data_double(px, at, length, &value) > 0) {
                        text = std::to_string(value);
                    }
                    break;
                }
            }
            row += (f == 0 ? "" : "|") + text;
        }
        rows.push_back(row);
    }
    PX_close(px);
    PX_delete(px);
    return rows;
}

// A composite secondary index file (.XGn) over `fields` (1-based numbers of the table's
// fields, with their columns) of a table with `primaryKeyFields` key fields (their columns
// `keys`): its header as pxlib writes a table's, with the index's file type, key count, field
// numbers and `name` after the field names. Its data blocks are empty: only the header is read.
inline bool WriteCompositeIndex(const std::filesystem::path& path,
                                const std::vector<Column>& columns, const std::vector<int>& fields,
                                const std::vector<Column>& keys, const std::string& name) {
    std::vector<Column> record = columns;
    record.insert(record.end(), keys.begin(), keys.end());
    record.push_back({"Hint", pxfShort, 2});
    if (!WriteTable(path, record, {}, pxfFileTypIncSecIndexG)) {
        return false;
    }
    std::vector<uint8_t> bytes = FileBytes(path);
    bytes[0x23] = static_cast<uint8_t>(columns.size() + keys.size());
    const std::string hint("Hint", 5);
    const auto found = std::search(bytes.begin() + 0x78, bytes.end(), hint.begin(), hint.end());
    if (found == bytes.end()) {
        return false;
    }
    auto at = static_cast<size_t>(found - bytes.begin()) + hint.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        bytes[at + 2 * i] = static_cast<uint8_t>(fields[i]);
        bytes[at + 2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
    }
    at += 2 * record.size();
    at += std::strlen(reinterpret_cast<const char*>(bytes.data() + at)) + 1;  // the sort order
    std::copy(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    bytes[at + name.size()] = 0;
    PutFileBytes(path, bytes);
    return true;
}

}  // namespace qvx::paradox::testing
