// Writes the fuzzer's seeds with pxlib: `paradox-fuzz-seeds DIR` makes DIR/seed-*.bin, each a
// table and its blob file as read_input.h joins them: every type on one block with memos in the
// record, in a slot of the blob file and in a block of its own; and a table of a few blocks;
// each also encrypted with the walk's password (read_input.h), the blocks by pxlib.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "paradox/fuzz/read_input.h"

#include "paradox/testing/px_writer.h"

int main(int argc, char** argv) {
    using namespace qvx::paradox::testing;
    using qvx::paradox::fuzz::kWalkPassword;
    if (argc != 2) {
        std::fprintf(stderr, "usage: paradox-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    };
    auto keep = [&](const std::string& name) {
        const std::string table = dir + "/" + name + ".db";
        const std::string blobs = dir + "/" + name + ".MB";
        std::ofstream out(dir + "/seed-" + name + ".bin", std::ios::binary);
        const std::vector<uint8_t> joined =
            qvx::paradox::fuzz::JoinInput(bytesOf(table), bytesOf(blobs));
        out.write(reinterpret_cast<const char*>(joined.data()),
                  static_cast<std::streamsize>(joined.size()));
        std::remove(table.c_str());
        std::remove(blobs.c_str());
    };
    const bool types = WriteTable(
        dir + "/types.db",
        {{"Name", pxfAlpha, 10}, {"Small", pxfShort, 2}, {"Big", pxfLong, 4},
         {"Amount", pxfNumber, 8}, {"Price", pxfCurrency, 8}, {"Born", pxfDate, 4},
         {"Ok", pxfLogical, 1}, {"At", pxfTime, 4}, {"Stamp", pxfTimestamp, 8},
         {"Id", pxfAutoInc, 4}, {"Raw", pxfBytes, 3}, {"Exact", pxfBCD, 2},
         {"Note", pxfMemoBLOb, 16}},
        {{Str("Anne"), Num(-3), Num(123456), Num(-2.5), Num(12.34), Num(730120), Num(1),
          Num(43200000), Num(730120 * 86400000.0), Num(1), Str("abc"), Str("-123.45"),
          Str("short")},
         {Null(), Num(0), Null(), Num(0), Null(), Null(), Num(0), Null(), Null(), Num(2), Null(),
          Null(), Str("a memo too long for its record, in a slot")},
         {Str("x"), Num(1), Num(1), Num(1), Num(1), Num(1), Num(0), Num(1), Num(1), Num(3),
          Str("xyz"), Str("0.01"), Str(std::string(5000, 'm'))}},
        pxfFileTypNonIndexDB);
    EncryptedCopy(dir + "/types.db", dir + "/types-encrypted.db", kWalkPassword);
    keep("types");
    keep("types-encrypted");
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back({Str("row " + std::to_string(i)), Num(i)});
    }
    const bool blocks = WriteTable(dir + "/blocks.db", {{"Text", pxfAlpha, 20}, {"N", pxfLong, 4}},
                                   rows, pxfFileTypNonIndexDB);
    keep("blocks");
    const bool encrypted =
        WriteTable(dir + "/blocks-encrypted.db", {{"Text", pxfAlpha, 20}, {"N", pxfLong, 4}}, rows,
                   pxfFileTypNonIndexDB, kWalkPassword);
    keep("blocks-encrypted");
    return types && blocks && encrypted ? 0 : 1;
}
