// The fixture of the read tests that run the driver's operations over the engine's test build:
// a table opened through the driver's own open and described by its own description, every
// field marked for the buffers as a host marks them, and the host's two buffers. After every
// test no engine object is alive and no driver-heap block is left (the description fixture's
// checks).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "describe/describe_fixture.h"
#include "describe/field_description.h"
#include "describe/index_description.h"
#include "engine/text.h"
#include "memo/memo_results.h"
#include "read/read_context.h"
#include "read/read_setup.h"
#include "read/record_fetch.h"

namespace readtest {

namespace et = opentest::et;

class ReadTest : public describetest::DescribeTest {
protected:
    void TearDown() override {
        AllowRowWriterForTests(true);  // a test of the Field path turns it off
        ReleaseIndexDescription(&indexInfo_);
        ReleaseFieldDescription(&info_);
        CloseDataFileSlot(&dataFile_);
        EXPECT_EQ(MemoTextsHandedOut(), 0u) << "memo texts not given back";
        DescribeTest::TearDown();
    }

    // Opens and describes `table` of the database at `path`; false (the failure recorded) when
    // either fails.
    bool Open(const std::string& path, const char* table, uint16_t datesAsText = 0) {
        ReleaseIndexDescription(&indexInfo_);
        ReleaseFieldDescription(&info_);
        CloseDataFileSlot(&dataFile_);
        dataFile_ = OpenNative(path, table, datesAsText);
        if (dataFile_ == nullptr) {
            return false;
        }
        const ResultCode described = DescribeFields(dataFile_, &info_, errorText_);
        EXPECT_EQ(described, kResultSuccess) << table << ": " << errorText_;
        return described == kResultSuccess;
    }

    bool DescribeIndexesToo() {
        const ResultCode described = DescribeIndexes(dataFile_, info_, &indexInfo_, errorText_);
        EXPECT_EQ(described, kResultSuccess) << errorText_;
        return described == kResultSuccess;
    }

    // Chooses the described index named `index` as a host does: its position in chosenIndex
    // and its name in the DataFile; false (the failure recorded) when there is none.
    bool ChooseIndex(const char* index) {
        for (uint16_t i = 0; indexInfo_ != nullptr && i < indexInfo_->indexCount; ++i) {
            if (std::string(indexInfo_->indexes[i].name) == index) {
                indexInfo_->chosenIndex = i;
                DriverFree(dataFile_->indexName);
                dataFile_->indexName = DuplicateText(index);
                return true;
            }
        }
        ADD_FAILURE() << "no index " << index;
        return false;
    }

    // Marks every field for the host record buffer and the engine-form buffer, laid end to end
    // as a host lays them (a text takes one byte more in the engine form, for its terminator),
    // and sizes the buffers; the counts follow the marks.
    void MarkAll(bool inRecord = true, bool inEngineRecord = true) {
        uint16_t recordOffset = 0;
        uint16_t engineOffset = 0;
        uint16_t marked = 0;
        for (uint16_t i = 0; i < info_->fieldCount; ++i) {
            FieldInfo& field = info_->fields[i];
            field.inRecord = inRecord ? 1 : 0;
            field.recordOffset = recordOffset;
            field.inEngineRecord = inEngineRecord ? 1 : 0;
            field.engineRecordOffset = engineOffset;
            recordOffset = static_cast<uint16_t>(recordOffset + field.hostLength);
            engineOffset = static_cast<uint16_t>(engineOffset + field.engineSize +
                                                 (field.engineType == dbText ? 1 : 0));
            ++marked;
        }
        info_->recordFieldCount = inRecord ? marked : 0;
        info_->engineRecordFieldCount = inEngineRecord ? marked : 0;
        SizeBuffers(recordOffset, engineOffset, marked);
    }

    void SizeBuffers(size_t recordBytes, size_t engineBytes, size_t fields) {
        record_.assign(recordBytes + 1, 0);
        engineRecord_.assign(engineBytes + 1, 0);
        recordNulls_.assign(fields + 1, 0xEEEE);
        engineRecordNulls_.assign(fields + 1, 0xEEEE);
    }

    ResultCode Init() {
        return InitDataFileForReading(dataFile_, info_, indexInfo_, nullptr, 0, errorText_);
    }

    ResultCode Next(uint16_t* gotRecord) {
        const RecordBuffers buffers{record_.data(), recordNulls_.data(), engineRecord_.data(),
                                    engineRecordNulls_.data()};
        return ReadNextRecord(dataFile_, buffers, gotRecord, errorText_);
    }

    // Reads to the end; the records read, or -1 when a read fails.
    long ReadAll() {
        long records = 0;
        for (;;) {
            uint16_t got = 0;
            const ResultCode result = Next(&got);
            EXPECT_EQ(result, kResultSuccess) << errorText_;
            if (result != kResultSuccess) {
                return -1;
            }
            if (got == 0) {
                return records;
            }
            ++records;
        }
    }

    ReadContext* Context() const { return dataFile_->readContext.get(); }

    // Field i's value in the host record buffer (the slot's index in the null flags is i when
    // every field is marked).
    template <typename T>
    T RecordValue(uint16_t i) const {
        T value;
        std::memcpy(&value, record_.data() + info_->fields[i].recordOffset, sizeof value);
        return value;
    }
    std::string RecordText(uint16_t i) const {
        return reinterpret_cast<const char*>(record_.data() + info_->fields[i].recordOffset);
    }
    template <typename T>
    T EngineValue(uint16_t i) const {
        T value;
        std::memcpy(&value, engineRecord_.data() + info_->fields[i].engineRecordOffset,
                    sizeof value);
        return value;
    }
    std::string EngineText(uint16_t i) const {
        return reinterpret_cast<const char*>(engineRecord_.data() +
                                             info_->fields[i].engineRecordOffset);
    }
    MemoReference Reference(uint16_t i) const { return RecordValue<MemoReference>(i); }

    DataFile* dataFile_ = nullptr;
    DataFileInfo* info_ = nullptr;
    DataFileIndexInfo* indexInfo_ = nullptr;
    std::vector<uint8_t> record_;
    std::vector<uint16_t> recordNulls_;
    std::vector<uint8_t> engineRecord_;
    std::vector<uint16_t> engineRecordNulls_;
};

}  // namespace readtest
