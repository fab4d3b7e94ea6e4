// Test support of the DAO engine, exported from libqvxengine.so: the one header a test
// includes to build memory databases, inject faults into engine calls, count calls and live
// engine objects, and choose the workgroup file. Never used by the product.
//
// Memory databases are built in code and registered under a name; Workspace.OpenDatabase then
// finds them by that name, whatever its connect string's type (an ODBC open, which has no
// name, by its DSN item), unless the database was given a connect type of its own:
//
//   RegisterDatabase(MemoryDatabase("C:\\DATA")
//       .ConnectType("Paradox 4.X")
//       .Table(MemoryTable("ORDERS")
//           .Field("Id", dbLong).Field("Customer", dbText, 30).Field("Notes", dbMemo)
//           .Index("PrimaryKey", {{"Id"}}, {.unique = true, .primary = true})
//           .Row({1, "Smith", nullptr})
//           .Row({2, "Jones", "late"})));
//
// Row values are converted to their field's type when the database is registered: integers
// to any numeric, currency or date field (a currency field takes them as amounts), numbers
// with a fraction to Single, Double, Currency and Date fields, text to text and memo fields,
// bytes to Binary, LongBinary and GUID (16 bytes) fields, bool to Boolean. A value that does
// not fit its field makes the registration fail with a message.
//
// Faults: FailCall("Recordset.MoveNext", Fault::Engine(3021)) makes the next MoveNext fail
// with engine error 3021 (its HRESULT 0x800A0BCD, the Errors collection holding the error;
// calls of Errors and Error themselves never change the collection);
// nth = 3 lets two calls through first; FaultMode::kFromThen keeps failing. Names are
// "Interface.method" for every method of include/qvx/dao.h (QueryInterface included), plus
// "ClassFactory.CreateInstance", "ClassFactory.QueryInterface", "ClassFactory.LockServer" and
// "Server.DllGetClassObject"; CallNames() lists them.
//
// Everything here is process-wide; Reset() returns to the initial state (no databases, no
// faults, counts at 0, the workgroup setting from the environment).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvx/dao.h"

#define QVX_ENGINE_TESTING_API __attribute__((visibility("default")))

namespace qvx::enginetest {

// A value of a memory table's row.
class QVX_ENGINE_TESTING_API TestValue {
  public:
    enum class Kind : uint8_t {
        kNull,
        kBool,
        kInteger,
        kReal,
        kText,
        kBytes,
        // exact kinds: taken only by fields of their own type
        kByte,
        kShort,
        kLong,
        kBigInt,
        kCurrency,
        kSingle,
        kDouble,
        kDate,
        kGuid,
        kDecimal,
    };

    TestValue() = default;  // null
    TestValue(std::nullptr_t) {}
    TestValue(bool value) : kind_(Kind::kBool), integer_(value ? 1 : 0) {}
    TestValue(int value) : kind_(Kind::kInteger), integer_(value) {}
    TestValue(long long value) : kind_(Kind::kInteger), integer_(value) {}
    TestValue(double value) : kind_(Kind::kReal), real_(value) {}
    TestValue(const char* utf8) : kind_(Kind::kText), text_(utf8 == nullptr ? "" : utf8) {}
    TestValue(std::string utf8) : kind_(Kind::kText), text_(std::move(utf8)) {}

    static TestValue Null() { return {}; }
    static TestValue Byte(uint8_t value) { return Exact(Kind::kByte, value); }
    static TestValue Integer(int16_t value) { return Exact(Kind::kShort, value); }
    static TestValue Long(int32_t value) { return Exact(Kind::kLong, value); }
    static TestValue BigInt(int64_t value) { return Exact(Kind::kBigInt, value); }
    // A count of ten-thousandths (12.34 is 123400).
    static TestValue Currency(int64_t tenThousandths) {
        return Exact(Kind::kCurrency, tenThousandths);
    }
    static TestValue Single(float value);
    static TestValue Double(double value);
    // An automation date: days since 1899-12-30, the fraction the time of day.
    static TestValue Date(double oaDate);
    static TestValue Text(std::string utf8) { return TestValue(std::move(utf8)); }
    static TestValue Bytes(std::vector<uint8_t> bytes);
    // The 16 bytes in memory order (Data1..Data3 little-endian).
    static TestValue Guid(const GUID& guid);
    // (-1)^negative * magnitude / 10^scale.
    static TestValue Decimal(bool negative, uint64_t magnitude, uint8_t scale);

    Kind kind() const { return kind_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    const std::string& text() const { return text_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    // Decimal: the sign and scale; integer() holds the magnitude's bits.
    bool negative() const { return negative_; }
    uint8_t scale() const { return scale_; }

  private:
    static TestValue Exact(Kind kind, int64_t value) {
        TestValue made;
        made.kind_ = kind;
        made.integer_ = value;
        return made;
    }

    Kind kind_ = Kind::kNull;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<uint8_t> bytes_;
    bool negative_ = false;
    uint8_t scale_ = 0;
};

struct IndexKey {
    std::string field;
    bool descending = false;
};

struct IndexOptions {
    bool unique = false;
    bool primary = false;
    bool foreign = false;
    bool ignoreNulls = false;
    bool required = false;
};

// A table (or the result of a saved query) of a memory database.
class QVX_ENGINE_TESTING_API MemoryTable {
  public:
    static constexpr long kDefaultSize = -1;
    static constexpr long kDefaultAttributes = -1;

    explicit MemoryTable(std::string name);

    // A field of a DAO type (dbText, dbLong, ...); the size is DAO's Size (declared characters
    // for dbText, default 50; 0 for dbMemo and dbLongBinary; the type's bytes otherwise);
    // the attributes default to dbFixedField or dbVariableField.
    MemoryTable& Field(std::string name, short type, long size = kDefaultSize,
                       long attributes = kDefaultAttributes);
    MemoryTable& DecimalField(std::string name, uint8_t precision, uint8_t scale);
    MemoryTable& Row(std::vector<TestValue> values);
    MemoryTable& Index(std::string name, std::vector<IndexKey> keys, IndexOptions options = {});

    // TableDef attributes (dbSystemObject, dbHiddenObject, ...).
    MemoryTable& Attributes(long attributes);
    // A linked table: its Connect and SourceTableName; adds dbAttachedTable (dbAttachedODBC
    // for an ODBC connect string) and makes RecordCount -1, as for DAO's linked tables.
    MemoryTable& Linked(std::string connect, std::string sourceTableName);
    // What TableDef.RecordCount reports (default: the rows given).
    MemoryTable& ReportedRecordCount(long count);
    // Opening the table (its Fields or Indexes counted or read, its RecordCount, a recordset)
    // fails with engine error `jetError` (3031, 3161 or 3244) unless the database was opened
    // with `acceptedPassword` as its connect string's PWD item; nullopt: always refused.
    MemoryTable& RefusePassword(int jetError,
                                std::optional<std::string> acceptedPassword = std::nullopt);
    // Only snapshots can be opened on it (as for the tables of an ODBC source, which are
    // snapshot-only in any case).
    MemoryTable& SnapshotOnly();

    struct FieldSpec {
        std::string name;
        short type = 0;
        long size = kDefaultSize;
        long attributes = kDefaultAttributes;
        uint8_t precision = 0;
        uint8_t scale = 0;
    };
    struct IndexSpec {
        std::string name;
        std::vector<IndexKey> keys;
        IndexOptions options;
    };

    std::string name;
    std::vector<FieldSpec> fields;
    std::vector<std::vector<TestValue>> rows;
    std::vector<IndexSpec> indexes;
    long attributes = 0;
    std::string connect;
    std::string sourceTableName;
    std::optional<long> reportedRecordCount;
    std::optional<int> refusal;
    std::optional<std::string> acceptedPassword;
    bool snapshotOnly = false;
};

class QVX_ENGINE_TESTING_API MemoryDatabase {
  public:
    // The name OpenDatabase is given: a file path, a directory, or (ODBC) the DSN.
    explicit MemoryDatabase(std::string name);

    // Answer only opens of this connect type ("MS Access" or "" for Access, "Paradox 4.X",
    // "ODBC", ...); by default every open of the name is answered.
    MemoryDatabase& ConnectType(std::string type);
    // The database password: OpenDatabase must give it as PWD (else 3031).
    MemoryDatabase& Password(std::string password);
    // What Database.Connect reports (default: the open's connect string without PWD).
    MemoryDatabase& ConnectText(std::string connect);
    MemoryDatabase& Table(MemoryTable table);
    MemoryDatabase& Query(MemoryTable result, std::string sql = "");

    std::string name;
    std::optional<std::string> connectType;
    std::optional<std::string> password;
    std::optional<std::string> connectText;
    std::vector<MemoryTable> tables;
    std::vector<std::pair<MemoryTable, std::string>> queries;
};

// Registers the database (a copy), replacing one of the same name and connect type. False,
// with the reason in *problem, when a row does not match its table.
QVX_ENGINE_TESTING_API bool RegisterDatabase(const MemoryDatabase& database,
                                             std::string* problem = nullptr);
QVX_ENGINE_TESTING_API void UnregisterDatabase(const std::string& name);

// ---- fault injection and call counts ----

class QVX_ENGINE_TESTING_API Fault {
  public:
    // Engine error `number`, described as the engine describes it, or in these words.
    static Fault Engine(int number);
    static Fault Engine(int number, std::string description);
    // A bare HRESULT (E_OUTOFMEMORY, E_NOINTERFACE...): the Errors collection stays as it was
    // (as for every failure that carries no engine error).
    static Fault Hresult(HRESULT hr);
    // A further, less specific error behind the first in the Errors collection.
    Fault& Also(int number, std::string description);

    HRESULT hresult = S_OK;
    std::vector<std::pair<int, std::string>> errors;  // number, UTF-8 description
};

enum class FaultMode {
    kOnce,      // only the nth call fails
    kFromThen,  // the nth call and every later one fail
};

// Arms a fault for the nth call of `call` counted from now (1: the next one). False for a
// name that is no engine call.
QVX_ENGINE_TESTING_API bool FailCall(const std::string& call, const Fault& fault, long nth = 1,
                                     FaultMode mode = FaultMode::kOnce);
// The same for the nth engine call of any kind counted from now: a failure sweep runs an
// operation with nth = 1, 2, ... until a run fires no fault.
QVX_ENGINE_TESTING_API bool FailAnyCall(const Fault& fault, long nth = 1,
                                        FaultMode mode = FaultMode::kOnce);
// Engine-call faults that fired since the last FailCall, FailAnyCall or ClearFaults.
QVX_ENGINE_TESTING_API long FaultsFired();
// Clears the engine-call and file-read faults.
QVX_ENGINE_TESTING_API void ClearFaults();

// ---- file reads of the Access backend ----

enum class FileFault {
    kError,  // the read fails: engine error 3043
    kShort,  // the file seems to end before what is read: 3343, as a file cut short
};
// Makes the nth read of an Access file counted from now fail (every file the Access backend
// opens from now or opened before).
QVX_ENGINE_TESTING_API void FailFileRead(long nth, FileFault fault = FileFault::kError,
                                         FaultMode mode = FaultMode::kOnce);
// Reads since the last Reset; file-read faults fired since the last FailFileRead.
QVX_ENGINE_TESTING_API long FileReadCount();
QVX_ENGINE_TESTING_API long FileFaultsFired();
// Calls of `call` since the last reset (-1 for an unknown name).
QVX_ENGINE_TESTING_API long CallCount(const std::string& call);
QVX_ENGINE_TESTING_API void ResetCallCounts();
QVX_ENGINE_TESTING_API std::vector<std::string> CallNames();

// Engine objects alive in the process (the class factory does not count).
QVX_ENGINE_TESTING_API long LiveObjectCount();

// ---- logon ----

// Use this workgroup file instead of the setting QVX_WORKGROUP (an empty path: none, so only
// Admin with an empty password logs on); UseWorkgroupSetting() goes back to the setting.
QVX_ENGINE_TESTING_API void UseWorkgroupFile(const std::string& path);
QVX_ENGINE_TESTING_API void UseWorkgroupSetting();
// The workgroup file line of an account ("user:salt:hash").
QVX_ENGINE_TESTING_API std::string WorkgroupLine(const std::string& user,
                                                 const std::string& password,
                                                 const std::string& salt);

// Databases, faults, counts and the workgroup choice back to the start.
QVX_ENGINE_TESTING_API void Reset();

}  // namespace qvx::enginetest
