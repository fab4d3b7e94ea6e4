// Reads that fail part way: every read of a file, one after another, made to fail with an I/O
// error or to come back as if the file ended there. Each run gives that error or the whole table,
// never a crash or a value made up, and a failed read leaves nothing behind that a later read
// would see.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "jet/database.h"
#include "jet/fault_env.h"
#include "jet/image_builder.h"

namespace qvx::jet {
namespace {

using format::ColumnType;
using testing::FaultEnv;
using testing::ImageBuilder;
using testing::ReadFault;

// A table over several data pages with memos whose text lies on pages of their own.
class ReadFaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ImageBuilder b;
        const std::vector<testing::ColumnSpec> cols = {{u"id", ColumnType::kLong},
                                                       {u"note", ColumnType::kMemo, 0, false}};
        const uint32_t tdef = b.AddTable(cols, {}, kRows);
        uint32_t longValues = b.AddDataPage(0);
        uint32_t data = b.AddDataPage(tdef);
        b.OwnPage(tdef, data);
        for (uint32_t id = 1; id <= kRows; ++id) {
            const auto text = b.Text(std::u16string(150, static_cast<char16_t>(u'a' + id % 26)));
            if (!b.RoomFor(longValues, text.size()))
                longValues = b.AddDataPage(0);
            const uint16_t slot = b.AddRow(longValues, text);
            const auto row = b.EncodeRow(
                cols, {ImageBuilder::Le(id, 4),
                       ImageBuilder::LongValueRef(format::kLongValueSinglePage,
                                                  static_cast<uint32_t>(text.size()),
                                                  (longValues << 8) | slot)});
            if (!b.RoomFor(data, row.size())) {
                data = b.AddDataPage(tdef);
                b.OwnPage(tdef, data);
            }
            b.AddRow(data, row);
        }
        b.AddCatalogTable(u"T", tdef);
        const auto image = b.Finish();
        path_ = std::filesystem::temp_directory_path() /
                ("qvxjet-readfault-" + std::to_string(::getpid()) + ".mdb");
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()),
                   static_cast<std::streamsize>(image.size()));
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // Opens the file, walks the table and reads every value; the ids and note lengths seen.
    static Status ReadAll(Database& db, std::vector<std::pair<int32_t, size_t>>* rows) {
        rows->clear();
        std::shared_ptr<Table> t;
        QVX_RETURN_IF_ERROR(db.OpenTable(u"T", &t));
        auto cursor = t->OpenCursor();
        Value id, note;
        for (;;) {
            bool on = false;
            QVX_RETURN_IF_ERROR(cursor->Next(&on));
            if (!on)
                return Status::Ok();
            QVX_RETURN_IF_ERROR(cursor->Read(0, &id));
            QVX_RETURN_IF_ERROR(cursor->Read(1, &note));
            rows->emplace_back(std::get<int32_t>(id), std::get<std::u16string>(note).size());
        }
    }
    Status OpenAndReadAll(FaultEnv& env, std::vector<std::pair<int32_t, size_t>>* rows) const {
        OpenOptions options;
        options.env = &env;
        options.cachePages = 2;  // pages are read again and again
        std::unique_ptr<Database> db;
        QVX_RETURN_IF_ERROR(Database::Open(path_.string(), options, &db));
        return ReadAll(*db, rows);
    }

    static constexpr uint32_t kRows = 60;
    std::filesystem::path path_;
};

TEST_F(ReadFaultTest, EveryReadThatFailsGivesItsErrorAndNothingElse) {
    FaultEnv clean;
    std::vector<std::pair<int32_t, size_t>> expected;
    ASSERT_TRUE(OpenAndReadAll(clean, &expected).ok());
    ASSERT_GT(expected.size(), 20u);
    ASSERT_GT(clean.reads(), 8);  // header, catalog, definition, data and long value pages

    for (const auto& [fault, number] : {std::pair{ReadFault::kError, kErrIoError},
                                        std::pair{ReadFault::kShort, kErrUnrecognizedFormat}}) {
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            FaultEnv env;
            env.FailRead(nth, fault);
            std::vector<std::pair<int32_t, size_t>> rows;
            const Status st = OpenAndReadAll(env, &rows);
            if (env.fired() == 0) {
                ASSERT_TRUE(st.ok()) << st.message();
                EXPECT_EQ(rows, expected);
                EXPECT_EQ(nth, clean.reads() + 1);
                break;
            }
            EXPECT_EQ(st.number(), number) << st.message();
        }
    }
}

TEST_F(ReadFaultTest, AFailedReadLeavesNoPageBehind) {
    FaultEnv env;
    OpenOptions options;
    options.env = &env;
    options.cachePages = 2;
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path_.string(), options, &db).ok());
    std::vector<std::pair<int32_t, size_t>> expected;
    ASSERT_TRUE(ReadAll(*db, &expected).ok());
    for (const ReadFault fault : {ReadFault::kError, ReadFault::kShort}) {
        env.FailRead(3, fault);
        std::vector<std::pair<int32_t, size_t>> rows;
        EXPECT_FALSE(ReadAll(*db, &rows).ok());
        EXPECT_EQ(env.fired(), 1);
        // The same database, read again: every page comes back whole.
        ASSERT_TRUE(ReadAll(*db, &rows).ok());
        EXPECT_EQ(rows, expected);
    }
}

// A walk that meets an I/O error goes on with the same page at the next step: nothing is lost.
TEST_F(ReadFaultTest, AWalkGoesOnAfterAnIoErrorWithoutLosingARow) {
    FaultEnv env;
    OpenOptions options;
    options.env = &env;
    options.cachePages = 1;
    std::unique_ptr<Database> db;
    ASSERT_TRUE(Database::Open(path_.string(), options, &db).ok());
    std::vector<std::pair<int32_t, size_t>> expected;
    ASSERT_TRUE(ReadAll(*db, &expected).ok());
    std::shared_ptr<Table> t;
    ASSERT_TRUE(db->OpenTable(u"T", &t).ok());
    for (long nth = 1; nth < 40; ++nth) {
        SCOPED_TRACE(nth);
        auto cursor = t->OpenCursor();
        env.FailRead(nth, ReadFault::kError);
        std::vector<int32_t> ids;
        int errors = 0;
        for (;;) {
            bool on = false;
            const Status st = cursor->Next(&on);
            if (!st.ok()) {
                ASSERT_EQ(st.number(), kErrIoError);
                ASSERT_LT(++errors, 2);
                continue;
            }
            if (!on)
                break;
            Value id;
            if (!cursor->Read(0, &id).ok())
                continue;  // the failed read was the value's; the row is known already
            ids.push_back(std::get<int32_t>(id));
        }
        ASSERT_EQ(ids.size(), expected.size());
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_EQ(ids[i], expected[i].first);
    }
}

}  // namespace
}  // namespace qvx::jet
