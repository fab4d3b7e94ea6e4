#include "opened_table.h"

#include <cstdint>
#include <cstring>

#include "error_report.h"
#include "qvxwin/kernel.h"
#include "exit_codes.h"
#include "table_target.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

// The host leaves the dates-as-text option in the low bits of its DataFile pointer.
constexpr uintptr_t kDatesAsTextOption = 2;

// A SessionLogon that wipes its passwords when it goes.
struct Logon {
    SessionLogon record{};
    ~Logon() {
        volatile char* bytes = record.password;
        for (size_t i = 0; i < sizeof record.password; ++i) {
            bytes[i] = '\0';
        }
    }
};

}  // namespace

OpenedTable::~OpenedTable() {
    if (dataFile_ != nullptr) {
        driver_.CloseDataFile(&dataFile_, 0);
    }
}

int OpenedTable::Open(const CommandLine& line, const Credentials& credentials,
                      DataFileIndexInfo* indexChoice) {
    what_ = line.table + " in " + line.database;
    TableLocation location;
    std::string tableName;
    std::string complaint;
    if (!DriverTarget(line, credentials, &location, &tableName, &complaint)) {
        return ReportFailure(complaint, kExitUsage);
    }
    Logon logon;
    if (line.user) {
        std::optional<std::string> user = AnsiFromUtf8(*line.user);
        if (!user || user->size() >= sizeof logon.record.userId) {
            return ReportFailure("the user name cannot be given to the driver (too long, or a "
                                 "character the ANSI code page cannot hold)",
                                 kExitUsage);
        }
        std::memcpy(logon.record.userId, user->c_str(), user->size() + 1);
        if (credentials.logonPassword().size() >= sizeof logon.record.password) {
            return ReportFailure("the logon password is longer than the driver takes",
                                 kExitUsage);
        }
        std::memcpy(logon.record.password, credentials.logonPassword().c_str(),
                    credentials.logonPassword().size() + 1);
    }
    // The driver's prompts need a person at a terminal; without one a prompt is a cancel,
    // which would hide why the open failed.
    const bool mayPrompt = !credentials.given() && SomeoneAtTerminal();
    char errorText[kErrorTextCapacity] = {};
    int32_t result = kDriverSuccess;
    uint16_t recognized = 0;
    for (const uint32_t noPrompt : {1u, 0u}) {
        errorText[0] = '\0';
        dataFile_ = reinterpret_cast<DataFile*>(line.datesAsText ? kDatesAsTextOption : 0);
        int32_t reserved = 0;
        recognized = 0;
        if (indexChoice != nullptr) {
            // A table this open does not recognize comes back as result 1.
            result = driver_.OpenDataFileAndIndexChoiceVer113(
                tableName.c_str(), 0, indexChoice, &dataFile_, noPrompt, &location, nullptr,
                &logon.record, credentials.password().c_str(), errorText);
            recognized = 1;
        } else {
            result = driver_.OpenDataFileIfRecognizedVer113(
                tableName.c_str(), 0, &recognized, &dataFile_, 0, &reserved, noPrompt,
                &location, nullptr, &logon.record, credentials.password().c_str(), errorText);
        }
        const bool refused = result == kDriverTablePassword || result == kDriverLogonFailed;
        if (!(refused && mayPrompt)) {
            break;
        }
    }
    if (result != kDriverSuccess) {
        dataFile_ = nullptr;
        return ReportDriverFailure("cannot open " + what_, result, errorText);
    }
    if (recognized == 0 || dataFile_ == nullptr) {
        // After a prompt the driver reports a table it still cannot open as not recognized.
        dataFile_ = nullptr;
        return ReportDriverFailure("cannot open " + what_, kDriverEngineFailure, errorText);
    }
    return kExitSuccess;
}

int FieldDescription::Fetch(const OpenedTable& table) {
    char errorText[kErrorTextCapacity] = {};
    const int32_t result = driver_.FetchDataFileInfo(table.get(), 0, &info_, errorText);
    if (result != kDriverSuccess || info_ == nullptr) {
        return ReportDriverFailure("cannot describe the fields of " + table.what(),
                                   result != kDriverSuccess ? result : kDriverEngineFailure,
                                   errorText);
    }
    return kExitSuccess;
}

int IndexDescription::Fetch(const OpenedTable& table, const FieldDescription& fields) {
    char errorText[kErrorTextCapacity] = {};
    const int32_t result =
        driver_.FetchDataFileIndexInfo(table.get(), fields.get(), &info_, errorText);
    if (result != kDriverSuccess || info_ == nullptr) {
        return ReportDriverFailure("cannot describe the indexes of " + table.what(),
                                   result != kDriverSuccess ? result : kDriverEngineFailure,
                                   errorText);
    }
    return kExitSuccess;
}

int OpenAndDescribe(const CommandLine& line, const Credentials& credentials, OpenedTable* table,
                    FieldDescription* fields) {
    if (const int status = table->Open(line, credentials); status != kExitSuccess) {
        return status;
    }
    return fields->Fetch(*table);
}

}  // namespace qvx::host
