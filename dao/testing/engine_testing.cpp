/*
 * Turns databases described in test code into data of the memory backend and controls the engine's
 * test hooks: injected faults, file-read faults, call counts and the workgroup override. Chained
 * calls on MemoryTable and MemoryDatabase collect specifications; RegisterDatabase converts them,
 * schema before rows because a field's type decides how its values are stored, and hands the
 * result to the store only when all of it fits. A Fault likewise becomes a status that is armed in
 * the injector. The store, the injector and the file environment are shared by the process, so
 * Reset has to run between tests.
 */
#include "testing/engine_testing.h"

#include "testing/file_faults.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "backend/unicode.h"
#include "objects/ansi_text.h"
#include "objects/error_text.h"
#include "objects/fault_injection.h"
#include "objects/live_objects.h"
#include "objects/workgroup.h"
#include "memory/memory_backend.h"

namespace qvx::enginetest {
namespace {

using qvx::Value;
using Kind = TestValue::Kind;

// Gives the size of a field whose specification states none. The complex types take 4, the width
// of the int32_t key a row can hold for them, while dbAttachment falls to the default and gets 0.
long DefaultSize(short type) {
    switch (type) {
        case dbBoolean:
        case dbByte:
            return 1;
        case dbInteger:
            return 2;
        case dbLong:
        case dbSingle:
        case dbComplexByte:
        case dbComplexInteger:
        case dbComplexLong:
        case dbComplexSingle:
        case dbComplexDouble:
        case dbComplexGUID:
        case dbComplexDecimal:
        case dbComplexText:
            return 4;
        case dbCurrency:
        case dbDouble:
        case dbDate:
        case dbBigInt:
        case dbFloat:
        case dbTime:
        case dbTimeStamp:
            return 8;
        case dbGUID:
        case dbDecimal:
            return 16;
        case dbText:
        case dbChar:
            return 50;
        case dbBinary:
        case dbVarBinary:
            return 255;
        default:
            return 0;  // Memo, LongBinary, attachments
    }
}

// Types of open length are variable, the rest fixed. dbChar is not in the list, so it counts as
// fixed although it takes text like dbText.
long DefaultAttributes(short type) {
    switch (type) {
        case dbText:
        case dbBinary:
        case dbMemo:
        case dbLongBinary:
        case dbVarBinary:
        case dbAttachment:
            return dbVariableField;
        default:
            return dbFixedField;
    }
}

// Converts one row value to the kind its field's type holds; false when it does not fit.
class RowValue {
  public:
    RowValue(const TestValue& value, short type) : value_(value), type_(type) {}

    // Tries null, then the exact kinds, then the loose ones. No kind is handled by both Exact and
    // Loose, so a value refused by its own group is not rescued by the other. The reason is
    // written only on failure.
    bool Convert(Value* out, std::string* why) const {
        // Null is accepted before the type is looked at, so it fits every field, dbBoolean
        // included.
        if (value_.kind() == Kind::kNull) {
            *out = std::monostate{};
            return true;
        }
        if (Exact(out)) {
            return true;
        }
        if (Loose(out)) {
            return true;
        }
        *why = "a value does not fit a field of type " + std::to_string(type_);
        return false;
    }

  private:
    // Exact kinds go only to fields of their own type.
    bool Exact(Value* out) const {
        const int64_t n = value_.integer();
        switch (value_.kind()) {
            case Kind::kByte:
                return type_ == dbByte && Set(out, static_cast<uint8_t>(n));
            case Kind::kShort:
                return type_ == dbInteger && Set(out, static_cast<int16_t>(n));
            case Kind::kLong:
                // A long also serves as the key of a complex field: 7 is stored as an int32_t in a
                // dbLong field and as a ComplexKey in a dbComplexLong field.
                return (type_ == dbLong || IsComplex()) &&
                       SetLongOrKey(out, static_cast<int32_t>(n));
            case Kind::kBigInt:
                return type_ == dbBigInt && Set(out, qvx::BigInt{n});
            case Kind::kCurrency:
                // The integer counts as already scaled by 10000, so 15000 stays 15000 and means
                // 1.5. An integer of the loose kind is multiplied in Integer instead.
                return type_ == dbCurrency && Set(out, qvx::Currency{n});
            case Kind::kSingle:
                return type_ == dbSingle && Set(out, static_cast<float>(value_.real()));
            case Kind::kDouble:
                return type_ == dbDouble && Set(out, value_.real());
            case Kind::kDate:
                // Only dbDate takes this kind; dbTime and dbTimeStamp get their values as plain
                // reals through Real.
                return type_ == dbDate && Set(out, qvx::Date{value_.real()});
            case Kind::kGuid:
                return type_ == dbGUID && Bytes(out);
            case Kind::kDecimal: {
                if (type_ != dbDecimal) {
                    return false;
                }
                qvx::Decimal decimal;
                decimal.negative = value_.negative();
                decimal.scale = value_.scale();
                // Undoes the cast made in TestValue::Decimal, so a magnitude above INT64_MAX comes
                // back unchanged.
                decimal.low = static_cast<uint64_t>(value_.integer());
                return Set(out, decimal);
            }
            default:
                return false;
        }
    }

    // These kinds leave the stored type open and the field decides: the integer 5 becomes a
    // uint8_t in a dbByte field and Currency 50000 in a dbCurrency field.
    bool Loose(Value* out) const {
        switch (value_.kind()) {
            case Kind::kBool:
                return type_ == dbBoolean && Set(out, value_.integer() != 0);
            case Kind::kInteger:
                return Integer(value_.integer(), out);
            case Kind::kReal:
                return Real(value_.real(), out);
            case Kind::kText:
                if (type_ == dbText || type_ == dbMemo || type_ == dbChar ||
                    type_ == dbComplexText) {
                    return Set(out, dao::Utf16FromUtf8(value_.text()));
                }
                return false;
            case Kind::kBytes:
                return Bytes(out);
            default:
                return false;
        }
    }

    // Each range is tested before the narrowing cast, so 256 for a dbByte field is refused instead
    // of being stored as 0.
    bool Integer(int64_t n, Value* out) const {
        auto within = [n](int64_t low, int64_t high) { return n >= low && n <= high; };
        switch (type_) {
            case dbBoolean:
                // COM writes true as -1 and C++ as 1; both are accepted, while 2 is refused.
                return within(-1, 1) && Set(out, n != 0);
            case dbByte:
                return within(0, 255) && Set(out, static_cast<uint8_t>(n));
            case dbInteger:
                return within(INT16_MIN, INT16_MAX) && Set(out, static_cast<int16_t>(n));
            case dbLong:
                return within(INT32_MIN, INT32_MAX) && Set(out, static_cast<int32_t>(n));
            case dbBigInt:
                return Set(out, qvx::BigInt{n});
            case dbCurrency:
                // The limits are divided first because the product has to fit in 64 bits. The
                // largest accepted value is 922337203685477; one more would overflow when
                // multiplied by 10000.
                return within(INT64_MIN / 10000, INT64_MAX / 10000) &&
                       Set(out, qvx::Currency{n * 10000});
            case dbDecimal: {
                qvx::Decimal decimal;
                decimal.negative = n < 0;
                // Negating INT64_MIN directly would overflow, so one is added before the sign
                // changes and again afterwards in unsigned arithmetic: -5 goes through 4 to 5, and
                // INT64_MIN gives 2 to the power of 63.
                decimal.low =
                    n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
                return Set(out, decimal);
            }
            default:
                // The complex types are tested as a range, so they are handled here and not by a
                // case label.
                if (IsComplex()) {
                    return within(INT32_MIN, INT32_MAX) &&
                           Set(out, qvx::ComplexKey{static_cast<int32_t>(n)});
                }
                // Covers the floating and date types: the integer 2 in a dbDate field becomes the
                // date 2.0. Types that Real does not know, such as dbText, are refused there.
                // Integers beyond 2 to the power of 53 may be rounded by the conversion to double.
                return Real(static_cast<double>(n), out);
        }
    }

    // Integer field types are missing on purpose of the switch: even 1.0 does not fit a dbLong
    // field, since a real is not narrowed to an integer.
    bool Real(double x, Value* out) const {
        switch (type_) {
            case dbSingle:
                return Set(out, static_cast<float>(x));
            case dbDouble:
                return Set(out, x);
            case dbDate:
            case dbTime:
            case dbTimeStamp:
                return Set(out, qvx::Date{x});
            case dbFloat:
                return Set(out, x);
            case dbCurrency: {
                const double scaled = std::round(x * 10000.0);
                // Written as a negated comparison so that NaN, for which every comparison is
                // false, is refused too. The limit lies just below INT64_MAX, about 9.22e18, which
                // keeps the cast defined. For example, 1.23456 is scaled to 12345.6 and rounded to
                // 12346.
                if (!(std::fabs(scaled) < 9.2e18)) {
                    return false;
                }
                return Set(out, qvx::Currency{static_cast<int64_t>(scaled)});
            }
            default:
                return false;
        }
    }

    // Reached from Exact for a GUID and from Loose for plain bytes, so a dbGUID field also accepts
    // a byte value, provided that it has exactly 16 bytes.
    bool Bytes(Value* out) const {
        if (type_ == dbGUID) {
            if (value_.bytes().size() != 16) {
                return false;
            }
            qvx::Guid guid;
            std::memcpy(guid.bytes.data(), value_.bytes().data(), 16);
            return Set(out, guid);
        }
        if (type_ == dbBinary || type_ == dbLongBinary || type_ == dbVarBinary) {
            return Set(out, qvx::Binary{value_.bytes()});
        }
        return false;
    }

    bool SetLongOrKey(Value* out, int32_t n) const {
        if (IsComplex()) {
            return Set(out, qvx::ComplexKey{n});
        }
        return Set(out, n);
    }

    // Relies on the DAO type numbers running without a gap from dbAttachment to dbComplexText, so
    // dbAttachment counts as complex here as well.
    bool IsComplex() const { return type_ >= dbAttachment && type_ <= dbComplexText; }

    // Returns true so that it can end a chain of conditions: the value is stored only after the
    // type and range tests before it have passed. The static type of the argument selects what the
    // Value holds, which is why callers cast first.
    template <class T>
    static bool Set(Value* out, T value) {
        *out = Value(std::move(value));
        return true;
    }

    // A reference, so the converter must not outlive the value. BuildRows creates and uses it
    // within a single expression.
    const TestValue& value_;
    short type_;
};

// Appends to the schema as it goes, so after a false result the schema is partly filled and has to
// be thrown away. Only indexes can fail here; field specifications are copied without a check.
bool BuildSchema(const MemoryTable& table, dao::TableSchema* schema, std::string* why) {
    for (const MemoryTable::FieldSpec& spec : table.fields) {
        dao::FieldSchema field;
        field.name = dao::Utf16FromUtf8(spec.name);
        field.type = spec.type;
        // kDefaultSize marks a size that was not stated. A dbText field without one gets 50, while
        // a stated 40 is kept as it is.
        field.size = static_cast<int32_t>(
            spec.size == MemoryTable::kDefaultSize ? DefaultSize(spec.type) : spec.size);
        field.attributes = static_cast<int32_t>(spec.attributes == MemoryTable::kDefaultAttributes
                                                    ? DefaultAttributes(spec.type)
                                                    : spec.attributes);
        field.precision = spec.precision;
        field.scale = spec.scale;
        schema->fields.push_back(std::move(field));
    }
    for (const MemoryTable::IndexSpec& spec : table.indexes) {
        dao::IndexSchema index;
        index.name = dao::Utf16FromUtf8(spec.name);
        index.unique = spec.options.unique;
        index.primary = spec.options.primary;
        index.foreign = spec.options.foreign;
        index.ignoreNulls = spec.options.ignoreNulls;
        index.required = spec.options.required;
        for (const IndexKey& key : spec.keys) {
            // The number of fields marks "not found", since no position can equal it.
            size_t found = table.fields.size();
            for (size_t i = 0; i < table.fields.size(); ++i) {
                // Names are compared byte for byte, so a key "id" does not find a field "Id".
                if (table.fields[i].name == key.field) {
                    found = i;
                    break;
                }
            }
            if (found == table.fields.size()) {
                *why = "index '" + spec.name + "' of table '" + table.name + "' names no field '" +
                       key.field + "'";
                return false;
            }
            // An index refers to its fields by position, so the order of the fields must not
            // change once the schema is built.
            index.fields.push_back({found, key.descending});
        }
        if (index.fields.empty()) {
            *why = "index '" + spec.name + "' of table '" + table.name + "' has no key field";
            return false;
        }
        schema->indexes.push_back(std::move(index));
    }
    return true;
}

// Needs the schema built from the same table: position f has to mean the same field in both, as
// the type comes from the schema and the name in the message from the table. Rows are counted from
// 0 in messages.
bool BuildRows(const MemoryTable& table, const dao::TableSchema& schema,
               std::vector<std::vector<Value>>* rows, std::string* why) {
    for (size_t r = 0; r < table.rows.size(); ++r) {
        const std::vector<TestValue>& given = table.rows[r];
        // Must come before the loop, which uses one position for the values and the fields alike.
        if (given.size() != schema.fields.size()) {
            *why = "row " + std::to_string(r) + " of table '" + table.name + "' has " +
                   std::to_string(given.size()) + " values for " +
                   std::to_string(schema.fields.size()) + " fields";
            return false;
        }
        std::vector<Value> row(given.size());
        for (size_t f = 0; f < given.size(); ++f) {
            std::string reason;
            if (!RowValue(given[f], schema.fields[f].type).Convert(&row[f], &reason)) {
                *why = "row " + std::to_string(r) + ", field '" + table.fields[f].name +
                       "' of table '" + table.name + "': " + reason;
                return false;
            }
        }
        rows->push_back(std::move(row));
    }
    return true;
}

bool IsOdbcConnect(const std::string& connect) {
    return dao::ConnectString::Parse(dao::Utf16FromUtf8(connect)).IsOdbc();
}

}  // namespace

// ---- values ----

TestValue TestValue::Single(float value) {
    TestValue made = Exact(Kind::kSingle, 0);
    // A float widened to double keeps its value exactly, so the cast back in RowValue returns the
    // same number.
    made.real_ = value;
    return made;
}

TestValue TestValue::Double(double value) {
    TestValue made = Exact(Kind::kDouble, 0);
    made.real_ = value;
    return made;
}

TestValue TestValue::Date(double oaDate) {
    TestValue made = Exact(Kind::kDate, 0);
    // Holds an OLE Automation date, in days from 30 December 1899: 1.5 is noon on 31 December
    // 1899.
    made.real_ = oaDate;
    return made;
}

TestValue TestValue::Bytes(std::vector<uint8_t> bytes) {
    TestValue made;
    made.kind_ = Kind::kBytes;
    made.bytes_ = std::move(bytes);
    return made;
}

TestValue TestValue::Guid(const GUID& guid) {
    TestValue made;
    made.kind_ = Kind::kGuid;
    made.bytes_.resize(16);
    // Copies the structure as it lies in memory; RowValue copies the 16 bytes on in the same
    // order.
    std::memcpy(made.bytes_.data(), &guid, 16);
    return made;
}

// Sign, digits and scale are kept apart: true, 12345 and 2 stand for -123.45.
TestValue TestValue::Decimal(bool negative, uint64_t magnitude, uint8_t scale) {
    TestValue made = Exact(Kind::kDecimal, static_cast<int64_t>(magnitude));
    made.negative_ = negative;
    made.scale_ = scale;
    return made;
}

// ---- tables and databases ----

MemoryTable::MemoryTable(std::string tableName) : name(std::move(tableName)) {}

MemoryTable& MemoryTable::Field(std::string fieldName, short type, long size,
                                long fieldAttributes) {
    // The two zeros are precision and scale, which DecimalField fills in. The order of calls sets
    // the field positions.
    fields.push_back({std::move(fieldName), type, size, fieldAttributes, 0, 0});
    return *this;
}

MemoryTable& MemoryTable::DecimalField(std::string fieldName, uint8_t precision, uint8_t scale) {
    fields.push_back(
        {std::move(fieldName), dbDecimal, kDefaultSize, kDefaultAttributes, precision, scale});
    return *this;
}

MemoryTable& MemoryTable::Row(std::vector<TestValue> values) {
    // Nothing is checked yet; a wrong count or an unfit value shows up when the database is
    // registered.
    rows.push_back(std::move(values));
    return *this;
}

MemoryTable& MemoryTable::Index(std::string indexName, std::vector<IndexKey> keys,
                                IndexOptions options) {
    // Key names are looked up at registration, so an index may be declared before its fields.
    indexes.push_back({std::move(indexName), std::move(keys), options});
    return *this;
}

MemoryTable& MemoryTable::Attributes(long tableAttributes) {
    // Replaces the whole value, so it has to be called before Linked, whose flag it would
    // otherwise wipe out.
    attributes = tableAttributes;
    return *this;
}

MemoryTable& MemoryTable::Linked(std::string linkConnect, std::string sourceName) {
    connect = std::move(linkConnect);
    sourceTableName = std::move(sourceName);
    // The connect string decides the kind of link, and the flag is added to attributes already
    // set.
    attributes |= IsOdbcConnect(connect) ? dbAttachedODBC : dbAttachedTable;
    return *this;
}

MemoryTable& MemoryTable::ReportedRecordCount(long count) {
    reportedRecordCount = count;
    return *this;
}

MemoryTable& MemoryTable::RefusePassword(int jetError, std::optional<std::string> accepted) {
    refusal = jetError;
    acceptedPassword = std::move(accepted);
    return *this;
}

MemoryTable& MemoryTable::SnapshotOnly() {
    snapshotOnly = true;
    return *this;
}

MemoryDatabase::MemoryDatabase(std::string databaseName) : name(std::move(databaseName)) {}

MemoryDatabase& MemoryDatabase::ConnectType(std::string type) {
    connectType = std::move(type);
    return *this;
}

MemoryDatabase& MemoryDatabase::Password(std::string databasePassword) {
    password = std::move(databasePassword);
    return *this;
}

MemoryDatabase& MemoryDatabase::ConnectText(std::string connect) {
    connectText = std::move(connect);
    return *this;
}

MemoryDatabase& MemoryDatabase::Table(MemoryTable table) {
    tables.push_back(std::move(table));
    return *this;
}

MemoryDatabase& MemoryDatabase::Query(MemoryTable result, std::string sql) {
    // The name of the result table becomes the name of the query.
    queries.emplace_back(std::move(result), std::move(sql));
    return *this;
}

// Registers the whole database or nothing: the data is built locally and reaches the store only at
// the end, so a failure leaves the store as it was.
bool RegisterDatabase(const MemoryDatabase& database, std::string* problem) {
    std::string why;
    auto data = std::make_shared<dao::memory::DatabaseData>();
    data->name = dao::Utf16FromUtf8(database.name);
    // No connect type at all is different from an empty one: a call of ConnectType with an empty
    // string already turns anyType off.
    data->anyType = !database.connectType.has_value();
    data->connectType = dao::Utf16FromUtf8(database.connectType.value_or(""));
    if (database.password) {
        data->password = dao::Utf16FromUtf8(*database.password);
    }
    if (database.connectText) {
        data->connectText = dao::Utf16FromUtf8(*database.connectText);
    }
    bool ok = true;
    for (const MemoryTable& table : database.tables) {
        auto made = std::make_shared<dao::memory::TableData>();
        made->entry.name = dao::Utf16FromUtf8(table.name);
        made->entry.attributes = static_cast<int32_t>(table.attributes);
        made->entry.connect = dao::Utf16FromUtf8(table.connect);
        made->entry.sourceTableName = dao::Utf16FromUtf8(table.sourceTableName);
        // The order matters: the rows are converted with the schema just built, and the short
        // circuit skips them when the schema failed.
        if (!BuildSchema(table, &made->schema, &why) ||
            !BuildRows(table, made->schema, &made->rows, &why)) {
            ok = false;
            break;
        }
        // A table with a connect string reports -1 unless the test sets a count, and a local one
        // its number of rows. With three rows that gives 3, or -1 when linked; ReportedRecordCount
        // wins over both.
        const long defaultCount = table.connect.empty() ? static_cast<long>(made->rows.size()) : -1;
        made->recordCount = static_cast<int32_t>(table.reportedRecordCount.value_or(defaultCount));
        made->snapshotOnly = table.snapshotOnly;
        if (table.refusal) {
            made->refusal = *table.refusal;
        }
        if (table.acceptedPassword) {
            made->acceptedPassword = dao::Utf16FromUtf8(*table.acceptedPassword);
        }
        data->tables.push_back(std::move(made));
    }
    // Testing ok in the condition skips the queries after a bad table, so the message still tells
    // of the first problem.
    for (size_t i = 0; ok && i < database.queries.size(); ++i) {
        const auto& [result, sql] = database.queries[i];
        auto made = std::make_shared<dao::memory::QueryData>();
        made->entry.name = dao::Utf16FromUtf8(result.name);
        made->entry.sql = dao::Utf16FromUtf8(sql);
        // A query has fields and rows; indexes mean nothing for it.
        MemoryTable shape = result;
        // Cleared on the copy, so an index that names no field cannot make a query fail.
        shape.indexes.clear();
        if (!BuildSchema(shape, &made->schema, &why) ||
            !BuildRows(shape, made->schema, &made->rows, &why)) {
            ok = false;
            break;
        }
        data->queries.push_back(std::move(made));
    }
    if (!ok) {
        // A caller that does not want the reason may pass null.
        if (problem != nullptr) {
            *problem = why;
        }
        return false;
    }
    dao::memory::MemoryStore::Instance().Register(std::move(data));
    return true;
}

void UnregisterDatabase(const std::string& name) {
    dao::memory::MemoryStore::Instance().Unregister(dao::Utf16FromUtf8(name));
}

// ---- faults ----

Fault Fault::Engine(int number) {
    // Takes the text from DescribeError, so a test need not repeat it.
    return Engine(number, dao::DescribeError(number));
}

// The number is used twice: 3029 gives the result kDaoError(3029) and one error entry with the
// number 3029.
Fault Fault::Engine(int number, std::string description) {
    Fault fault;
    fault.hresult = kDaoError(number);
    fault.errors.emplace_back(number, std::move(description));
    return fault;
}

// Leaves the error list empty, for a failure that brings a bare result code and no description.
Fault Fault::Hresult(HRESULT hr) {
    Fault fault;
    fault.hresult = hr;
    return fault;
}

Fault& Fault::Also(int number, std::string description) {
    // The HRESULT remains that of the fault as first made; only the list grows.
    errors.emplace_back(number, std::move(description));
    return *this;
}

namespace {

// Starts from the bare HRESULT and adds the entries in their order, so the status carries exactly
// the errors listed in the fault.
qvx::Status ToStatus(const Fault& fault) {
    qvx::Status status = qvx::Status::Hresult(fault.hresult);
    for (const auto& [number, description] : fault.errors) {
        status.Also(number, description);
    }
    return status;
}

dao::FaultMode ToMode(FaultMode mode) {
    return mode == FaultMode::kOnce ? dao::FaultMode::kOnce : dao::FaultMode::kFromThen;
}

}  // namespace

// Returns false and arms nothing when the call name is unknown or the result is a success code. A
// test should check this, as it would otherwise run without its fault.
bool FailCall(const std::string& call, const Fault& fault, long nth, FaultMode mode) {
    const std::optional<dao::Call> found = dao::FaultInjector::Find(call);
    if (!found || SUCCEEDED(fault.hresult)) {
        return false;
    }
    dao::FaultInjector::Instance().Arm(*found, ToStatus(fault), nth, ToMode(mode));
    return true;
}

bool FailAnyCall(const Fault& fault, long nth, FaultMode mode) {
    if (SUCCEEDED(fault.hresult)) {
        return false;
    }
    // nullopt in place of a call means that the fault is not tied to one call.
    dao::FaultInjector::Instance().Arm(std::nullopt, ToStatus(fault), nth, ToMode(mode));
    return true;
}

long FaultsFired() {
    return dao::FaultInjector::Instance().Fired();
}

// Engine calls and file reads have separate fault sources, so both have to be cleared.
void ClearFaults() {
    dao::FaultInjector::Instance().Disarm();
    FileFaults().Clear();
}

// Touches only reads that go through the environment returned by FileFaults; faults on engine
// calls are armed with FailCall or FailAnyCall.
void FailFileRead(long nth, FileFault fault, FaultMode mode) {
    FileFaults().FailRead(nth,
                          fault == FileFault::kError ? jet::testing::ReadFault::kError
                                                     : jet::testing::ReadFault::kShort,
                          mode == FaultMode::kOnce);
}

long FileReadCount() {
    return FileFaults().reads();
}

long FileFaultsFired() {
    return FileFaults().fired();
}

jet::testing::FaultEnv& FileFaults() {
    // Created on first use and then shared, so a fault set here is seen by all code that holds the
    // reference.
    static jet::testing::FaultEnv env;
    return env;
}

long CallCount(const std::string& call) {
    const std::optional<dao::Call> found = dao::FaultInjector::Find(call);
    // An unknown name gives -1, which keeps a misspelled call apart from one that was made 0
    // times.
    return found ? dao::FaultInjector::Instance().CallCount(*found) : -1;
}

void ResetCallCounts() {
    dao::FaultInjector::Instance().ResetCallCounts();
}

std::vector<std::string> CallNames() {
    return std::vector<std::string>(std::begin(dao::kCallNames), std::end(dao::kCallNames));
}

long LiveObjectCount() {
    return dao::LiveObjects::Count();
}

// ---- logon ----

void UseWorkgroupFile(const std::string& path) {
    dao::Workgroup::OverrideFile(path);
}

void UseWorkgroupSetting() {
    // Without the override, the user's own workgroup setting decides again.
    dao::Workgroup::ClearOverride();
}

std::string WorkgroupLine(const std::string& user, const std::string& password,
                          const std::string& salt) {
    return dao::Workgroup::AccountLine(user, password, salt);
}

// EngineTest calls this before creating the engine and again after its count of live objects. That
// count is not reset here, so an object leaked by one test still shows in the next.
void Reset() {
    dao::memory::MemoryStore::Instance().Clear();
    dao::ForgetLostCharacters();
    ClearFaults();
    ResetCallCounts();
    FileFaults().ResetCounts();
    UseWorkgroupSetting();
}

}  // namespace qvx::enginetest
