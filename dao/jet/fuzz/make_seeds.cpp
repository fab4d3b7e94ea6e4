// jet-fuzz-seeds DIR: writes the kept inputs of dao/jet/testdata into DIR.
//
// The seeds (seed-*) are small whole databases, so that a clone without the
// shared files still fuzzes past the header: a Jet 3, a Jet 4 and an ACE file,
// each with a table of every ordinary column type whose rows hold inline,
// single-page and chained long values, a deleted and an overflow row, stored
// properties, a query and a linked table in the catalog, and a primary key
// index whose tree is a node over two leaves. The Jet 3 and Jet 4
// files have the fuzz target's password, the Jet 4 file encoded pages and
// usage maps on pages of their own, the ACE file complex columns. Three more
// ACE seeds are the same database encrypted with each Office scheme under the
// fuzz target's password.
//
// The other inputs are a seed with one change that shows a fault the fuzzer
// found in an input made from a shared file (those stay out of the tree).
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "jet/fuzz/read_input.h"
#include "jet/image_builder.h"

namespace qvx::jet::fuzz {
namespace {

using format::ColumnType;
using format::Version;
using testing::ColumnSpec;
using testing::ImageBuilder;
using testing::IndexEntrySpec;
using testing::IndexPageSpec;
using testing::IndexSpec;
using testing::RowValues;

using Bytes = std::vector<uint8_t>;

Bytes Le(uint64_t v, size_t n) {
    return ImageBuilder::Le(v, n);
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

template <typename T>
Bytes Raw(T v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// An LvProp blob: the name pool, a Description for the table and Required on
// column `required`.
Bytes Properties(const ImageBuilder& b, const std::u16string& required) {
    auto chunk = [](uint16_t type, const Bytes& payload) {
        return Cat({Le(payload.size() + 6, 4), Le(type, 2), payload});
    };
    auto entry = [](uint8_t type, uint16_t name, const Bytes& value) {
        return Cat({Le(value.size() + 8, 2), {0, type}, Le(name, 2), Le(value.size(), 2), value});
    };
    auto block = [&](uint16_t type, const std::u16string& target, const Bytes& entries) {
        const Bytes name = b.Text(target);
        const Bytes body = Cat({Le(name.size(), 2), name, entries});
        return chunk(type, Cat({Le(body.size() + 4, 4), body}));
    };
    const Bytes required8 = b.Text(u"Required"), description = b.Text(u"Description");
    const Bytes names =
        Cat({Le(required8.size(), 2), required8, Le(description.size(), 2), description});
    const char* magic = b.layout().jet3 ? format::kPropMagicJet3 : format::kPropMagicJet4;
    return Cat(
        {Bytes(magic, magic + 4), chunk(format::kPropChunkNames, names),
         block(format::kPropChunkObject, u"",
               entry(static_cast<uint8_t>(ColumnType::kText), 1, b.Text(u"Bestellungen \u00e4"))),
         block(format::kPropChunkColumn, required,
               entry(static_cast<uint8_t>(ColumnType::kBoolean), 0, {0xFF}))});
}

// What a kept input changes in its seed to show a fault the fuzzer found.
enum class Fault {
    kNone,
    kDamagedDescriptor,  // an encrypted seed whose descriptor's XML breaks off inside a tag
    kComplexColumnsUnlisted,  // the catalog lists MSysComplexColumns under another name
    kComplexColumnsOfItsOwn,  // MSysComplexColumns's definition has a complex column
};

Bytes Seed(Version version, Fault fault = Fault::kNone,
           const std::optional<format::OfficeEncryptionParams>& encryption = std::nullopt) {
    ImageBuilder b(version);
    const bool jet3 = version == Version::kJet3;
    const bool ace = version >= Version::kAce12;
    if (encryption) {
        b.SetOfficeEncryption(*encryption, kPassword);
    } else if (jet3) {
        b.SetPasswordBytes({'p', 'a', 's', 's', 'w', 'o', 'r', 'd'});
    } else if (!ace) {
        b.SetPassword(kPassword);
        b.SetDatabaseKey(0x2F0A7C31);
        b.SetReferenceMaps(true);
    }

    // ACE: a multi-valued column, described by MSysComplexColumns and its template.
    uint32_t complexTemplate = 0, complexColumns = 0;
    std::vector<ColumnSpec> cc = {{u"ColumnName", ColumnType::kText, 128, false},
                                  {u"ComplexID", ColumnType::kLong},
                                  {u"ComplexTypeObjectID", ColumnType::kLong}};
    RowValues ccRow;
    if (fault == Fault::kComplexColumnsOfItsOwn) {
        cc.push_back({u"more", ColumnType::kComplex, 4, true, 0, 0, 0, 0, 5});
        ccRow.resize(1);
    }
    if (ace) {
        complexTemplate = b.AddTable({{u"value", ColumnType::kLong}}, {}, 0);
        complexColumns = b.AddTable(cc, {}, 1);
        const uint32_t page = b.AddDataPage(complexColumns);
        b.OwnPage(complexColumns, page);
        ccRow.insert(ccRow.begin(), {b.Text(u"tags"), Le(5, 4), Le(complexTemplate, 4)});
        b.AddRow(page, b.EncodeRow(cc, ccRow));
    }

    const uint16_t textBytes = jet3 ? 255 : 510;  // 255 characters
    std::vector<ColumnSpec> cols = {
        {u"id", ColumnType::kLong, 0, true, format::kColumnAutoLong},
        {u"name", ColumnType::kText, textBytes, false},
        {u"note", ColumnType::kMemo, 0, false},
        {u"pic", ColumnType::kOle, 0, false},
        {u"paid", ColumnType::kCurrency},
        {u"seen", ColumnType::kDateTime},
        {u"vip", ColumnType::kBoolean},
        {u"qty", ColumnType::kInteger},
        {u"small", ColumnType::kByte},
        {u"ratio", ColumnType::kSingle},
        {u"rate", ColumnType::kDouble},
        {u"code", ColumnType::kBinary, 8, false},
    };
    if (!jet3) {
        cols.push_back({u"key", ColumnType::kGuid});
        cols.push_back({u"amount", ColumnType::kNumeric, 0, true, 0, 0, 18, 2});
    }
    if (ace) {
        cols.push_back({u"big", ColumnType::kBigInt});
        cols.push_back({u"stamp", ColumnType::kExtDateTime});
        cols.push_back({u"tags", ColumnType::kComplex, 4, true, 0, 0, 0, 0, 5});
    }
    const uint32_t root = b.AddPage(), firstLeaf = b.AddPage(), lastLeaf = b.AddPage();
    const uint32_t tdef =
        b.AddTable(cols, {IndexSpec{u"PrimaryKey", {{0, true}}, 0x01, 1, root}}, 5);
    const uint32_t data = b.AddDataPage(tdef), moved = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    b.OwnPage(tdef, moved);

    // Long values: one stored whole on a page of its own kind, one chained
    // over two rows of it; the others stay in their row.
    const uint32_t lval = b.AddDataPage(0);
    Bytes picture(300);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 37);
    const uint16_t single = b.AddRow(lval, picture);
    std::u16string essay;
    for (int i = 0; i < 90; ++i)
        essay += u"Zeile " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"; ";
    const Bytes essayBytes = b.Text(essay);
    const size_t half = essayBytes.size() / 2;
    const uint16_t tail =
        b.AddRow(lval, Cat({Le(0, 4), Bytes(essayBytes.begin() + static_cast<std::ptrdiff_t>(half),
                                            essayBytes.end())}));
    const uint16_t head = b.AddRow(
        lval,
        Cat({Le((lval << 8) | tail, 4),
             Bytes(essayBytes.begin(), essayBytes.begin() + static_cast<std::ptrdiff_t>(half))}));
    const Bytes inlineMemo = b.Text(u"Gr\u00fc\u00dfe");
    const Bytes longPicture = ImageBuilder::LongValueRef(
        format::kLongValueSinglePage, static_cast<uint32_t>(picture.size()), (lval << 8) | single);
    const Bytes longEssay =
        ImageBuilder::LongValueRef(0, static_cast<uint32_t>(essayBytes.size()), (lval << 8) | head);

    const Bytes guid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes amount = Cat({{0x80}, Le(0, 4), Le(0, 4), Le(0, 4), Le(123456, 4)});  // -1234.56
    Bytes stamp(42, 0);
    const char kStamp[] =
        "0000000000000738000:000000045296"
        "1234567:7";
    std::memcpy(stamp.data(), kStamp, std::strlen(kStamp));
    auto row = [&](uint32_t id, const std::u16string& name, const Bytes& note, const Bytes& pic,
                   bool vip) {
        RowValues v = {Le(id, 4),
                       b.Text(name),
                       note,
                       pic,
                       Le(id * 12345, 8),
                       Raw(45000.25 + id),
                       Le(vip, 1),
                       Le(static_cast<uint16_t>(-static_cast<int>(id)), 2),
                       Le(id, 1),
                       Raw(0.5f * static_cast<float>(id)),
                       Raw(-1e300 / id),
                       Bytes{0xDE, 0xAD, static_cast<uint8_t>(id)}};
        if (!jet3) {
            v.push_back(guid);
            v.push_back(amount);
        }
        if (ace) {
            v.push_back(Le(static_cast<uint64_t>(-5000000000LL) * id, 8));
            v.push_back(stamp);
            v.push_back(Le(30 + id, 4));
        }
        return b.EncodeRow(cols, v);
    };
    b.AddRow(data, row(1, u"Anna M\u00fcller",
                       ImageBuilder::LongValueRef(format::kLongValueInline,
                                                  static_cast<uint32_t>(inlineMemo.size()), 0,
                                                  inlineMemo),
                       longPicture, true));
    b.AddRow(data,
             row(2, u"Bernd", longEssay,
                 ImageBuilder::LongValueRef(format::kLongValueInline, 2, 0, {0xAB, 0xCD}), false));
    b.AddRow(data, row(3, u"gone", {}, {}, false), format::kRowDeletedFlag);
    // A row that grew and moved: its slot points at its bytes on another page,
    // where they are flagged deleted as Access leaves them.
    b.AddRow(moved, row(4, u"moved on", {}, {}, true), format::kRowDeletedFlag);
    b.AddRow(data, Le((moved << 8) | 0, 4), format::kRowOverflowFlag);
    RowValues nulls(cols.size());
    nulls[0] = Le(5, 4);
    b.AddRow(data, b.EncodeRow(cols, nulls));
    // Long enough for Jet 3's jump table (a row past 256 bytes).
    b.AddRow(data, row(6, std::u16string(250, u'x'), {}, {}, false));

    // The primary key's tree: ids 1 and 2 on one leaf, 4 to 6 on the next (sharing a prefix),
    // and a root node over both. Id 4's entry names the slot that points at its moved bytes.
    auto entry = [&](uint32_t id, uint8_t slot, uint32_t child = 0) {
        const uint32_t u = id ^ 0x80000000u;
        return IndexEntrySpec{{0x7F, static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16),
                               static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)},
                              data,
                              slot,
                              child};
    };
    b.WriteIndexPage(firstLeaf, tdef,
                     IndexPageSpec{true, 0, lastLeaf, 0, 0, {entry(1, 0), entry(2, 1)}});
    b.WriteIndexPage(
        lastLeaf, tdef,
        IndexPageSpec{true, firstLeaf, 0, 0, 4, {entry(4, 3), entry(5, 4), entry(6, 5)}});
    b.WriteIndexPage(
        root, tdef,
        IndexPageSpec{false, 0, 0, 0, 0, {entry(2, 1, firstLeaf), entry(6, 5, lastLeaf)}});

    b.AddCatalogTable(u"Orders", tdef, 0, Properties(b, u"name"));
    if (ace) {
        b.AddCatalogTable(u"MSysComplexType_Long", complexTemplate, format::kObjectFlagSystem);
        b.AddCatalogTable(fault == Fault::kComplexColumnsUnlisted ? u"\u00b3SysComplexColumns"
                                                                  : u"MSysComplexColumns",
                          complexColumns, format::kObjectFlagSystem);
    }
    b.AddCatalogLinked(u"Remote", u"C:\\data\\other.mdb", u"Customers");
    b.AddCatalogQuery(u"Recent", -2147483640, 0);
    Bytes image = b.Finish();
    if (fault == Fault::kDamagedDescriptor) {
        // Cut the descriptor just after "<keyData" by shortening its length field.
        const size_t start = format::kEncryptionInfoOffsetAce + 2;
        const std::string d(image.begin() + start, image.begin() + start + 0x400);
        const size_t cut = d.find("<keyData") + 8;
        image[start - 2] = static_cast<uint8_t>(cut);
        image[start - 1] = static_cast<uint8_t>(cut >> 8);
    }
    return image;
}

}  // namespace
}  // namespace qvx::jet::fuzz

int main(int argc, char** argv) {
    using namespace qvx::jet;
    if (argc != 2) {
        std::fprintf(stderr, "usage: jet-fuzz-seeds DIR\n");
        return 2;
    }
    using format::Version;
    using fuzz::Fault;
    using format::HashAlgorithm;
    using format::OfficeEncryptionParams;
    using format::OfficeScheme;
    // The agile seed's spin count is low, so the fuzzer spends its time past the key derivation.
    const OfficeEncryptionParams agile{OfficeScheme::kAgile, 256, HashAlgorithm::kSha512, 1000};
    const struct {
        const char* name;
        Version version;
        Fault fault;
        std::optional<OfficeEncryptionParams> encryption;
    } seeds[] = {
        {"seed-jet3.mdb", Version::kJet3, Fault::kNone, {}},
        {"seed-jet4.mdb", Version::kJet4, Fault::kNone, {}},
        {"seed-ace.accdb", Version::kAce16, Fault::kNone, {}},
        {"seed-ace-rc4.accdb", Version::kAce12, Fault::kNone,
         OfficeEncryptionParams{OfficeScheme::kRc4CryptoApi, 128}},
        {"seed-ace-standard.accdb", Version::kAce14, Fault::kNone,
         OfficeEncryptionParams{OfficeScheme::kStandard, 128}},
        {"seed-ace-agile.accdb", Version::kAce16, Fault::kNone, agile},
        // Must end with 3343 at the open, never read the pages it cannot decrypt.
        {"damaged-descriptor.accdb", Version::kAce16, Fault::kDamagedDescriptor, agile},
        // Gave 3265, "no table of that name", for the table with the complex column.
        {"complex-columns-unlisted.accdb", Version::kAce16, Fault::kComplexColumnsUnlisted, {}},
        // Overflowed the stack: refining the column opened the table it is in, without end.
        {"complex-columns-of-its-own.accdb", Version::kAce16, Fault::kComplexColumnsOfItsOwn, {}},
    };
    for (const auto& s : seeds) {
        const std::vector<uint8_t> image = fuzz::Seed(s.version, s.fault, s.encryption);
        const std::filesystem::path path = std::filesystem::path(argv[1]) / s.name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        if (!out) {
            std::fprintf(stderr, "jet-fuzz-seeds: cannot write %s\n", path.string().c_str());
            return 1;
        }
    }
    return 0;
}
