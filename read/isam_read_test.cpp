// dBASE and FoxPro tables through the driver's operations: the open forms a host uses (a table
// file's path, which tries FoxPro 2.5 and then dBASE IV when FoxPro finds no index, and an
// attached name), the description of fields and indexes, and a full read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "engine/bstr_holder.h"
#include "engine/remembered_logon.h"
#include "engine/text.h"
#include "qvxwin/user.h"
#include "read/read_fixture.h"
#include "xbase/testing/table_writer.h"
#if QVX_HAVE_PXLIB
#include "paradox/testing/px_writer.h"
#endif

namespace {

namespace fs = std::filesystem;
namespace xt = qvx::xbase::testing;

class IsamRead : public readtest::ReadTest {
  protected:
    void SetUp() override {
        ReadTest::SetUp();
        dir_ = fs::temp_directory_path() / ("qvx-isam-read-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        xt::TableWriter t(0x03, {{"NAME", 'C', 10}, {"QTY", 'N', 6, 1}, {"BORN", 'D', 8}});
        t.AddRecord({xt::Pad("ann", 10), xt::RightAligned("1.5", 6), "20000101"});
        t.AddRecord({xt::Pad("gone", 10), xt::RightAligned("9", 6), "20000101"}, true);
        t.AddRecord({xt::Pad("bob", 10), xt::RightAligned("-2", 6), "19991231"});
        t.Write(dir_.string(), "ORDERS");
    }
    void TearDown() override {
        ReadTest::TearDown();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Opens the table file by its path as a host does, without a TableLocation.
    bool OpenByPath(const std::string& path) {
        uint16_t recognized = 0;
        int32_t reserved = 0;
        dataFile_ = nullptr;
        const ResultCode result =
            OpenDataFileIfRecognized(path.c_str(), &recognized, &dataFile_, &reserved, 1, nullptr,
                                     nullptr, nullptr, nullptr, errorText_);
        EXPECT_EQ(result, kResultSuccess) << errorText_;
        return result == kResultSuccess && DescribeFields(dataFile_, &info_, errorText_) == 0;
    }

    std::string ConnectOfDatabase() {
        BstrHolder connect;
        EXPECT_EQ(dataFile_->database->get_Connect(connect.Receive()), S_OK);
        return connect.Text();
    }

    // "NAME QTY BORN" of every record read, the numbers as the host record holds them.
    std::vector<std::string> ReadRecords() {
        MarkAll();
        EXPECT_EQ(Init(), kResultSuccess) << errorText_;
        std::vector<std::string> rows;
        for (uint16_t got = 1; Next(&got) == kResultSuccess && got != 0;) {
            rows.push_back(RecordText(0) + " " + std::to_string(RecordValue<double>(1) / 100.0) +
                           " " + std::to_string(RecordValue<int32_t>(2)));
        }
        EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
        return rows;
    }

    fs::path dir_;
};

// Dates as the host counts days (2000-01-01 is 2451544).
const std::vector<std::string> kOrders = {"ann 1.500000 2451544", "bob -2.000000 2451543"};

TEST_F(IsamRead, ATableFileWithoutIndexesOpensAsDbaseIV) {
    ASSERT_TRUE(OpenByPath((dir_ / "ORDERS.DBF").string()));
    EXPECT_EQ(ConnectOfDatabase(), "dBASE IV");
    EXPECT_STREQ(dataFile_->tableName, "ORDERS");
    ASSERT_EQ(info_->fieldCount, 3);
    EXPECT_STREQ(info_->fields[0].name, "NAME");
    EXPECT_EQ(ReadRecords(), kOrders);
}

TEST_F(IsamRead, ATableFileWithACompoundIndexOpensAsFoxProAndDescribesIt) {
    xt::WriteCdx((dir_ / "ORDERS.CDX").string(),
                 {xt::Tag("BYNAME", "UPPER(NAME)", {{"ANN", 1}, {"GONE", 2}, {"BOB", 3}})});
    ASSERT_TRUE(OpenByPath((dir_ / "ORDERS.DBF").string()));
    EXPECT_EQ(ConnectOfDatabase(), "FoxPro 2.5");
    ASSERT_TRUE(DescribeIndexesToo());
    ASSERT_EQ(indexInfo_->indexCount, 1);
    EXPECT_STREQ(indexInfo_->indexes[0].name, "BYNAME");
    EXPECT_EQ(ReadRecords(), kOrders);
}

TEST_F(IsamRead, AnAttachedNameOpensTheFolder) {
    const std::string name = "dBASE III-->" + dir_.string() + "-->orders";
    TableLocation location{};
    std::strncpy(location.qualifiedName, name.c_str(), sizeof location.qualifiedName - 1);
    dataFile_ = OpenAt(&location, "orders");
    ASSERT_NE(dataFile_, nullptr);
    ASSERT_EQ(DescribeFields(dataFile_, &info_, errorText_), kResultSuccess) << errorText_;
    EXPECT_EQ(ReadRecords(), kOrders);
}

TEST_F(IsamRead, ABtrieveDictionaryIsAnEngineFailure) {
    uint16_t recognized = 0;
    int32_t reserved = 0;
    const std::string dictionary = (dir_ / "FILE.DDF").string();
    EXPECT_EQ(OpenDataFileIfRecognized((dir_ / "ORDERS.BTR").string().c_str(), &recognized,
                                       &dataFile_, &reserved, 1, nullptr, dictionary.c_str(),
                                       nullptr, nullptr, errorText_),
              kResultEngineFailure);
    EXPECT_NE(std::strstr(errorText_, "ISAM"), nullptr) << errorText_;
    EXPECT_EQ(dataFile_, nullptr);
    // With prompting allowed, a table that cannot be opened is not recognized.
    EXPECT_EQ(OpenDataFileIfRecognized((dir_ / "ORDERS.BTR").string().c_str(), &recognized,
                                       &dataFile_, &reserved, 0, nullptr, dictionary.c_str(),
                                       nullptr, nullptr, errorText_),
              kResultSuccess);
    EXPECT_EQ(recognized, 0);
    EXPECT_EQ(dataFile_, nullptr);
}

#if QVX_HAVE_PXLIB
TEST_F(IsamRead, AParadoxTableFileOpensAsParadox) {
    namespace pt = qvx::paradox::testing;
    ASSERT_TRUE(pt::WriteTable(dir_ / "customer.db",
                               {{"NAME", pxfAlpha, 10}, {"QTY", pxfNumber, 8}, {"BORN", pxfDate, 4}},
                               {{pt::Str("ann"), pt::Num(1.5), pt::Num(730120)},
                                {pt::Str("bob"), pt::Num(-2), pt::Num(730119)}},
                               pxfFileTypNonIndexDB));
    ASSERT_TRUE(OpenByPath((dir_ / "customer.db").string()));
    EXPECT_EQ(ConnectOfDatabase(), "Paradox 4.X");
    EXPECT_STREQ(dataFile_->tableName, "customer");
    EXPECT_EQ(ReadRecords(), kOrders);
}

// An encrypted Paradox table through the driver: without its password the open is 10 (with
// the engine's text, which names no password), the host's table password opens it, and with
// prompting allowed the table-password prompt is shown until what is typed opens it.
TEST_F(IsamRead, AnEncryptedParadoxTableTakesItsPasswordFromTheHostOrThePrompt) {
    namespace pt = qvx::paradox::testing;
    ASSERT_TRUE(pt::WriteTable(
        dir_ / "secret.db", {{"NAME", pxfAlpha, 10}, {"QTY", pxfNumber, 8}, {"BORN", pxfDate, 4}},
        {{pt::Str("ann"), pt::Num(1.5), pt::Num(730120)},
         {pt::Str("bob"), pt::Num(-2), pt::Num(730119)}},
        pxfFileTypNonIndexDB, "Sesame"));
    const std::string path = (dir_ / "secret.db").string();
    auto open = [&](uint16_t noPrompt, const char* password) {
        uint16_t recognized = 0;
        int32_t reserved = 0;
        dataFile_ = nullptr;
        errorText_[0] = '\0';
        return OpenDataFileIfRecognized(path.c_str(), &recognized, &dataFile_, &reserved, noPrompt,
                                        nullptr, nullptr, nullptr, password, errorText_);
    };
    CopyText(RememberedTablePassword(), "");
    const char* const refused[] = {nullptr, "", "sesame"};
    for (const char* password : refused) {
        SCOPED_TRACE(password == nullptr ? "no password" : password);
        EXPECT_EQ(open(1, password), kResultTablePassword);
        EXPECT_EQ(dataFile_, nullptr);
        EXPECT_EQ(std::strstr(errorText_, "esame"), nullptr) << errorText_;
    }

    ASSERT_EQ(open(1, "Sesame"), kResultSuccess) << errorText_;
    ASSERT_EQ(DescribeFields(dataFile_, &info_, errorText_), kResultSuccess) << errorText_;
    EXPECT_EQ(ReadRecords(), kOrders);
    ReleaseFieldDescription(&info_);
    CloseDataFileSlot(&dataFile_);

    ASSERT_TRUE(
        QvxSetDialogScript("TABLE_PASSWORD_DLG 3100=wrong press=1\n"
                           "TABLE_PASSWORD_DLG 3100=Sesame press=1\n"));
    ASSERT_EQ(open(0, nullptr), kResultSuccess) << errorText_;
    ASSERT_NE(dataFile_, nullptr);
    EXPECT_STREQ(RememberedTablePassword(), "Sesame");
    ASSERT_EQ(DescribeFields(dataFile_, &info_, errorText_), kResultSuccess) << errorText_;
    EXPECT_EQ(ReadRecords(), kOrders);
    ReleaseFieldDescription(&info_);
    CloseDataFileSlot(&dataFile_);

    // Cancelled: 6, nothing open.
    CopyText(RememberedTablePassword(), "");
    ASSERT_TRUE(QvxSetDialogScript("TABLE_PASSWORD_DLG 3100=wrong press=2\n"));
    EXPECT_EQ(open(0, nullptr), kResultCancelled);
    EXPECT_EQ(dataFile_, nullptr);
    QvxSetDialogScript(nullptr);
}
#endif

}  // namespace
