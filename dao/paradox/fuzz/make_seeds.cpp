// Writes the fuzzer's seeds with pxlib: `paradox-fuzz-seeds DIR` makes DIR/seed-*.db, a table
// of every type on one block (its memo short enough for the record, since an input brings no
// .mb file) and one of a few blocks.
#include <cstdio>
#include <string>

#include "paradox/testing/px_writer.h"

int main(int argc, char** argv) {
    using namespace qvx::paradox::testing;
    if (argc != 2) {
        std::fprintf(stderr, "usage: paradox-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool types = WriteTable(
        dir + "/seed-types.db",
        {{"Name", pxfAlpha, 10}, {"Small", pxfShort, 2}, {"Big", pxfLong, 4},
         {"Amount", pxfNumber, 8}, {"Price", pxfCurrency, 8}, {"Born", pxfDate, 4},
         {"Ok", pxfLogical, 1}, {"At", pxfTime, 4}, {"Stamp", pxfTimestamp, 8},
         {"Id", pxfAutoInc, 4}, {"Raw", pxfBytes, 3}, {"Exact", pxfBCD, 2},
         {"Note", pxfMemoBLOb, 16}},
        {{Str("Anne"), Num(-3), Num(123456), Num(-2.5), Num(12.34), Num(730120), Num(1),
          Num(43200000), Num(730120 * 86400000.0), Num(1), Str("abc"), Str("-123.45"),
          Str("short")},
         {Null(), Num(0), Null(), Num(0), Null(), Null(), Num(0), Null(), Null(), Num(2), Null(),
          Null(), Null()}},
        pxfFileTypNonIndexDB);
    // pxlib writes the .mb even when every value fits its record; an input is the table alone.
    std::remove((dir + "/seed-types.MB").c_str());
    std::vector<std::vector<Cell>> rows;
    for (int i = 0; i < 300; ++i) {
        rows.push_back({Str("row " + std::to_string(i)), Num(i)});
    }
    const bool blocks = WriteTable(dir + "/seed-blocks.db", {{"Text", pxfAlpha, 20}, {"N", pxfLong, 4}},
                                   rows, pxfFileTypNonIndexDB);
    return types && blocks ? 0 : 1;
}
