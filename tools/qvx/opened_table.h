// A table of the command line opened through the driver, and the descriptions the driver
// hands out for it; each owner gives back what the driver allocated through the matching
// export.
#pragma once

#include <string>

#include "command_line.h"
#include "credentials.h"
#include "driver_library.h"

namespace qvx::host {

class OpenedTable {
  public:
    explicit OpenedTable(const DriverExports& driver) : driver_(driver) {}
    OpenedTable(const OpenedTable&) = delete;
    OpenedTable& operator=(const OpenedTable&) = delete;
    ~OpenedTable();

    DataFile* get() const { return dataFile_; }
    // "TABLE in DB", for error lines.
    const std::string& what() const { return what_; }

    // Opens the command line's table: kExitSuccess, or the exit status after an error line.
    // The first attempt shows no dialog, so that every failure comes back as it is; a refused
    // logon or table password is then tried once more with the driver's prompts allowed,
    // unless the passwords came from a file. With `indexChoice` (a description fetched for
    // this table, its chosenIndex set) the table is opened for a read by that index.
    int Open(const CommandLine& line, const Credentials& credentials,
             DataFileIndexInfo* indexChoice = nullptr);

  private:
    const DriverExports& driver_;
    DataFile* dataFile_ = nullptr;
    std::string what_;
};

class FieldDescription {
  public:
    explicit FieldDescription(const DriverExports& driver) : driver_(driver) {}
    FieldDescription(const FieldDescription&) = delete;
    FieldDescription& operator=(const FieldDescription&) = delete;
    ~FieldDescription() { driver_.FreeDataFileInfo(&info_, 0); }

    // kExitSuccess, or the exit status after an error line.
    int Fetch(const OpenedTable& table);
    DataFileInfo* get() const { return info_; }

  private:
    const DriverExports& driver_;
    DataFileInfo* info_ = nullptr;
};

class IndexDescription {
  public:
    explicit IndexDescription(const DriverExports& driver) : driver_(driver) {}
    IndexDescription(const IndexDescription&) = delete;
    IndexDescription& operator=(const IndexDescription&) = delete;
    ~IndexDescription() { driver_.FreeDataFileIndexInfo(&info_, 0); }

    int Fetch(const OpenedTable& table, const FieldDescription& fields);
    DataFileIndexInfo* get() const { return info_; }

  private:
    const DriverExports& driver_;
    DataFileIndexInfo* info_ = nullptr;
};

// Opens the command line's table and fetches its field description: kExitSuccess, or the exit
// status after an error line.
int OpenAndDescribe(const CommandLine& line, const Credentials& credentials, OpenedTable* table,
                    FieldDescription* fields);

}  // namespace qvx::host
