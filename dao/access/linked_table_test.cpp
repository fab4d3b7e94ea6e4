// Linked tables followed to their databases through the COM objects: a chain of links with
// the source's password in a link and a Windows path found beside the linking file, and the
// ways a link fails (missing file, loops, missing source table, refused password). The files
// are small images written to a scratch folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jet/image_builder.h"
#include "testing/engine_fixture.h"
#include "xbase/testing/table_writer.h"

namespace qvx::access_test {
namespace {

namespace fs = std::filesystem;
using enginetest::EngineTest;
using enginetest::Var;
using jet::format::ColumnType;
using jet::format::Version;
using jet::testing::ColumnSpec;
using jet::testing::ImageBuilder;

struct Link {
    std::u16string name;
    std::u16string database;  // as the link stores it
    std::u16string source;
    std::u16string connect;   // stored connect text before DATABASE
};

class LinkedTableTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        dir_ = fs::temp_directory_path() / ("qvx-linked-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        EngineTest::TearDown();
    }

    // A Jet 4 file in the scratch folder: table "T" (one Long, one row holding `value`) when
    // `value` is given, and the links.
    std::string Write(const std::string& file, std::optional<int32_t> value,
                      const std::vector<Link>& links, const std::u16string& password = u"") {
        ImageBuilder b(Version::kJet4);
        if (value) {
            const std::vector<ColumnSpec> columns = {{u"N", ColumnType::kLong}};
            const uint32_t tdef = b.AddTable(columns, {}, 1);
            const uint32_t data = b.AddDataPage(tdef);
            b.OwnPage(tdef, data);
            const auto n = static_cast<uint32_t>(*value);
            b.AddRow(data, b.EncodeRow(columns, {std::vector<uint8_t>{
                                                    static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                                    static_cast<uint8_t>(n >> 16),
                                                    static_cast<uint8_t>(n >> 24)}}));
            b.AddCatalogTable(u"T", tdef);
        }
        for (const Link& link : links) {
            b.AddCatalogLinked(link.name, link.database, link.source, link.connect);
        }
        if (!password.empty()) {
            b.SetPassword(password);
        }
        const std::vector<uint8_t> image = b.Finish();
        const fs::path path = dir_ / file;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        return path.string();
    }

    std::u16string In(const std::string& file) const { return (dir_ / file).u16string(); }

    fs::path dir_;
};

TEST_F(LinkedTableTest, AChainOfLinksReachesTheRowsWithTheSourcesPassword) {
    Write("source.mdb", 7, {}, u"pw");
    // The middle link keeps the password; its Windows path is found by its name beside it.
    Write("middle.mdb", std::nullopt, {{u"Mid", u"Q:\\shares\\source.mdb", u"t", u";PWD=pw"}});
    // The first link names its file relative to the linking file's folder.
    const std::string first = Write("first.mdb", std::nullopt, {{u"L", u"middle.mdb", u"MID", u""}});

    ComPtr<::Database> database = Open(first);
    ASSERT_TRUE(database);
    ComPtr<TableDef> linked = TableDefNamed(database.Get(), "L");
    ASSERT_TRUE(linked);
    long count = 0;
    ASSERT_EQ(linked->get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, -1);
    ComPtr<Recordset> recordset = OpenTable(linked.Get());
    ASSERT_TRUE(recordset);
    Var value;
    ReadValue(recordset.Get(), 0, &value);
    ASSERT_EQ(value->vt, VT_I4);
    EXPECT_EQ(value->lVal, 7);
    ASSERT_EQ(recordset->MoveNext(), S_OK);
    VARIANT_BOOL eof = 0;
    ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
    EXPECT_TRUE(eof);
    ASSERT_EQ(recordset->Close(), S_OK);
    ASSERT_EQ(database->Close(), S_OK);
}

TEST_F(LinkedTableTest, ALinkToADbaseTableOpensThroughItsBackend) {
    namespace xt = xbase::testing;
    const fs::path folder = dir_ / "dbf";
    fs::create_directories(folder);
    xt::TableWriter items(0x03, {{"CODE", 'C', 4}});
    items.AddRecord({xt::Pad("A1", 4)});
    items.Write(folder.string(), "ITEMS");
    const std::string linking =
        Write("linking.mdb", std::nullopt, {{u"L", folder.u16string(), u"items", u"dBASE IV;"}});
    ComPtr<::Database> database = Open(linking);
    ASSERT_TRUE(database);
    ComPtr<Recordset> recordset = OpenTable(TableDefNamed(database.Get(), "L").Get());
    ASSERT_TRUE(recordset);
    Var value;
    ReadValue(recordset.Get(), 0, &value);
    ASSERT_EQ(value->vt, VT_BSTR);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value->bstrVal)), "A1");
    ASSERT_EQ(recordset->Close(), S_OK);
    ASSERT_EQ(database->Close(), S_OK);
}

TEST_F(LinkedTableTest, LinksThatReachNoTableSaySo) {
    Write("source.mdb", 7, {}, u"pw");
    Write("loop_b.mdb", std::nullopt, {{u"B", In("loop_a.mdb"), u"A", u""}});
    Write("loop_a.mdb", std::nullopt, {{u"A", In("loop_b.mdb"), u"B", u""}});
    struct Case {
        const char* what;
        Link link;
        long error;
        std::string inText;
    };
    const Case cases[] = {
        {"a file found nowhere", {u"L", u"Q:\\nowhere\\gone.mdb", u"T", u""}, 3024,
         "Q:\\nowhere\\gone.mdb"},
        {"a link to itself", {u"L", In("linking.mdb"), u"L", u""}, 3078, "'L'"},
        {"a loop through another file", {u"L", In("loop_a.mdb"), u"A", u""}, 3078, ""},
        {"no such table in the source", {u"L", In("source.mdb"), u"Gone", u";PWD=pw"}, 3078,
         "Gone"},
        {"the source's password not given", {u"L", In("source.mdb"), u"T", u""}, 3031, ""},
        {"a wrong password", {u"L", In("source.mdb"), u"T", u";PWD=nope"}, 3031, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string linking = Write("linking.mdb", std::nullopt, {c.link});
        ComPtr<::Database> database = Open(linking);
        ASSERT_TRUE(database);
        ComPtr<TableDef> linked = TableDefNamed(database.Get(), "L");
        ASSERT_TRUE(linked);
        ComPtr<Recordset> recordset;
        EXPECT_EQ(linked->OpenRecordset(Var::Omitted(), Var::Omitted(), recordset.Put()),
                  static_cast<HRESULT>(0x800A0000u + static_cast<uint32_t>(c.error)));
        EXPECT_FALSE(recordset);
        const std::vector<std::string> texts = ErrorDescriptions();
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts.front().find(c.inText), std::string::npos) << texts.front();
        ASSERT_EQ(database->Close(), S_OK);
    }
}

}  // namespace
}  // namespace qvx::access_test
