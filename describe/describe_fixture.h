// The fixture of the description tests that run the driver's operations over the engine's
// test build: the open tests' fixture (no engine object alive and no driver-heap block left
// after each test) with opens through the driver's own open.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "open/open_data_file.h"
#include "open/open_fixture.h"

namespace describetest {

class DescribeTest : public opentest::OpenTest {
  protected:
    // The table or saved query `name` of the Access database at `path`, opened without
    // prompting; null (with the failure recorded) when the open fails.
    DataFile* OpenNative(const std::string& path, const char* name, uint16_t datesAsText = 0) {
        TableLocation location{};
        EXPECT_LT(path.size(), sizeof location.databasePath);
        std::strncpy(location.databasePath, path.c_str(), sizeof location.databasePath - 1);
        return OpenAt(&location, name, datesAsText);
    }

    DataFile* OpenAt(TableLocation* location, const char* name, uint16_t datesAsText = 0) {
        DataFile* dataFile = reinterpret_cast<DataFile*>(uintptr_t{datesAsText});
        uint16_t recognized = 0;
        int32_t reserved = 0;
        const ResultCode result =
            OpenDataFileIfRecognized(name, &recognized, &dataFile, &reserved, 1, location, nullptr,
                                     nullptr, nullptr, errorText_);
        EXPECT_EQ(result, kResultSuccess) << name << ": " << errorText_;
        return result == kResultSuccess ? dataFile : nullptr;
    }
};

}  // namespace describetest
