// Full reads of the shared real Access files through the driver's operations: every record of
// every table, each delivered value checked against what the engine holds for the record at
// hand, memos fetched through their references; and the files with something of their own
// (dates before the Gregorian reform, memos over many pages). Skips, saying so, when the shared
// data folder is absent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "describe/real_files.h"
#include "engine/variant_holder.h"
#include "memo/memo_fetch.h"
#include "qvxwin/kernel.h"
#include "read/field_by_number.h"
#include "read/read_fixture.h"
#include "read/value_conversion.h"

namespace {

namespace fs = std::filesystem;

class RealFileRead : public readtest::ReadTest {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        folder_ = realfiles::SharedAccessFolder();
        if (folder_.empty()) {
            GTEST_SKIP() << "the shared Access files (QVX_SHARED_DIR/data/access) are absent";
        }
    }

    // The engine's value of field i of the read's current record.
    void EngineHolds(uint16_t i, VariantHolder* value) {
        ComPtr<Field> field = FieldByNumber(Context()->recordset.Get(), i);
        ASSERT_TRUE(field);
        (void)field->get_Value(value->Receive());
    }

    std::string FetchText(uint16_t i) {
        void* contents = nullptr;
        EXPECT_EQ(FetchMemoContents(Context()->recordset.Get(), Context()->memoBookmarks,
                                    Reference(i), &contents, errorText_),
                  kResultSuccess)
            << errorText_;
        std::string text = contents != nullptr ? static_cast<const char*>(contents) : "(nothing)";
        ReleaseMemoResult(&contents);
        return text;
    }

    std::vector<uint8_t> FetchBytes(uint16_t i) {
        void* contents = nullptr;
        EXPECT_EQ(FetchMemoContents(Context()->recordset.Get(), Context()->memoBookmarks,
                                    Reference(i), &contents, errorText_),
                  kResultSuccess)
            << errorText_;
        std::vector<uint8_t> bytes;
        if (contents != nullptr) {
            const auto* data = static_cast<const uint8_t*>(GlobalLock(contents));
            bytes.assign(data, data + GlobalSize(contents));
            GlobalUnlock(contents);
            GlobalFree(contents);
        }
        return bytes;
    }

    // Every delivered value of the current record against the engine's.
    void CheckRecord() {
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            const FieldInfo field = info_->fields[i];
            SCOPED_TRACE(field.name);
            VariantHolder holder;
            EngineHolds(i, &holder);
            const VARIANT& v = holder.Get();
            if (IsNoValue(v)) {
                EXPECT_EQ(recordNulls_[i], 1);
                EXPECT_EQ(engineRecordNulls_[i], 1);
                continue;
            }
            ASSERT_EQ(recordNulls_[i], 0);
            ASSERT_EQ(engineRecordNulls_[i], 0);
            switch (field.engineType) {
                case dbBoolean:
                    EXPECT_EQ(RecordValue<int16_t>(i), v.boolVal != 0 ? 1 : 0);
                    EXPECT_EQ(EngineValue<uint8_t>(i), v.boolVal != 0 ? 0xFF : 0);
                    break;
                case dbByte:
                    EXPECT_EQ(RecordValue<int16_t>(i), v.bVal);
                    EXPECT_EQ(EngineValue<uint8_t>(i), v.bVal);
                    break;
                case dbInteger:
                    EXPECT_EQ(RecordValue<int16_t>(i), v.iVal);
                    EXPECT_EQ(EngineValue<int16_t>(i), v.iVal);
                    break;
                case dbLong:
                    EXPECT_EQ(RecordValue<int32_t>(i), v.lVal);
                    EXPECT_EQ(EngineValue<int32_t>(i), v.lVal);
                    break;
                case dbCurrency:
                    EXPECT_DOUBLE_EQ(RecordValue<double>(i),
                                     static_cast<double>(v.cyVal.int64) / 100.0);
                    EXPECT_EQ(EngineValue<int64_t>(i), v.cyVal.int64);
                    break;
                case dbSingle:
                    EXPECT_DOUBLE_EQ(RecordValue<double>(i), v.fltVal * 100.0);
                    EXPECT_EQ(EngineValue<float>(i), v.fltVal);
                    break;
                case dbDouble:
                    EXPECT_DOUBLE_EQ(RecordValue<double>(i), v.dblVal * 100.0);
                    EXPECT_EQ(EngineValue<double>(i), v.dblVal);
                    break;
                case dbDate:
                    EXPECT_EQ(RecordValue<int32_t>(i), std::trunc(v.date) + 2415018);
                    EXPECT_EQ(EngineValue<double>(i), v.date);
                    break;
                case dbText: {
                    const std::string text = reinterpret_cast<const char*>(v.bstrVal);
                    EXPECT_EQ(RecordText(i), text);
                    EXPECT_EQ(EngineText(i), text);
                    break;
                }
                case dbMemo:
                    EXPECT_EQ(FetchText(i), reinterpret_cast<const char*>(v.bstrVal));
                    ++memos_;
                    break;
                case dbLongBinary: {
                    const SAFEARRAY* array = v.parray;
                    const auto* data = static_cast<const uint8_t*>(array->pvData);
                    const std::vector<uint8_t> fetched = FetchBytes(i);
                    ASSERT_EQ(fetched.size(), array->rgsabound[0].cElements);
                    if (fetched.size() > 2 && !(data[0] == 'B' && data[1] == 'M')) {
                        EXPECT_EQ(fetched[0], data[0]);
                    }
                    ++memos_;
                    break;
                }
                default:
                    break;  // described, never written
            }
        }
    }

    // The records a walk of the table's own recordset finds (a file's stored record count may
    // be stale: calcFieldTestV2010.accdb says 3 of its 4).
    long EngineWalk() {
        VariantHolder type;
        VariantHolder options;
        options.SetShort(dbReadOnly);
        ComPtr<Recordset> recordset;
        // A saved query gives a snapshot; a table its table-type recordset.
        if (TableDef* tableDef = dataFile_->source->AsTableDef()) {
            type.SetShort(dbOpenTable);
            EXPECT_EQ(tableDef->OpenRecordset(type.Value(), options.Value(), recordset.Put()), S_OK);
        } else {
            type.SetShort(dbOpenSnapshot);
            EXPECT_EQ(dataFile_->source->AsQueryDef()->OpenRecordset(type.Value(), options.Value(),
                                                                     recordset.Put()),
                      S_OK);
        }
        if (!recordset) {
            return -1;
        }
        long records = 0;
        for (HRESULT hr = recordset->MoveFirst(); SUCCEEDED(hr); hr = recordset->MoveNext()) {
            VARIANT_BOOL eof = VARIANT_TRUE;
            if (FAILED(recordset->get_EOF(&eof)) || eof != VARIANT_FALSE) {
                break;
            }
            ++records;
        }
        (void)recordset->Close();
        return records;
    }

    // Reads the whole table, checking each record; the records read.
    long ReadAndCheck() {
        MarkAll();
        const ResultCode started = Init();
        EXPECT_EQ(started, kResultSuccess) << errorText_;
        if (started != kResultSuccess) {
            return -1;
        }
        long records = 0;
        for (;;) {
            uint16_t got = 0;
            const ResultCode result = Next(&got);
            EXPECT_EQ(result, kResultSuccess) << errorText_;
            if (result != kResultSuccess || got == 0) {
                break;
            }
            ++records;
            CheckRecord();
            if (::testing::Test::HasFatalFailure()) {
                break;
            }
        }
        EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
        return records;
    }

    // Every record as the buffers hold it after its read: the host record buffer and its null
    // flags, the engine-form buffer and its null flags. Field i goes into the host record buffer
    // when hostMarks(i), into the engine-form buffer when engineMarks(i); the offsets are the
    // same whatever the marks, so reads with different marks compare byte for byte.
    struct Delivered {
        std::vector<std::vector<uint8_t>> host;
        std::vector<std::vector<uint8_t>> engine;
        bool byRowWriter = false;  // the read wrote the engine's row writer's fields through it
    };
    template <typename HostMarks, typename EngineMarks>
    Delivered ReadMarked(HostMarks hostMarks, EngineMarks engineMarks) {
        uint16_t recordOffset = 0;
        uint16_t engineOffset = 0;
        uint16_t inRecord = 0;
        uint16_t inEngine = 0;
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            FieldInfo& field = info_->fields[i];
            field.inRecord = hostMarks(i) ? 1 : 0;
            field.inEngineRecord = engineMarks(i) ? 1 : 0;
            field.recordOffset = recordOffset;
            field.engineRecordOffset = engineOffset;
            recordOffset = static_cast<uint16_t>(recordOffset + field.hostLength);
            engineOffset = static_cast<uint16_t>(engineOffset + field.engineSize + 1);
            inRecord = static_cast<uint16_t>(inRecord + field.inRecord);
            inEngine = static_cast<uint16_t>(inEngine + field.inEngineRecord);
        }
        info_->recordFieldCount = inRecord;
        info_->engineRecordFieldCount = inEngine;
        SizeBuffers(recordOffset, engineOffset, info_->fieldCount);
        Delivered delivered;
        EXPECT_EQ(Init(), kResultSuccess) << errorText_;
        delivered.byRowWriter = Context() != nullptr && Context()->rowWriter;
        for (uint16_t got = 1; Next(&got) == kResultSuccess && got != 0;) {
            const auto* hostNulls = reinterpret_cast<const uint8_t*>(recordNulls_.data());
            const auto* engineNulls = reinterpret_cast<const uint8_t*>(engineRecordNulls_.data());
            std::vector<uint8_t> host(record_);
            host.insert(host.end(), hostNulls, hostNulls + 2 * recordNulls_.size());
            std::vector<uint8_t> engine(engineRecord_);
            engine.insert(engine.end(), engineNulls, engineNulls + 2 * engineRecordNulls_.size());
            delivered.host.push_back(std::move(host));
            delivered.engine.push_back(std::move(engine));
        }
        EXPECT_EQ(TermDataFileRead(dataFile_), kResultSuccess);
        return delivered;
    }

    // onTable() with each native table of each shared file opened and described, then
    // onFile(file, catalog) for what else the file holds.
    template <typename OnTable, typename OnFile>
    void ForEachFile(OnTable onTable, OnFile onFile, uint16_t datesAsText = 0) {
        for (const auto& item : fs::directory_iterator(folder_)) {
            const fs::path file = item.path();
            if (!realfiles::OpensWithoutPassword(file)) {
                continue;
            }
            const realfiles::Catalog catalog =
                realfiles::ReadCatalog(DefaultWorkspace().Get(), file);
            for (size_t t = 0; t < catalog.tables.size(); ++t) {
                const std::string& table = catalog.tables[t];
                SCOPED_TRACE(file.filename().string() + " " + table);
                ASSERT_TRUE(Open(file.string(), table.c_str(), datesAsText));
                onTable();
            }
            onFile(file, catalog);
        }
    }

    fs::path folder_;
    long memos_ = 0;
};

TEST_F(RealFileRead, EveryTableOfEveryFileValueByValue) {
    long tables = 0;
    long queries = 0;
    long records = 0;
    ForEachFile(
        [&] {
            const long read = ReadAndCheck();
            EXPECT_EQ(read, EngineWalk());
            records += read;
            ++tables;
        },
        [&](const fs::path& file, const realfiles::Catalog& catalog) {
            for (size_t q = 0; q < catalog.queries.size(); ++q) {
                if (catalog.queryTypes[q] != dbQSelect) {
                    continue;  // action and data-definition queries give no records
                }
                const std::string& query = catalog.queries[q];
                SCOPED_TRACE(file.filename().string() + " query " + query);
                ASSERT_TRUE(Open(file.string(), query.c_str()));
                const long read = ReadAndCheck();
                EXPECT_EQ(read, EngineWalk());
                ++queries;
            }
        });
    EXPECT_GT(tables, 20);
    EXPECT_GE(queries, 1);
    EXPECT_GT(records, 500);
    EXPECT_GT(memos_, 0);
}

// A field asked for in both buffers is read from the record once and both its forms written
// from that value: each buffer, its null flags and its memo references are byte for byte what
// a read into that buffer alone delivers, for every field asked in both, some asked in one.
TEST_F(RealFileRead, BothBuffersDeliverWhatEachDeliversAlone) {
    const auto all = [](uint16_t) { return true; };
    const auto none = [](uint16_t) { return false; };
    const auto notSecondOfThree = [](uint16_t i) { return i % 3 != 1; };
    const auto notThirdOfThree = [](uint16_t i) { return i % 3 != 2; };
    long records = 0;
    ForEachFile(
        [&] {
            const Delivered both = ReadMarked(all, all);
            EXPECT_EQ(both.host, ReadMarked(all, none).host);
            EXPECT_EQ(both.engine, ReadMarked(none, all).engine);
            const Delivered mixed = ReadMarked(notSecondOfThree, notThirdOfThree);
            EXPECT_EQ(mixed.host, ReadMarked(notSecondOfThree, none).host);
            EXPECT_EQ(mixed.engine, ReadMarked(none, notThirdOfThree).engine);
            records += static_cast<long>(both.host.size());
        },
        [](const fs::path&, const realfiles::Catalog&) {});
    EXPECT_GT(records, 500);
}

// The engine's row writer writes what the Field path writes: every buffer, null flag and memo
// reference byte for byte, with dates as day numbers and as text, every field in both buffers
// or some in one, on every table of every shared file.
TEST_F(RealFileRead, TheRowWriterDeliversWhatEachFieldValueDelivers) {
    const auto all = [](uint16_t) { return true; };
    const auto none = [](uint16_t) { return false; };
    const auto notSecondOfThree = [](uint16_t i) { return i % 3 != 1; };
    const auto notThirdOfThree = [](uint16_t i) { return i % 3 != 2; };
    long written = 0;
    for (const uint16_t datesAsText : {0, 1}) {
        SCOPED_TRACE(datesAsText != 0 ? "dates as text" : "dates as day numbers");
        ForEachFile(
            [&] {
                const auto both = [&] { return ReadMarked(all, all); };
                const auto mixed = [&] { return ReadMarked(notSecondOfThree, notThirdOfThree); };
                const auto engineOnly = [&] { return ReadMarked(none, all); };
                for (const auto& read : {std::function<Delivered()>(both),
                                         std::function<Delivered()>(mixed),
                                         std::function<Delivered()>(engineOnly)}) {
                    AllowRowWriterForTests(false);
                    const Delivered byField = read();
                    AllowRowWriterForTests(true);
                    const Delivered byWriter = read();
                    ASSERT_FALSE(byField.byRowWriter);
                    EXPECT_EQ(byWriter.host, byField.host) << "the host record buffer";
                    EXPECT_EQ(byWriter.engine, byField.engine) << "the engine-form buffer";
                    written += byWriter.byRowWriter ? static_cast<long>(byWriter.host.size()) : 0;
                }
            },
            [](const fs::path&, const realfiles::Catalog&) {}, datesAsText);
    }
    EXPECT_GT(written, 1000) << "records the row writer wrote";
}

TEST_F(RealFileRead, DatesBeforeTheReformAreNamedAsTheEngineNamesThem) {
    ASSERT_TRUE(Open((folder_ / "oldDatesV2007.accdb").string(), "Table1", 2));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    std::vector<std::string> texts;
    for (uint16_t got = 1; Next(&got) == kResultSuccess && got != 0;) {
        texts.push_back(RecordText(1));
    }
    // The text names the engine's proleptic Gregorian days; the day numbers count the same days.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "1582/10/15 00:00:00.00", "1582/10/14 00:00:00.00",
                         "1492/01/10 00:00:00.00", "1392/01/10 00:00:00.00"}));

    ASSERT_TRUE(Open((folder_ / "oldDatesV2007.accdb").string(), "Table1"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    std::vector<int32_t> days;
    for (uint16_t got = 1; Next(&got) == kResultSuccess && got != 0;) {
        days.push_back(RecordValue<int32_t>(1));
    }
    EXPECT_EQ(days, (std::vector<int32_t>{2299160, 2299159, 2266010, 2229486}));
}

TEST_F(RealFileRead, MemosOverManyPages) {
    ASSERT_TRUE(Open((folder_ / "longtextV2016.accdb").string(), "Table1"));
    MarkAll();
    ASSERT_EQ(Init(), kResultSuccess) << errorText_;
    uint16_t got = 0;
    ASSERT_EQ(Next(&got), kResultSuccess);
    ASSERT_EQ(got, 1);
    VariantHolder value;
    EngineHolds(1, &value);
    ASSERT_EQ(value.Get().vt, VT_BSTR);
    const std::string engineText = reinterpret_cast<const char*>(value.Get().bstrVal);
    EXPECT_GT(engineText.size(), 4096u) << "a memo beyond one page";
    const MemoReference reference = Reference(1);
    // The cursor moves on to the end; the reference still serves.
    ASSERT_EQ(Next(&got), kResultSuccess);
    ASSERT_EQ(got, 0);
    void* contents = nullptr;
    ASSERT_EQ(FetchMemoContents(Context()->recordset.Get(), Context()->memoBookmarks, reference,
                                &contents, errorText_),
              kResultSuccess);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(contents)), engineText);
    ReleaseMemoResult(&contents);
}

}  // namespace
