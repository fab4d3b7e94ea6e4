// Opening databases and what they say about themselves: errors of the open,
// the database password, encoded pages, the catalog, schemas with every column
// type, index definitions, and known values of the shared files.
#include "jet/database.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "jet/column_value.h"
#include "jet/image_builder.h"
#include "jet/test_files.h"
#include "qvxwin/codepage.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using format::Version;
using testing::AccessDataDir;
using testing::ColumnSpec;
using testing::ImageBuilder;
using testing::IndexSpec;

std::vector<uint8_t> Le(uint64_t v, size_t n) {
    return ImageBuilder::Le(v, n);
}

std::vector<uint8_t> SmallImage(Version v = Version::kJet4) {
    ImageBuilder b(v);
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong}};
    const uint32_t tdef = b.AddTable(cols, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    b.AddRow(data, b.EncodeRow(cols, {Le(42, 4)}));
    b.AddCatalogTable(u"T", tdef);
    return b.Finish();
}

class TempDir {
  public:
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("qvxjet-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                 std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const auto p = path_ / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    std::filesystem::path path() const { return path_; }

  private:
    std::filesystem::path path_;
};

TEST(OpenTest, ErrorsOfThePathAndTheFormat) {
    TempDir dir;
    std::vector<uint8_t> text(5000, 'x');
    auto ace = SmallImage(Version::kAce12);
    struct Case {
        const char* what;
        std::string path;
        int32_t code;
    } cases[] = {
        {"nothing there", (dir.path() / "missing.mdb").string(), kErrFileNotFound},
        {"a directory", dir.path().string(), kErrNotValidPath},
        {"an empty file", dir.Write("empty.mdb", {}), kErrUnrecognizedFormat},
        {"a text file", dir.Write("text.mdb", text), kErrUnrecognizedFormat},
        {"half a page",
         dir.Write("half.mdb", std::vector<uint8_t>(ace.begin(), ace.begin() + 3000)),
         kErrUnrecognizedFormat},
        {"a good file", dir.Write("good.accdb", ace), 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Database> db;
        Status st = Database::Open(c.path, {}, &db);
        EXPECT_EQ(st.number(), c.code) << c.what << ": " << st.message();
        EXPECT_EQ(db != nullptr, c.code == 0) << c.what;
        if (c.code != 0) {
            EXPECT_FALSE(st.message().empty()) << c.what;
        }
    }
}

TEST(OpenTest, TheDatabasePasswordIsChecked) {
    struct Case {
        Version version;
        std::optional<std::u16string> given;
        int32_t code;
    } cases[] = {
        {Version::kJet4, std::nullopt, kErrPasswordInvalid},
        {Version::kJet4, u"", kErrPasswordInvalid},
        {Version::kJet4, u"Geheim\u00df", 0},
        {Version::kJet4, u"geheim\u00df", kErrPasswordInvalid},  // case matters
        {Version::kJet4, u"Geheim\u00df ", kErrPasswordInvalid},
        {Version::kJet3, u"Geheim\u00df", 0},
        {Version::kJet3, u"Geheim", kErrPasswordInvalid},
    };
    for (const Case& c : cases) {
        ImageBuilder b(c.version);
        if (c.version == Version::kJet3) {
            b.SetPasswordBytes({'G', 'e', 'h', 'e', 'i', 'm', 0xDF});
        } else {
            b.SetPassword(u"Geheim\u00df");
        }
        OpenOptions o;
        o.password = c.given;
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(b.Finish(), o, &db);
        EXPECT_EQ(st.number(), c.code);
        EXPECT_EQ(st.message().find("Geheim"), std::string::npos)
            << "the password leaks into the message";
        if (st.ok()) {
            EXPECT_TRUE(db->header().hasPassword);
        }
    }
}

TEST(OpenTest, APasswordGivenToAnUnprotectedDatabaseIsIgnored) {
    OpenOptions o;
    o.password = u"anything";
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(SmallImage(), o, &db).ok());
    EXPECT_FALSE(db->header().hasPassword);
}

TEST(OpenTest, Jet4PagesEncodedWithTheDatabaseKeyAreRead) {
    ImageBuilder b(Version::kJet4);
    b.SetDatabaseKey(0x5EED1234);
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                          {u"s", ColumnType::kText, 20, false}};
    const uint32_t tdef = b.AddTable(cols, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    b.AddRow(data, b.EncodeRow(cols, {Le(9, 4), b.Text(u"encoded")}));
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    EXPECT_TRUE(db->header().pagesEncoded);
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"t", &t).ok());
    auto c = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(c->Next(&on).ok() && on);
    Value v;
    ASSERT_TRUE(c->Read(1, &v).ok());
    EXPECT_EQ(v, Value(std::u16string(u"encoded")));
}

// Jet 3 text is in the code page the header names; a header that names none leaves it to
// the sort order's language, and General to the process ANSI code page.
TEST(OpenTest, Jet3TextIsReadInTheCodePageOfTheHeader) {
    const std::vector<uint8_t> cyrillic = {0xC6, 0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2};
    const std::vector<uint8_t> greek = {0xD9, 0xCA, 0xE1, 0xEB, 0xDD};
    WCHAR ansi[2] = {};
    ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, ansi, 2));
    struct Case {
        const char* what;
        uint16_t codePage;
        uint16_t sortOrder;
        std::vector<uint8_t> bytes;
        std::u16string expect;
    } cases[] = {
        {"Cyrillic", 1251, 1049, cyrillic, u"\u0416\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"Cyrillic, General sort order", 1251, 1033, cyrillic,
         u"\u0416\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"Greek", 1253, 1032, greek, u"\u03A9\u039A\u03B1\u03BB\u03AD"},
        {"Central European", 1250, 1045, {0xC8, 0xA3, 0xF3}, u"\u010C\u0141\u00F3"},
        {"Turkish", 1254, 1055, {0xDD, 0xFD, 0xFE}, u"\u0130\u0131\u015F"},
        {"Hebrew", 1255, 1037, {0xF9, 0xEC, 0xE5, 0xED}, u"\u05E9\u05DC\u05D5\u05DD"},
        {"Arabic", 1256, 1025, {0xDA, 0xD3}, u"\u0639\u0633"},
        {"Baltic", 1257, 1257, {0xFE, 0xD0}, u"\u017E\u0160"},
        {"Vietnamese", 1258, 1066, {0xD0, 0xF4, 0xCC}, u"\u0110\u00F4\u0300"},
        {"Thai", 874, 1054, {0xA1, 0xCA}, u"\u0E01\u0E2A"},
        {"no code page, Cyrillic sort order", 0, 1049, cyrillic,
         u"\u0416\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"no code page, Greek sort order", 0, 1032, greek, u"\u03A9\u039A\u03B1\u03BB\u03AD"},
        {"no code page, General sort order", 0, 1033, {0xE9}, std::u16string(1, ansi[0])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageBuilder b(Version::kJet3);
        b.SetCodePage(c.codePage);
        b.SetSortOrder(c.sortOrder);
        const std::vector<ColumnSpec> cols = {{u"s", ColumnType::kText, 20, false}};
        const uint32_t tdef = b.AddTable(cols, {}, 1);
        const uint32_t data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.AddRow(data, b.EncodeRow(cols, {c.bytes}));
        b.AddCatalogTable(u"T", tdef);
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(b.Finish(), {}, &db);
        ASSERT_TRUE(st.ok()) << st.message();
        std::shared_ptr<Table> t;
        ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
        auto cursor = t->OpenCursor();
        bool on = false;
        ASSERT_TRUE(cursor->Next(&on).ok() && on);
        Value v;
        st = cursor->Read(0, &v);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(v, Value(c.expect));
    }
}

// An ACE image whose table T holds the numbers 0..rows-1 over several data pages, encrypted
// with `params` under the password "secret".
std::vector<uint8_t> EncryptedImage(const format::OfficeEncryptionParams& params,
                                    int32_t rows = 600) {
    ImageBuilder b(Version::kAce14);
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong}};
    const uint32_t tdef = b.AddTable(cols, {}, static_cast<uint32_t>(rows));
    for (int32_t i = 0; i < rows; ++i)
        b.AppendRow(tdef, b.EncodeRow(cols, {Le(static_cast<uint32_t>(i), 4)}));
    b.AddCatalogTable(u"T", tdef);
    b.SetOfficeEncryption(params, u"secret");
    return b.Finish();
}

std::vector<int32_t> Ids(Database& db) {
    std::shared_ptr<Table> t;
    EXPECT_TRUE(db.OpenTable(u"T", &t).ok());
    std::vector<int32_t> out;
    if (!t)
        return out;
    auto c = t->OpenCursor();
    for (bool on; c->Next(&on).ok() && on;) {
        Value v;
        EXPECT_TRUE(c->Read(0, &v).ok());
        out.push_back(std::get<int32_t>(v));
    }
    return out;
}

struct SchemeCase {
    const char* name;
    format::OfficeEncryptionParams params;
};

std::vector<SchemeCase> SchemeCases() {
    using format::Chaining;
    using format::HashAlgorithm;
    using format::OfficeScheme;
    return {
        {"rc4-128", {OfficeScheme::kRc4CryptoApi, 128}},
        {"rc4-40", {OfficeScheme::kRc4CryptoApi, 40}},
        {"standard-128", {OfficeScheme::kStandard, 128}},
        {"standard-256", {OfficeScheme::kStandard, 256}},
        {"agile-sha512", {OfficeScheme::kAgile, 256, HashAlgorithm::kSha512, 1000}},
        {"agile-sha1-aes128", {OfficeScheme::kAgile, 128, HashAlgorithm::kSha1, 7}},
        {"agile-sha256-cfb", {OfficeScheme::kAgile, 192, HashAlgorithm::kSha256, 0,
                              Chaining::kCfb8, false}},
    };
}

TEST(EncryptionTest, EverySchemeOpensWithItsPasswordOnly) {
    std::vector<int32_t> expected(600);
    for (int32_t i = 0; i < 600; ++i) expected[static_cast<size_t>(i)] = i;
    for (const SchemeCase& c : SchemeCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> image = EncryptedImage(c.params);
        OpenOptions o;
        o.password = u"secret";
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(image, o, &db);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(db->header().officeEncryption, c.params.scheme);
        EXPECT_TRUE(db->header().hasPassword);
        EXPECT_FALSE(db->header().pagesEncoded);
        EXPECT_GT(db->header().pageCount, 6u);
        EXPECT_EQ(Ids(*db), expected);

        for (const auto& given :
             {std::optional<std::u16string>(), std::optional<std::u16string>(u""),
              std::optional<std::u16string>(u"Secret"), std::optional<std::u16string>(u"secret ")}) {
            OpenOptions wrong;
            wrong.password = given;
            st = Database::OpenImage(image, wrong, &db);
            EXPECT_EQ(st.number(), kErrPasswordInvalid);
            EXPECT_EQ(st.message().find("secret"), std::string::npos);
        }
    }
}

// The page ciphers keep their library contexts from page to page: with a cache of one page,
// every page is decrypted again on the second pass, after pages of other tables and out of the
// order the writer encrypted them in.
TEST(EncryptionTest, PagesDecryptedAgainReadTheSame) {
    std::vector<int32_t> expected(600);
    for (int32_t i = 0; i < 600; ++i) expected[static_cast<size_t>(i)] = i;
    for (const SchemeCase& c : SchemeCases()) {
        SCOPED_TRACE(c.name);
        OpenOptions o;
        o.password = u"secret";
        o.cachePages = 1;
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(EncryptedImage(c.params), o, &db);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(Ids(*db), expected);
        std::vector<int32_t> again = Ids(*db);
        EXPECT_EQ(again, expected);
    }
}

TEST(EncryptionTest, APasswordOverTheSchemesLimitIsNotValid) {
    // A file cannot have been encrypted under it, so it is refused before any work is done.
    const std::vector<uint8_t> image =
        EncryptedImage({format::OfficeScheme::kRc4CryptoApi, 128}, 1);
    OpenOptions o;
    o.password = std::u16string(u"secret") + std::u16string(300, u'x');
    std::unique_ptr<Database> db;
    EXPECT_EQ(Database::OpenImage(image, o, &db).number(), kErrPasswordInvalid);
}

TEST(EncryptionTest, ASpinCountAboveTheCallersBoundIsNotSupported) {
    const std::vector<uint8_t> image = EncryptedImage(
        {format::OfficeScheme::kAgile, 128, format::HashAlgorithm::kSha1, 5000}, 1);
    OpenOptions o;
    o.password = u"secret";
    o.maxSpinCount = 4999;
    std::unique_ptr<Database> db;
    EXPECT_EQ(Database::OpenImage(image, o, &db).number(), kErrNotSupported);
    o.maxSpinCount = 5000;
    EXPECT_TRUE(Database::OpenImage(image, o, &db).ok());
}

// Replaces the first `from` after the descriptor's start with `to`, keeping the length field
// in step.
std::vector<uint8_t> EditDescriptor(std::vector<uint8_t> image, const std::string& from,
                                    const std::string& to) {
    const size_t start = format::kEncryptionInfoOffsetAce + 2;
    const size_t length = image[start - 2] | (image[start - 1] << 8);
    std::string d(image.begin() + start, image.begin() + start + length);
    const size_t at = d.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos)
        return image;
    d.replace(at, from.size(), to);
    std::fill(image.begin() + start, image.begin() + start + length + 64, 0);
    std::copy(d.begin(), d.end(), image.begin() + start);
    image[start - 2] = static_cast<uint8_t>(d.size());
    image[start - 1] = static_cast<uint8_t>(d.size() >> 8);
    return image;
}

TEST(EncryptionTest, DamagedOrForeignDescriptorsAreRefusedClearly) {
    using format::OfficeScheme;
    const auto agile =
        EncryptedImage({OfficeScheme::kAgile, 256, format::HashAlgorithm::kSha512, 10}, 1);
    const auto rc4 = EncryptedImage({OfficeScheme::kRc4CryptoApi, 128}, 1);
    auto at = [](std::vector<uint8_t> image, size_t offset, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset));
        return image;
    };
    const size_t info = format::kEncryptionInfoOffsetAce;
    struct Case {
        const char* what;
        std::vector<uint8_t> image;
        int32_t number;
    } cases[] = {
        {"length past the page", at(agile, info, {0xFF, 0xFF}), kErrUnrecognizedFormat},
        {"length too short", at(agile, info, {3, 0}), kErrUnrecognizedFormat},
        {"unknown version", at(agile, info + 2, {9, 0, 9, 0}), kErrUnrecognizedFormat},
        {"extensible scheme", at(agile, info + 2, {4, 0, 3, 0}), kErrNotSupported},
        {"agile reserved word", at(agile, info + 6, {0x41}), kErrUnrecognizedFormat},
        {"xml cut inside a tag", EditDescriptor(agile, "<keyEncryptors>", "<keyEncryptors"),
         kErrUnrecognizedFormat},
        {"no keyData", EditDescriptor(agile, "<keyData ", "<keyDatum "), kErrUnrecognizedFormat},
        {"salt not base64", EditDescriptor(agile, "saltValue=\"", "saltValue=\"*"),
         kErrUnrecognizedFormat},
        {"salt size disagrees", EditDescriptor(agile, "saltSize=\"16\"", "saltSize=\"15\""),
         kErrUnrecognizedFormat},
        {"hash size disagrees", EditDescriptor(agile, "hashSize=\"64\"", "hashSize=\"20\""),
         kErrUnrecognizedFormat},
        {"spin count past the limit", EditDescriptor(agile, "spinCount=\"10\"",
                                                     "spinCount=\"10000001\""),
         kErrUnrecognizedFormat},
        {"key value cut", EditDescriptor(agile, "encryptedKeyValue=\"", "encryptedKeyValue=\"AAAA"),
         kErrUnrecognizedFormat},
        {"another cipher", EditDescriptor(agile, "cipherAlgorithm=\"AES\"",
                                          "cipherAlgorithm=\"DES\""),
         kErrNotSupported},
        {"another hash", EditDescriptor(agile, "hashAlgorithm=\"SHA512\"",
                                        "hashAlgorithm=\"WHIRLPOOL\""),
         kErrNotSupported},
        {"certificate only", EditDescriptor(agile, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password",
                           "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate"),
         kErrNotSupported},
        {"header size past the descriptor", at(rc4, info + 10, {0xF0, 0xFF, 0, 0}),
         kErrUnrecognizedFormat},
        {"rc4 key size", at(rc4, info + 2 + 12 + 16, {0x88, 0, 0, 0}), kErrUnrecognizedFormat},
        {"another cipher id", at(rc4, info + 2 + 12 + 8, {0x02, 0x66}), kErrNotSupported},
        {"another hash id", at(rc4, info + 2 + 12 + 12, {0x03, 0x80}), kErrNotSupported},
    };
    for (const Case& c : cases) {
        OpenOptions o;
        o.password = u"secret";
        std::unique_ptr<Database> db;
        Status st = Database::OpenImage(c.image, o, &db);
        EXPECT_EQ(st.number(), c.number) << c.what << ": " << st.message();
        EXPECT_FALSE(st.message().empty()) << c.what;
    }
}

TEST(CatalogTest, TablesLinksAndQueries) {
    ImageBuilder b(Version::kJet4);
    const uint32_t user = b.AddTable({{u"a", ColumnType::kLong}}, {}, 0);
    const uint32_t sys = b.AddTable({{u"a", ColumnType::kLong}}, {}, 0);
    b.AddCatalogTable(u"Kunden", user);
    b.AddCatalogTable(u"MSysHidden", sys, 0x80000002u);
    b.AddCatalogLinked(u"Linked", u"C:\\data\\other.mdb", u"Remote");
    b.AddCatalogLinked(u"Dbf", u"C:\\dbf", u"ITEMS", u"dBASE IV;");
    b.AddCatalogQuery(u"Q1", -2147483640, 0x30);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    const Catalog& cat = db->catalog();

    const TableEntry* k = cat.FindTable(u"KUNDEN");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->kind, TableKind::kUser);
    EXPECT_EQ(k->definitionPage, user);
    ASSERT_NE(cat.FindTable(u"MSysObjects"), nullptr);
    EXPECT_EQ(cat.FindTable(u"MSysObjects")->kind, TableKind::kSystem);
    EXPECT_EQ(cat.FindTable(u"msyshidden")->kind, TableKind::kSystem);

    const TableEntry* l = cat.FindTable(u"Linked");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, TableKind::kLinked);
    EXPECT_EQ(l->connect, u";DATABASE=C:\\data\\other.mdb");
    EXPECT_EQ(l->foreignName, u"Remote");
    EXPECT_EQ(cat.FindTable(u"Dbf")->connect, u"dBASE IV;DATABASE=C:\\dbf");

    ASSERT_EQ(cat.queries.size(), 1u);
    EXPECT_EQ(cat.queries[0].name, u"Q1");
    EXPECT_EQ(cat.queries[0].objectId, -2147483640);
    EXPECT_EQ(cat.queries[0].flags, 0x30u);
    EXPECT_NE(cat.FindQuery(u"q1"), nullptr);

    std::shared_ptr<Table> t;
    EXPECT_EQ(db->OpenTable(u"Linked", &t).number(), kErrNotSupported);
    EXPECT_EQ(db->OpenTable(u"Nope", &t).number(), kErrItemNotFound);
    EXPECT_EQ(db->OpenTable(u"MSysObjects", &t).number(), 0);
}

TEST(SchemaTest, EveryColumnTypeWithItsDaoTypeSizeAndExactValue) {
    ImageBuilder b(Version::kAce16);
    const std::vector<ColumnSpec> cols = {
        {u"Bool", ColumnType::kBoolean},
        {u"Byte", ColumnType::kByte},
        {u"Int", ColumnType::kInteger},
        {u"Long", ColumnType::kLong, 0, true, format::kColumnAutoLong},
        {u"Money", ColumnType::kCurrency},
        {u"Single", ColumnType::kSingle},
        {u"Double", ColumnType::kDouble},
        {u"Date", ColumnType::kDateTime},
        {u"Bin", ColumnType::kBinary, 16, false},
        {u"Text", ColumnType::kText, 80, false},  // 40 characters
        {u"Ole", ColumnType::kOle, 0, false},
        {u"Memo", ColumnType::kMemo, 0, false},
        {u"Guid", ColumnType::kGuid, 0, true, format::kColumnAutoGuid},
        {u"Dec", ColumnType::kNumeric, 0, true, 0, 0, 28, 4},
        {u"Big", ColumnType::kBigInt},
        {u"Ext", ColumnType::kExtDateTime},
        // Types of a later Access than this reader knows: their stored bytes.
        {u"NewVar", static_cast<ColumnType>(0x46), 510, false},
        {u"NewFix", static_cast<ColumnType>(0x47), 4, true},
        {u"NewLong", static_cast<ColumnType>(0x49), 0, false},
    };
    const uint32_t tdef = b.AddTable(cols, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    float single = 1.5f;
    double dbl = -2.25e-300, date = 36526.75;
    uint32_t sBits;
    uint64_t dBits, tBits;
    std::memcpy(&sBits, &single, 4);
    std::memcpy(&dBits, &dbl, 8);
    std::memcpy(&tBits, &date, 8);
    std::vector<uint8_t> guid(16);
    for (int i = 0; i < 16; ++i) guid[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 17);
    // -1234567890123456789012.3456 at scale 4: magnitude 12345678901234567890123456.
    std::vector<uint8_t> dec = {0x80};
    const uint32_t words[4] = {0, 0x000A36A4, 0x35EF3DAB, 0x7AB14AC0};
    for (uint32_t w : words) {
        auto le = Le(w, 4);
        dec.insert(dec.end(), le.begin(), le.end());
    }
    const std::string ext =
        "0000000000000730000:000000045296"
        "1234567:7";
    std::vector<uint8_t> extBytes(ext.begin(), ext.end());
    extBytes.resize(42, 0);
    const auto memo = b.Text(u"memo");
    b.AddRow(
        data,
        b.EncodeRow(cols,
                    {Le(1, 1), Le(200, 1), Le(static_cast<uint16_t>(-2), 2), Le(70000, 4),
                     Le(static_cast<uint64_t>(-50000), 8), Le(sBits, 4), Le(dBits, 8), Le(tBits, 8),
                     std::vector<uint8_t>{1, 2, 3}, b.Text(u"Stra\u00dfe \U0001F600"),
                     ImageBuilder::LongValueRef(format::kLongValueInline, 2, 0, {0xAB, 0xCD}),
                     ImageBuilder::LongValueRef(format::kLongValueInline,
                                                static_cast<uint32_t>(memo.size()), 0, memo),
                     guid, dec, Le(static_cast<uint64_t>(-9000000000000000000LL), 8), extBytes,
                     std::vector<uint8_t>{0xFF, 0xFE, 's', 'o'}, Le(0xFFFFFFF3, 4),
                     std::vector<uint8_t>(12, 0x5A)}));
    b.AddCatalogTable(u"All", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"All", &t).ok());
    ASSERT_EQ(t->schema().columns.size(), cols.size());

    struct Expect {
        int16_t daoType;
        int32_t daoSize;
        Value value;
    };
    Guid g;
    std::memcpy(g.bytes.data(), guid.data(), 16);
    const Expect expect[] = {
        {dbBoolean, 1, true},
        {dbByte, 1, uint8_t{200}},
        {dbInteger, 2, int16_t{-2}},
        {dbLong, 4, int32_t{70000}},
        {dbCurrency, 8, Currency{-50000}},
        {dbSingle, 4, 1.5f},
        {dbDouble, 8, -2.25e-300},
        {dbDate, 8, Date{36526.75}},
        {dbBinary, 16, Binary{{1, 2, 3}}},
        {dbText, 40, std::u16string(u"Stra\u00dfe \U0001F600")},
        {dbLongBinary, 0, Binary{{0xAB, 0xCD}}},
        {dbMemo, 0, std::u16string(u"memo")},
        {dbGUID, 16, g},
        {dbDecimal, 16,
         Decimal{true, 28, 4, 0x000A36A4, (uint64_t{0x35EF3DAB} << 32) | 0x7AB14AC0}},
        {dbBigInt, 8, BigInt{-9000000000000000000LL}},
        {dbDateTimeExtended, 42, ExtendedDateTime{730000, 45296, 1234567}},
        {dbBinary, 510, Binary{{0xFF, 0xFE, 's', 'o'}}},
        {dbBinary, 4, Binary{{0xF3, 0xFF, 0xFF, 0xFF}}},
        {dbLongBinary, 0, Binary{std::vector<uint8_t>(12, 0x5A)}},
    };
    auto c = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(c->Next(&on).ok() && on);
    for (size_t i = 0; i < cols.size(); ++i) {
        const ColumnInfo& ci = t->schema().columns[i];
        SCOPED_TRACE(testing::Utf8(ci.name));
        EXPECT_EQ(ci.name, cols[i].name);
        EXPECT_EQ(ci.daoType, expect[i].daoType);
        EXPECT_EQ(ci.daoSize, expect[i].daoSize);
        Value v;
        ASSERT_TRUE(c->Read(i, &v).ok());
        EXPECT_EQ(v, expect[i].value);
    }
    // A caller reuses one value row after row: whatever kind an earlier read left in it (a
    // longer or a shorter text too), a read replaces it whole.
    for (size_t i = 0; i < cols.size(); ++i) {
        for (size_t j = 0; j < cols.size(); ++j) {
            Value v = expect[j].value;
            ASSERT_TRUE(c->Read(i, &v).ok());
            EXPECT_EQ(v, expect[i].value) << i << " into the value of " << j;
        }
    }
    EXPECT_TRUE(t->schema().columns[3].autoNumber);
    EXPECT_TRUE(t->schema().columns[12].autoNumber);
    EXPECT_FALSE(t->schema().columns[1].autoNumber);
    EXPECT_EQ(t->schema().columns[13].precision, 28);
    EXPECT_EQ(t->schema().columns[13].scale, 4);
    EXPECT_FALSE(t->schema().columns[9].fixed);
    EXPECT_TRUE(t->schema().columns[1].fixed);
}

TEST(SchemaTest, ADefinitionOverSeveralPages) {
    for (Version v : {Version::kJet3, Version::kJet4}) {
        ImageBuilder b(v);
        std::vector<ColumnSpec> cols;
        for (int i = 0; i < 250; ++i)
            cols.push_back({u"column" + testing::U16(std::to_string(i)), ColumnType::kLong});
        const uint32_t tdef = b.AddTable(cols, {{u"PrimaryKey", {{249, true}}, 0x01, 1}}, 0);
        b.AddCatalogTable(u"Wide", tdef);
        std::unique_ptr<Database> db;
        ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
        std::shared_ptr<Table> t;
        Status st = db->OpenTable(u"Wide", &t);
        ASSERT_TRUE(st.ok()) << st.message();
        ASSERT_EQ(t->schema().columns.size(), 250u);
        EXPECT_EQ(t->schema().columns[249].name, u"column249");
        ASSERT_EQ(t->schema().indexes.size(), 1u);
        EXPECT_EQ(t->schema().indexes[0].columns.at(0).column, 249u);
    }
}

std::vector<uint8_t> Calc(const std::vector<uint8_t>& value) {
    return ImageBuilder::Calculated(value);
}

TEST(SchemaTest, CalculatedColumnsGiveTheirStoredResult) {
    ImageBuilder b(Version::kAce14);
    const std::vector<ColumnSpec> cols = {
        {u"a", ColumnType::kLong},
        // Access keeps every calculated result in the variable area, at its own length.
        {u"twice", ColumnType::kLong, 4 + 23, false, 0, format::kColumnCalculated},
        {u"label", ColumnType::kText, 100 + 23, false, 0, format::kColumnCalculated},
        {u"yes", ColumnType::kBoolean, 1 + 23, false, 0, format::kColumnCalculated},
        {u"amount", ColumnType::kNumeric, 16 + 23, false, 0, format::kColumnCalculated},
    };
    const uint32_t tdef = b.AddTable(cols, {}, 3);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    const std::vector<uint8_t> twice = Calc(Le(42, 4));
    const std::vector<uint8_t> yes = Calc({0xFF});
    // A Decimal result has a layout of its own: the count of the bytes after it, the value's
    // scale, its sign, then a 32-bit and a 64-bit word of magnitude: -123.45.
    const std::vector<uint8_t> amount = Calc({14, 0, 2, 0x80, 0, 0, 0, 0, 0x39, 0x30, 0, 0, 0, 0, 0, 0});
    // A fixed result with no bytes at all is a null.
    const std::vector<uint8_t> none = Calc({});
    b.AddRow(data, b.EncodeRow(cols, {Le(21, 4), twice, Calc(b.Text(u"n=21")), yes, amount}));
    b.AddRow(data, b.EncodeRow(cols, {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt}));
    b.AddRow(data, b.EncodeRow(cols, {Le(1, 4), none, Calc({}), none, none}));
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    EXPECT_TRUE(t->schema().columns[1].calculated);
    EXPECT_EQ(t->schema().columns[1].daoSize, 4);
    EXPECT_EQ(t->schema().columns[2].daoSize, 50);
    auto c = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(c->Next(&on).ok() && on);
    const Value expect[] = {int32_t{21}, int32_t{42}, std::u16string(u"n=21"), true,
                            Decimal{true, 28, 2, 0, 12345}};
    for (size_t i = 0; i < 5; ++i) {
        Value v;
        Status st = c->Read(i, &v);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(v, expect[i]) << i;
    }
    ASSERT_TRUE(c->Next(&on).ok() && on);
    for (size_t i = 0; i < 5; ++i) {
        Value v = expect[i];  // a null replaces what an earlier row left
        ASSERT_TRUE(c->Read(i, &v).ok());
        EXPECT_TRUE(IsNull(v)) << i;
    }
    ASSERT_TRUE(c->Next(&on).ok() && on);
    const Value empty[] = {int32_t{1}, Value{}, std::u16string(), Value{}, Value{}};
    for (size_t i = 0; i < 5; ++i) {
        Value v;
        Status st = c->Read(i, &v);
        ASSERT_TRUE(st.ok()) << st.message();
        EXPECT_EQ(v, empty[i]) << i;
    }
}

TEST(ValueTest, AnOrdinaryDecimalBeyond96BitsOrScale28IsDamage) {
    ColumnInfo info;
    info.jetType = static_cast<uint8_t>(ColumnType::kNumeric);
    info.precision = 18;
    info.scale = 2;
    ValueContext ctx;
    // Sign, then four 32-bit words, most significant first.
    std::vector<uint8_t> bytes(17, 0);
    bytes[0] = 0x80;
    bytes[13] = 7;
    Value v;
    ASSERT_TRUE(DecodeStoredValue(ctx, info, bytes, &v).ok());
    EXPECT_EQ(v, (Value{Decimal{true, 18, 2, 0, 7}}));
    bytes[4] = 1;  // a bit above the 96
    EXPECT_EQ(DecodeStoredValue(ctx, info, bytes, &v).number(), kErrUnrecognizedFormat);
    bytes[4] = 0;
    info.scale = 29;
    EXPECT_EQ(DecodeStoredValue(ctx, info, bytes, &v).number(), kErrUnrecognizedFormat);
}

TEST(SchemaTest, ComplexColumnsTakeTheirTypeFromTheTemplate) {
    ImageBuilder b(Version::kAce12);
    const std::vector<ColumnSpec> cc = {{u"ColumnName", ColumnType::kText, 128, false},
                                        {u"ComplexID", ColumnType::kLong},
                                        {u"ComplexTypeObjectID", ColumnType::kLong}};
    const uint32_t attachmentTemplate =
        b.AddTable({{u"FileData", ColumnType::kOle, 0, false}}, {}, 0);
    const uint32_t longTemplate = b.AddTable({{u"value", ColumnType::kLong}}, {}, 0);
    const uint32_t ccTable = b.AddTable(cc, {}, 2);
    const uint32_t ccData = b.AddDataPage(ccTable);
    b.OwnPage(ccTable, ccData);
    b.AddRow(ccData, b.EncodeRow(cc, {b.Text(u"files"), Le(7, 4), Le(attachmentTemplate, 4)}));
    b.AddRow(ccData, b.EncodeRow(cc, {b.Text(u"tags"), Le(8, 4), Le(longTemplate, 4)}));
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                          {u"files", ColumnType::kComplex, 4, true, 0, 0, 0, 0, 7},
                                          {u"tags", ColumnType::kComplex, 4, true, 0, 0, 0, 0, 8}};
    const uint32_t tdef = b.AddTable(cols, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    b.AddRow(data, b.EncodeRow(cols, {Le(1, 4), Le(31, 4), Le(32, 4)}));
    b.AddCatalogTable(u"MSysComplexType_Attachment", attachmentTemplate, 0x80000000u);
    b.AddCatalogTable(u"MSysComplexType_Long", longTemplate, 0x80000000u);
    b.AddCatalogTable(u"MSysComplexColumns", ccTable, 0x80000000u);
    b.AddCatalogTable(u"Docs", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    Status st = db->OpenTable(u"Docs", &t);
    ASSERT_TRUE(st.ok()) << st.message();
    const auto& c = t->schema().columns;
    EXPECT_TRUE(c[1].complex);
    EXPECT_EQ(c[1].complexId, 7);
    EXPECT_EQ(c[1].daoType, dbAttachment);
    EXPECT_EQ(c[2].daoType, dbComplexLong);
    auto cur = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(cur->Next(&on).ok() && on);
    Value v;
    ASSERT_TRUE(cur->Read(1, &v).ok());
    EXPECT_EQ(v, Value(ComplexKey{31}));
}

TEST(SchemaTest, RowsKeepTheBytesOfADeletedColumn) {
    // The table had a, gone, b, s; "gone" was deleted: the remaining columns
    // keep their numbers and offsets, and rows still hold gone's bytes.
    ImageBuilder b(Version::kJet4);
    const std::vector<ColumnSpec> original = {{u"a", ColumnType::kLong},
                                              {u"gone", ColumnType::kDouble},
                                              {u"b", ColumnType::kInteger},
                                              {u"s", ColumnType::kText, 20, false}};
    std::vector<ColumnSpec> now = {original[0], original[2], original[3]};
    now[0].number = 0;
    now[1].number = 2;
    now[1].fixedOffset = 12;
    now[2].number = 3;
    now[2].varIndex = 0;
    const uint32_t tdef = b.AddTable(now, {}, 1);
    const uint32_t data = b.AddDataPage(tdef);
    b.OwnPage(tdef, data);
    b.AddRow(data, b.EncodeRow(original, {Le(5, 4), Le(0x4000000000000000ull, 8), Le(9, 2),
                                          b.Text(u"kept")}));
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    ASSERT_EQ(t->schema().columns.size(), 3u);
    auto c = t->OpenCursor();
    bool on = false;
    ASSERT_TRUE(c->Next(&on).ok() && on);
    const Value expect[] = {int32_t{5}, int16_t{9}, std::u16string(u"kept")};
    for (size_t i = 0; i < 3; ++i) {
        Value v;
        ASSERT_TRUE(c->Read(i, &v).ok());
        EXPECT_EQ(v, expect[i]) << i;
    }
}

TEST(SchemaTest, UsageMapsByReference) {
    ImageBuilder b(Version::kJet4);
    b.SetReferenceMaps(true);
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong}};
    const uint32_t tdef = b.AddTable(cols, {}, 2);
    for (uint32_t id : {1u, 2u}) {
        const uint32_t data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        b.AddRow(data, b.EncodeRow(cols, {Le(id, 4)}));
    }
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    auto c = t->OpenCursor();
    std::vector<Value> ids;
    for (bool on; c->Next(&on).ok() && on;) {
        Value v;
        ASSERT_TRUE(c->Read(0, &v).ok());
        ids.push_back(v);
    }
    EXPECT_EQ(ids, (std::vector<Value>{int32_t{1}, int32_t{2}}));
}

TEST(SchemaTest, IndexDefinitions) {
    ImageBuilder b(Version::kJet4);
    const std::vector<ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                          {u"a", ColumnType::kText, 20, false},
                                          {u"b", ColumnType::kLong}};
    const uint32_t tdef = b.AddTable(cols,
                                     {{u"PrimaryKey", {{0, true}}, 0x09, 1},
                                      {u"ab", {{1, true}, {2, false}}, 0x02, 0},
                                      {u"fk", {{2, true}}, 0x00, 2}},
                                     0);
    b.AddCatalogTable(u"T", tdef);
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::OpenImage(b.Finish(), {}, &db).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    const auto& ix = t->schema().indexes;
    ASSERT_EQ(ix.size(), 3u);
    EXPECT_EQ(ix[0].name, u"PrimaryKey");
    EXPECT_TRUE(ix[0].primary && ix[0].unique && ix[0].required && !ix[0].foreign);
    ASSERT_EQ(ix[1].columns.size(), 2u);
    EXPECT_EQ(ix[1].columns[0].column, 1u);
    EXPECT_TRUE(ix[1].columns[0].ascending);
    EXPECT_EQ(ix[1].columns[1].column, 2u);
    EXPECT_FALSE(ix[1].columns[1].ascending);
    EXPECT_TRUE(ix[1].ignoreNulls && !ix[1].unique && !ix[1].primary);
    EXPECT_TRUE(ix[2].foreign);
    ASSERT_EQ(ix[2].columns.size(), 1u);
    EXPECT_EQ(ix[2].columns[0].column, 2u);
}

// Shared files: facts and values checked against what the files are known to hold.
class SharedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (AccessDataDir().empty())
            GTEST_SKIP() << "no shared Access files: set QVX_SHARED_DIR";
    }
    std::unique_ptr<Database> Open(const std::string& name, const OpenOptions& o = {}) {
        std::unique_ptr<Database> db;
        Status st = Database::Open((AccessDataDir() / name).string(), o, &db);
        EXPECT_TRUE(st.ok()) << name << ": " << st.message();
        return db;
    }
    std::vector<Value> FirstColumnValues(Database& db, const std::u16string& table, size_t column) {
        std::shared_ptr<Table> t;
        EXPECT_TRUE(db.OpenTable(table, &t).ok());
        std::vector<Value> out;
        if (!t)
            return out;
        auto c = t->OpenCursor();
        for (;;) {
            bool on = false;
            EXPECT_TRUE(c->Next(&on).ok());
            if (!on)
                break;
            Value v;
            EXPECT_TRUE(c->Read(column, &v).ok());
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(SharedFileTest, HeaderFacts) {
    struct Case {
        const char* file;
        Version version;
        uint32_t pageSize;
    } cases[] = {
        {"testV1997.mdb", Version::kJet3, 2048},      {"testV2003.mdb", Version::kJet4, 4096},
        {"testV2007.accdb", Version::kAce12, 4096},   {"testV2010.accdb", Version::kAce14, 4096},
        {"bigintV2016.accdb", Version::kAce16, 4096},
    };
    for (const Case& c : cases) {
        auto db = Open(c.file);
        ASSERT_TRUE(db);
        EXPECT_EQ(db->header().version, c.version) << c.file;
        EXPECT_EQ(db->header().pageSize, c.pageSize) << c.file;
        EXPECT_EQ(db->header().codePage, 1252) << c.file;
        EXPECT_EQ(db->header().sortOrder, 1033) << c.file;
        EXPECT_EQ(db->header().creationDate.has_value(), c.version != Version::kJet3) << c.file;
    }
    EXPECT_EQ(Open("testV2010.accdb")->header().sortOrderVersion, 1);
}

TEST_F(SharedFileTest, ThePasswordFilesOpenOnlyWithTheirPassword) {
    // A Jet 4 file with its password in the header, and an ACE file Access encrypted.
    for (const char* file : {"passwordV2003.mdb", "encryptedAgileV2010.accdb"}) {
        SCOPED_TRACE(file);
        const std::string path = (AccessDataDir() / file).string();
        for (const auto& given :
             {std::optional<std::u16string>(), std::optional<std::u16string>(u"Password"),
              std::optional<std::u16string>(u"passwor")}) {
            OpenOptions o;
            o.password = given;
            std::unique_ptr<Database> db;
            EXPECT_EQ(Database::Open(path, o, &db).number(), kErrPasswordInvalid);
        }
        OpenOptions o;
        o.password = u"password";
        auto db = Open(file, o);
        ASSERT_TRUE(db);
        EXPECT_EQ(FirstColumnValues(*db, u"Table1", 0),
                  (std::vector<Value>{int32_t{1}, int32_t{2}, int32_t{3}}));
        EXPECT_EQ(FirstColumnValues(*db, u"Table1", 1),
                  (std::vector<Value>{std::u16string(u"One"), std::u16string(u"Two"),
                                      std::u16string(u"Three")}));
    }
    OpenOptions o;
    o.password = u"password";
    EXPECT_EQ(Open("encryptedAgileV2010.accdb", o)->header().officeEncryption,
              format::OfficeScheme::kRc4CryptoApi);
}

TEST_F(SharedFileTest, ValuesLibmdbLoses) {
    // BigInt: libmdb gives no text.
    auto big = Open("bigintV2016.accdb");
    ASSERT_TRUE(big);
    EXPECT_EQ(FirstColumnValues(*big, u"Table", 1), (std::vector<Value>{BigInt{42}}));
    auto money = Open("currencyV2016.accdb");
    ASSERT_TRUE(money);
    EXPECT_EQ(FirstColumnValues(*money, u"Table", 1), (std::vector<Value>{Currency{420000}}));
    // Dates before 1900: 1582-10-15, 1582-10-14, 1492-01-10, 1392-01-10.
    auto old = Open("oldDatesV2007.accdb");
    ASSERT_TRUE(old);
    EXPECT_EQ(FirstColumnValues(*old, u"Table1", 1),
              (std::vector<Value>{Date{-115858}, Date{-115859}, Date{-149008}, Date{-185532}}));
}

// A value as a listing of the file writes it: Booleans as true/false, Currency with four
// decimals, Decimal exactly, text as UTF-8. Single is compared by parsing the listed digits,
// which name one float.
bool SameAsListed(const Value& v, const std::string& listed) {
    if (const float* f = std::get_if<float>(&v))
        return *f == std::strtof(listed.c_str(), nullptr);
    auto withScale = [](bool negative, std::string digits, int scale) {
        if (scale > 0) {
            if (digits.size() <= static_cast<size_t>(scale))
                digits.insert(0, static_cast<size_t>(scale) + 1 - digits.size(), '0');
            digits.insert(digits.size() - static_cast<size_t>(scale), ".");
        }
        return (negative ? "-" : "") + digits;
    };
    std::string shown;
    if (const bool* b = std::get_if<bool>(&v)) {
        shown = *b ? "true" : "false";
    } else if (const int32_t* i = std::get_if<int32_t>(&v)) {
        shown = std::to_string(*i);
    } else if (const Currency* c = std::get_if<Currency>(&v)) {
        const int64_t x = c->tenThousandths;
        shown = withScale(x < 0, std::to_string(x < 0 ? -x : x), 4);
    } else if (const Decimal* d = std::get_if<Decimal>(&v)) {
        // 96 bits as three 32-bit words, divided by ten until nothing is left.
        uint32_t w[3] = {static_cast<uint32_t>(d->high), static_cast<uint32_t>(d->low >> 32),
                         static_cast<uint32_t>(d->low)};
        std::string digits;
        while (w[0] || w[1] || w[2] || digits.empty()) {
            uint64_t rest = 0;
            for (uint32_t& word : w) {
                const uint64_t cur = (rest << 32) | word;
                word = static_cast<uint32_t>(cur / 10);
                rest = cur % 10;
            }
            digits.insert(digits.begin(), static_cast<char>('0' + rest));
        }
        shown = withScale(d->negative, digits, d->scale);
    } else if (const auto* t = std::get_if<std::u16string>(&v)) {
        shown = testing::Utf8(*t);
    } else {
        return false;
    }
    return shown == listed;
}

TEST_F(SharedFileTest, CalculatedColumnsAsAccessWroteThem) {
    auto db = Open("calcFieldTestV2010.accdb");
    ASSERT_TRUE(db);
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"Table1", &t).ok());
    // The types the columns' ResultType properties give; six of them differ from what the
    // definition stores (MonthlySalary Double, IsRich and BoolTest Integer, AllNames a Text of
    // no length, WeeklySalary Double, FloatTest Decimal).
    struct Column {
        const char16_t* name;
        int16_t daoType;
        int32_t daoSize;
    };
    const Column columns[] = {
        {u"ID", dbLong, 4},          {u"FirstName", dbText, 255},
        {u"LastName", dbText, 255},  {u"LastFirst", dbText, 243},
        {u"City", dbText, 255},      {u"LastFirstLen", dbLong, 4},
        {u"Salary", dbCurrency, 8},  {u"MonthlySalary", dbCurrency, 8},
        {u"IsRich", dbBoolean, 1},   {u"AllNames", dbMemo, 0},
        {u"WeeklySalary", dbDecimal, 16}, {u"SalaryTest", dbCurrency, 8},
        {u"BoolTest", dbBoolean, 1}, {u"Popularity", dbDecimal, 16},
        {u"DecimalTest", dbDecimal, 16}, {u"FloatTest", dbSingle, 4},
        {u"BigNumTest", dbDecimal, 16},
    };
    const auto& schema = t->schema().columns;
    ASSERT_EQ(schema.size(), std::size(columns));
    for (size_t i = 0; i < schema.size(); ++i) {
        EXPECT_EQ(schema[i].name, columns[i].name);
        EXPECT_EQ(schema[i].daoType, columns[i].daoType) << testing::Utf8(schema[i].name);
        EXPECT_EQ(schema[i].daoSize, columns[i].daoSize) << testing::Utf8(schema[i].name);
    }
    // The rows as an independent reader lists them (its 0E-8 and 2.787...E-7 written out).
    const std::vector<std::vector<std::string>> rows = {
        {"1", "Bruce", "Wayne", "Wayne, Bruce", "Gotham", "12", "1000000.0000", "83333.3333",
         "true", "Wayne, Bruce=Wayne, Bruce", "19230.7692307692", "1000000.0000", "true",
         "50.325000", "50.325000", "2583.2092", "56505085819.424791296572280180"},
        {"2", "Bart", "Simpson", "Simpson, Bart", "Springfield", "13", "-1.0000", "-0.0833",
         "false", "Simpson, Bart=Simpson, Bart", "-0.0192307692307692", "-1.0000", "true",
         "-36.222200", "-36.222200", "0.0035889593", "-0.0784734499180612994241100748"},
        {"3", "John", "Doe", "Doe, John", "Nowhere", "9", "0.0000", "0.0000", "false",
         "Doe, John=Doe, John", "0", "0.0000", "true", "0.012300", "0.012300", "0.0",
         "0.00000000"},
        {"4", "Test", "User", "User, Test", "Hockessin", "10", "100.0000", "8.3333", "false",
         "User, Test=User, Test", "1.92307692307692", "100.0000", "true", "102030405060.654321",
         "102030405060.654321", "1.27413E-10", "0.0000002787019289824216980830"},
    };
    auto c = t->OpenCursor();
    Value v;  // one value reused across columns and rows, as the engine does
    for (const auto& row : rows) {
        bool on = false;
        ASSERT_TRUE(c->Next(&on).ok() && on);
        for (size_t i = 0; i < row.size(); ++i) {
            Status st = c->Read(i, &v);
            ASSERT_TRUE(st.ok()) << testing::Utf8(schema[i].name) << ": " << st.message();
            EXPECT_TRUE(SameAsListed(v, row[i]))
                << testing::Utf8(schema[i].name) << " of row " << row[0] << ", listed " << row[i];
        }
    }
    bool on = true;
    ASSERT_TRUE(c->Next(&on).ok());
    EXPECT_FALSE(on);
}

TEST_F(SharedFileTest, ColumnsOfUnknownTypesAreTheirStoredBytes) {
    auto db = Open("unsupportedFieldsTestV2007.accdb");
    ASSERT_TRUE(db);
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"Test", &t).ok());
    const auto& cols = t->schema().columns;
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[1].daoType, dbBinary);
    EXPECT_EQ(cols[1].daoSize, 510);
    EXPECT_EQ(cols[2].daoType, dbBinary);
    EXPECT_EQ(cols[2].daoSize, 4);
    const auto text = [](std::string s) {
        std::vector<uint8_t> b = {0xFF, 0xFE};  // compressed text, as the bytes are stored
        b.insert(b.end(), s.begin(), s.end());
        return Binary{b};
    };
    EXPECT_EQ(FirstColumnValues(*db, u"Test", 0),
              (std::vector<Value>{int32_t{1}, int32_t{2}, int32_t{3}}));
    EXPECT_EQ(FirstColumnValues(*db, u"Test", 1),
              (std::vector<Value>{text("somedata"), text("other data"), Value{}}));
    EXPECT_EQ(FirstColumnValues(*db, u"Test", 2),
              (std::vector<Value>{Binary{{0x37, 0, 0, 0}}, Binary{{0xF3, 0xFF, 0xFF, 0xFF}},
                                  Binary{{2, 0, 0, 0}}}));
    EXPECT_EQ(FirstColumnValues(*db, u"Test", 3),
              (std::vector<Value>{ComplexKey{1}, ComplexKey{2}, ComplexKey{3}}));
    // The complex column's own values, in a column of another unknown type.
    EXPECT_EQ(FirstColumnValues(*db, u"f_3A10F39A50E2459E86B84E69EA5F753E_UnknownComplex", 0),
              (std::vector<Value>{text("baz"), text("foo"), text("baz")}));
}

TEST_F(SharedFileTest, LinkedTablesAndSavedQueries) {
    auto linker = Open("linkerTestV2007.accdb");
    ASSERT_TRUE(linker);
    const TableEntry* l = linker->catalog().FindTable(u"Table2");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, TableKind::kLinked);
    EXPECT_EQ(l->foreignName, u"Table1");
    EXPECT_EQ(l->connect, u";DATABASE=Z:\\jackcess_test\\linkeeTest.accdb");

    auto q = Open("queryTestV2003.mdb");
    ASSERT_TRUE(q);
    std::vector<std::u16string> names;
    for (const QueryEntry& e : q->catalog().queries) names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::u16string>{
                  u"SelectQuery", u"UpdateQuery", u"AppendQuery", u"DeleteQuery", u"MakeTableQuery",
                  u"CrosstabQuery", u"UnionQuery", u"PassthroughQuery", u"DataDefinitionQuery"}));
    // Every query has its rows in MSysQueries.
    const auto ids = FirstColumnValues(*q, u"MSysQueries", 0);
    for (const QueryEntry& e : q->catalog().queries)
        EXPECT_NE(std::find(ids.begin(), ids.end(), Value(e.objectId)), ids.end())
            << testing::Utf8(e.name);
}

TEST_F(SharedFileTest, RelationshipIndexesKeepTheirColumns) {
    auto db = Open("indexTestV2003.mdb");
    ASSERT_TRUE(db);
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"Table1", &t).ok());
    const auto& cols = t->schema().columns;
    std::map<std::u16string, std::u16string> firstColumn;
    for (const IndexInfo& ix : t->schema().indexes) {
        ASSERT_FALSE(ix.columns.empty()) << testing::Utf8(ix.name);
        firstColumn[ix.name] = cols[ix.columns[0].column].name;
    }
    EXPECT_EQ(firstColumn[u"Table2Table1"], u"otherfk1");
    EXPECT_EQ(firstColumn[u"Table3Table1"], u"otherfk2");
    EXPECT_EQ(firstColumn[u"PrimaryKey"], u"id");
}

}  // namespace
}  // namespace qvx::jet
