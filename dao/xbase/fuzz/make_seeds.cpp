// Writes the fuzzer's seeds: `xbase-fuzz-seeds DIR` makes DIR/seed-*.bin, one for each dialect
// with memos of its kind and an index file, as the kept inputs of ../testdata are.
#include <cstdio>
#include <string>

#include "xbase/fuzz/read_input.h"
#include "xbase/testing/table_writer.h"

namespace {

using namespace qvx::xbase::testing;

std::vector<uint8_t> ReadBack(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
        std::fclose(f);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xbase-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string scratch = dir + "/index.tmp";

    TableWriter vfp(0x30, {{"NAME", 'C', 8}, {"N", 'N', 6, 2}, {"D", 'D', 8}, {"L", 'L', 1},
                           {"M", 'M', 4}, {"I", 'I', 4}, {"B", 'B', 8}, {"Y", 'Y', 8},
                           {"T", 'T', 8}, {"G", 'G', 4}, {"V", 'V', 6, 0, 0x02},
                           {"Q", 'Q', 4}, {"_NullFlags", '0', 1, 0, 0x05}},
                    MemoKind::kFpt);
    vfp.AddRecord({Pad("ann", 8), RightAligned("1.25", 6), "20200229", "T", vfp.Memo("memo", 4),
                   Le32Cell(7), DoubleCell(0.5), Le64Cell(10000), DateTimeCell(2459000, 1000),
                   vfp.Memo("ole", 9, 2), Pad("ab", 5) + "\x02", std::string("\1\2\3\4", 4),
                   std::string(1, '\x01')});
    vfp.AddRecord({Pad("", 8), Pad("", 6), Pad("", 8), "?", Le32Cell(0), Le32Cell(0),
                   DoubleCell(0), Le64Cell(0), DateTimeCell(0, 0), Le32Cell(0), Pad("", 6),
                   std::string(4, '\0'), std::string(1, '\x02')},
                  true);
    WriteCdx(scratch, {Tag("NAME", "UPPER(NAME)", {{"ANN", 1}, {"", 2}}),
                       Tag("D", "DTOS(D)", {{"20200229", 1}, {"", 2}}, false, true),
                       Tag("N", "N", {{FoxNumberKey(1.25), 1}, {FoxNumberKey(0), 2}})});
    WriteFile(dir + "/seed-vfp.bin",
              qvx::xbase::fuzz::JoinInput(vfp.TableBytes(), vfp.MemoBytes(), ReadBack(scratch)));

    TableWriter db4(0x8B, {{"NAME", 'C', 8}, {"N", 'N', 5}, {"F", 'F', 8, 2}, {"M", 'M', 10},
                            {"D", 'D', 8}},
                    MemoKind::kDbt4, 0x01);
    db4.AddRecord({Pad("x\x82y", 8), RightAligned("-12", 5), RightAligned("1.5E3", 8),
                   db4.Memo("dBASE IV memo", 3), "20200101"});
    TagSpec byDay = Tag("BYDAY", "D", {{DbaseNumberKey(2459000), 1}});
    byDay.numeric = true;
    TagSpec byNumber = Tag("BYN", "N", {{DbasePackedKey(-12), 1}});
    byNumber.packed = true;
    TagSpec some = Tag("SOME", "NAME", {{"x\x82y", 1}});
    some.forExpression = "N < 0";
    WriteMdx(scratch, {Tag("BYNAME", "NAME", {{"x\x82y", 1}}), byDay, byNumber, some});
    WriteFile(dir + "/seed-dbase4.bin",
              qvx::xbase::fuzz::JoinInput(db4.TableBytes(), db4.MemoBytes(), ReadBack(scratch)));

    TableWriter db3(0x83, {{"A", 'C', 4}, {"M", 'M', 10}}, MemoKind::kDbt3);
    db3.AddRecord({Pad("a", 4), db3.Memo("dBASE III memo", 1)});
    WriteFile(dir + "/seed-dbase3.bin",
              qvx::xbase::fuzz::JoinInput(db3.TableBytes(), db3.MemoBytes(), {}));
    std::remove(scratch.c_str());
    return 0;
}
