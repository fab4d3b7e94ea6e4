#include "query/query_runner.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "backend/unicode.h"
#include "qvx/dao_types.h"
#include "query/access_expression.h"
#include "query/query_result.h"
#include "query/select_text.h"
#include "query/sqlite_functions.h"
#include "query/text_collation.h"

namespace qvx::dao::query {
namespace {

constexpr int32_t kErrTooFewParameters = 3061;
constexpr int32_t kErrAmbiguousField = 3079;
constexpr int32_t kErrUndefinedFunction = 3085;
constexpr int32_t kErrSyntax = 3075;

std::string Quoted(const std::u16string& name) { return "'" + Utf8FromUtf16(name) + "'"; }

Status NotRun(const std::u16string& queryName, const std::string& what) {
    return Status::Error(kErrNotSupported, "Query " + Quoted(queryName) + " cannot be run: " +
                                               what + " is not run by this engine yet.");
}

// ---- the virtual tables ---------------------------------------------------------------------

// What the module's tables share for one run: the backend tables by number, and the first
// backend failure, which the run reports instead of SQLite's words for it.
struct RunContext {
    std::vector<std::shared_ptr<Table>> tables;  // null for a derived table's number
    std::vector<std::unique_ptr<TableSchema>> derived;  // the schemas of derived tables
    Status failure;
};

void KeepFailure(RunContext* context, Status status) {
    if (context->failure.ok()) {
        context->failure = std::move(status);
    }
}

struct VirtualTable {
    sqlite3_vtab base{};  // first: SQLite sees a sqlite3_vtab*
    RunContext* context = nullptr;
    std::shared_ptr<Table> table;
    // For each field, the stored index whose first key field it is (-1: none), and whether
    // that index is unique on the field alone (a seek then finds one row at most).
    std::vector<int> seekIndex;
    std::vector<bool> seekUnique;
    // The rowids of bookmarks too long to be one (numbered as met; see Rowid).
    std::map<std::vector<uint8_t>, sqlite3_int64> longBookmarks;
};

struct VirtualCursor {
    sqlite3_vtab_cursor base{};
    VirtualTable* owner = nullptr;
    std::unique_ptr<Cursor> rows;
    std::unique_ptr<IndexCursor> index;
    std::vector<Value> key;
    bool single = false;  // the seek's index holds each key once
    bool eof = true;
    Value value;  // each column read into it: a text keeps its room from row to row
};

bool Seekable(int16_t type) {
    switch (type) {
        case dbBoolean: case dbByte: case dbInteger: case dbLong: case dbCurrency:
        case dbSingle: case dbDouble: case dbDate: case dbText: case dbBigInt:
            return true;
        default:
            return false;
    }
}

int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** error) {
    auto* context = static_cast<RunContext*>(aux);
    if (argc < 4) {
        *error = sqlite3_mprintf("the table's number is missing");
        return SQLITE_ERROR;
    }
    const size_t number = static_cast<size_t>(std::strtoul(argv[3], nullptr, 10));
    if (number >= context->tables.size() || !context->tables[number]) {
        *error = sqlite3_mprintf("no table of that number");
        return SQLITE_ERROR;
    }
    auto vtab = std::make_unique<VirtualTable>();
    vtab->context = context;
    vtab->table = context->tables[number];
    const TableSchema& schema = vtab->table->Schema();
    // Our own column names: no name from the file reaches SQLite.
    std::string declaration = "CREATE TABLE x(";
    for (size_t i = 0; i < schema.fields.size(); ++i) {
        declaration += (i ? ", c" : "c") + std::to_string(i) + " COLLATE JET";
    }
    if (schema.fields.empty()) {
        declaration += "c_none";
    }
    declaration += ")";
    const int rc = sqlite3_declare_vtab(db, declaration.c_str());
    if (rc != SQLITE_OK) {
        return rc;
    }
    vtab->seekIndex.assign(schema.fields.size(), -1);
    vtab->seekUnique.assign(schema.fields.size(), false);
    for (size_t i = 0; i < schema.indexes.size(); ++i) {
        const IndexSchema& index = schema.indexes[i];
        if (index.fields.empty() || index.fields[0].field >= schema.fields.size() ||
            vtab->seekIndex[index.fields[0].field] >= 0 ||
            !Seekable(schema.fields[index.fields[0].field].type)) {
            continue;
        }
        std::unique_ptr<IndexCursor> probe;
        if (vtab->table->OpenIndexCursor(i, &probe).ok() && probe) {
            vtab->seekIndex[index.fields[0].field] = static_cast<int>(i);
            vtab->seekUnique[index.fields[0].field] =
                (index.unique || index.primary) && index.fields.size() == 1;
        }
    }
    *out = &vtab.release()->base;
    return SQLITE_OK;
}

int Disconnect(sqlite3_vtab* vtab) {
    delete reinterpret_cast<VirtualTable*>(vtab);
    return SQLITE_OK;
}

int BestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
    auto* vtab = reinterpret_cast<VirtualTable*>(base);
    const int32_t count = vtab->table->RecordCount();
    const double rows = count > 0 ? count : 1000000.0;
    info->idxNum = 0;
    info->estimatedCost = rows;
    info->estimatedRows = static_cast<sqlite3_int64>(rows);
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (!constraint.usable || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ ||
            constraint.iColumn < 0 ||
            static_cast<size_t>(constraint.iColumn) >= vtab->seekIndex.size() ||
            vtab->seekIndex[static_cast<size_t>(constraint.iColumn)] < 0) {
            continue;
        }
        const size_t column = static_cast<size_t>(constraint.iColumn);
        info->idxNum = vtab->seekIndex[column] + 1;
        info->aConstraintUsage[i].argvIndex = 1;
        // A number compares the same in the index as in SQLite; text SQLite checks again,
        // since the file's sort order and our collation may differ beyond letters.
        info->aConstraintUsage[i].omit =
            vtab->table->Schema().fields[column].type == dbText ? 0 : 1;
        info->estimatedCost = std::log2(rows + 1) + 1;
        info->estimatedRows = 1;
        if (vtab->seekUnique[column]) {
            info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;  // the planner then expects one row at most
        }
        break;
    }
    return SQLITE_OK;
}

int Open(sqlite3_vtab* base, sqlite3_vtab_cursor** out) {
    auto cursor = std::make_unique<VirtualCursor>();
    cursor->owner = reinterpret_cast<VirtualTable*>(base);
    *out = &cursor.release()->base;
    return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
    delete reinterpret_cast<VirtualCursor*>(cursor);
    return SQLITE_OK;
}

int Fail(VirtualCursor* cursor, Status status) {
    sqlite3_free(cursor->owner->base.zErrMsg);
    cursor->owner->base.zErrMsg = sqlite3_mprintf("%s", status.message().c_str());
    KeepFailure(cursor->owner->context, std::move(status));
    return SQLITE_ERROR;
}

// A key value for a seek on a field of DAO type `type`; false when the value cannot equal
// any of the field's values.
bool KeyValue(sqlite3_value* value, int16_t type, Value* out) {
    const int kind = sqlite3_value_type(value);
    if (kind == SQLITE_NULL || kind == SQLITE_BLOB) {
        return false;
    }
    if (type == dbText) {
        if (kind != SQLITE_TEXT) {
            return false;
        }
        const unsigned char* text = sqlite3_value_text(value);
        *out = Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(text),
                                              static_cast<size_t>(sqlite3_value_bytes(value))));
        return true;
    }
    if (kind == SQLITE_TEXT) {
        return false;
    }
    if (kind == SQLITE_INTEGER && type != dbBoolean && type != dbDate) {
        // Exact, and the index encodes an integer without the work a double's checks take.
        const sqlite3_int64 integer = sqlite3_value_int64(value);
        if (integer >= INT32_MIN && integer <= INT32_MAX) {
            *out = static_cast<int32_t>(integer);
        } else {
            *out = BigInt{integer};
        }
        return true;
    }
    const double number = sqlite3_value_double(value);
    switch (type) {
        case dbBoolean: *out = number != 0; return true;
        case dbDate: *out = Date{number}; return true;
        default: *out = number; return true;
    }
}

// Whether the index cursor's entry (when *onRow) still has the seek's key; *onRow false when not.
Status StillOnKey(VirtualCursor* cursor, bool* onRow) {
    if (!*onRow) {
        return Status::Ok();
    }
    bool equal = false;
    QVX_RETURN_IF_ERROR(cursor->index->Matches(cursor->key, &equal));
    *onRow = equal;
    return Status::Ok();
}

int Advance(VirtualCursor* cursor) {
    bool onRow = false;
    if (cursor->index && cursor->single) {
        cursor->eof = true;  // a unique key has no second entry
        return SQLITE_OK;
    }
    if (cursor->index) {
        Status status = cursor->index->Next(&onRow);
        if (status.ok()) {
            status = StillOnKey(cursor, &onRow);
        }
        if (!status.ok()) {
            return Fail(cursor, std::move(status));
        }
    } else {
        Status status = cursor->rows->Next(&onRow);
        if (!status.ok()) {
            return Fail(cursor, std::move(status));
        }
    }
    cursor->eof = !onRow;
    return SQLITE_OK;
}

int Filter(sqlite3_vtab_cursor* base, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<VirtualCursor*>(base);
    const Table& table = *cursor->owner->table;
    cursor->eof = true;
    if (idxNum > 0 && argc == 1) {
        const size_t indexNumber = static_cast<size_t>(idxNum - 1);
        const IndexSchema& index = table.Schema().indexes[indexNumber];
        const int16_t type = table.Schema().fields[index.fields[0].field].type;
        Value key;
        if (!KeyValue(argv[0], type, &key)) {
            return SQLITE_OK;  // nothing equals it
        }
        if (!cursor->index) {
            Status status = table.OpenIndexCursor(indexNumber, &cursor->index);
            if (!status.ok()) {
                return Fail(cursor, std::move(status));
            }
        }
        cursor->rows.reset();
        cursor->key = {std::move(key)};
        cursor->single = cursor->owner->seekUnique[index.fields[0].field];
        bool onRow = false;
        Status status = cursor->index->Seek(cursor->key, false, &onRow);
        if (status.number() == kErrTypeMismatchInKey) {
            return SQLITE_OK;
        }
        if (status.ok()) {
            status = StillOnKey(cursor, &onRow);
        }
        if (!status.ok()) {
            return Fail(cursor, std::move(status));
        }
        cursor->eof = !onRow;
        return SQLITE_OK;
    }
    cursor->index.reset();
    if (!cursor->rows) {
        Status status = table.OpenCursor(&cursor->rows);
        if (!status.ok()) {
            return Fail(cursor, std::move(status));
        }
    }
    cursor->rows->Reset();
    return Advance(cursor);
}

int Next(sqlite3_vtab_cursor* base) { return Advance(reinterpret_cast<VirtualCursor*>(base)); }

int Eof(sqlite3_vtab_cursor* base) { return reinterpret_cast<VirtualCursor*>(base)->eof; }

int Column(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    auto* cursor = reinterpret_cast<VirtualCursor*>(base);
    Value& value = cursor->value;
    Status status = cursor->index ? cursor->index->Read(static_cast<size_t>(column), &value)
                                  : cursor->rows->Read(static_cast<size_t>(column), &value);
    if (!status.ok()) {
        return Fail(cursor, std::move(status));
    }
    ResultValue(context, value);
    return SQLITE_OK;
}

// SQLite tells rows apart by their rowids (an Or over two indexes drops the rows both sides
// met), so a rowid names the row, whichever cursor or seek reached it: its bookmark, packed
// with its length when it has at most 7 bytes (an Access or dBASE row), else numbered as met,
// above every packed one.
int Rowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    auto* cursor = reinterpret_cast<VirtualCursor*>(base);
    const std::vector<uint8_t> bookmark =
        cursor->index ? cursor->index->Bookmark() : cursor->rows->Bookmark();
    if (bookmark.size() < 8) {
        uint64_t packed = static_cast<uint64_t>(bookmark.size()) << 56;
        for (size_t i = 0; i < bookmark.size(); ++i) {
            packed |= static_cast<uint64_t>(bookmark[i]) << (8 * i);
        }
        *rowid = static_cast<sqlite3_int64>(packed);
        return SQLITE_OK;
    }
    std::map<std::vector<uint8_t>, sqlite3_int64>& numbers = cursor->owner->longBookmarks;
    constexpr sqlite3_int64 kFirstNumbered = sqlite3_int64{1} << 60;
    const sqlite3_int64 next = kFirstNumbered + static_cast<sqlite3_int64>(numbers.size());
    *rowid = numbers.emplace(bookmark, next).first->second;
    return SQLITE_OK;
}

sqlite3_module MakeModule() {
    sqlite3_module module{};
    module.iVersion = 1;
    module.xCreate = Connect;
    module.xConnect = Connect;
    module.xBestIndex = BestIndex;
    module.xDisconnect = Disconnect;
    module.xDestroy = Disconnect;
    module.xOpen = Open;
    module.xClose = Close;
    module.xFilter = Filter;
    module.xNext = Next;
    module.xEof = Eof;
    module.xColumn = Column;
    module.xRowid = Rowid;
    return module;
}

const sqlite3_module kModule = MakeModule();

// ---- translation ----------------------------------------------------------------------------

struct Source {
    std::u16string reference;  // the name or alias the query uses
    std::string sqlName;       // ours: t0, t1, ...
    const TableSchema* schema = nullptr;
};

struct Translated {
    std::string sql;
    FieldSchema field;  // its type and size; the name is set by the select list
};

struct FunctionInfo {
    const char16_t* name;
    int minArgs;
    int maxArgs;
    int16_t type;  // 0: from the arguments
    bool textArgs;  // arguments converted to text first
};

const FunctionInfo kFunctions[] = {
    {u"IIf", 3, 3, 0, false},        {u"Nz", 1, 2, 0, false},
    {u"IsNull", 1, 1, dbBoolean, false}, {u"Left", 2, 2, dbText, true},
    {u"Right", 2, 2, dbText, true},  {u"Mid", 2, 3, dbText, true},
    {u"Len", 1, 1, dbLong, true},    {u"InStr", 2, 4, dbLong, true},
    {u"UCase", 1, 1, dbText, true},  {u"LCase", 1, 1, dbText, true},
    {u"Trim", 1, 1, dbText, true},   {u"LTrim", 1, 1, dbText, true},
    {u"RTrim", 1, 1, dbText, true},  {u"Val", 1, 1, dbDouble, true},
    {u"Str", 1, 1, dbText, false},   {u"CStr", 1, 1, dbText, true},
    {u"CLng", 1, 1, dbLong, false},  {u"CInt", 1, 1, dbInteger, false},
    {u"CByte", 1, 1, dbByte, false}, {u"CDbl", 1, 1, dbDouble, false},
    {u"CSng", 1, 1, dbSingle, false}, {u"CCur", 1, 1, dbCurrency, false},
    {u"CBool", 1, 1, dbBoolean, false}, {u"CDate", 1, 1, dbDate, false},
    {u"Int", 1, 1, 0, false},        {u"Fix", 1, 1, 0, false},
    {u"Abs", 1, 1, 0, false},        {u"Sgn", 1, 1, dbInteger, false},
    {u"Round", 1, 2, 0, false},      {u"Date", 0, 0, dbDate, false},
    {u"Now", 0, 0, dbDate, false},   {u"Time", 0, 0, dbDate, false},
    {u"Year", 1, 1, dbInteger, false}, {u"Month", 1, 1, dbInteger, false},
    {u"Day", 1, 1, dbInteger, false}, {u"Hour", 1, 1, dbInteger, false},
    {u"Minute", 1, 1, dbInteger, false}, {u"Second", 1, 1, dbInteger, false},
    {u"Weekday", 1, 1, dbInteger, false}, {u"DateSerial", 3, 3, dbDate, false},
    {u"DateAdd", 3, 3, dbDate, false}, {u"DateDiff", 3, 3, dbLong, false},
    {u"DatePart", 2, 2, dbInteger, false}, {u"Format", 1, 2, dbText, false},
};

const char16_t* const kAggregates[] = {u"Count", u"Sum",  u"Avg",    u"Min", u"Max", u"First",
                                       u"Last",  u"StDev", u"StDevP", u"Var", u"VarP"};

FieldSchema FieldOfType(int16_t type) {
    FieldSchema field;
    field.type = type;
    switch (type) {
        case dbBoolean: case dbByte: field.size = 1; break;
        case dbInteger: field.size = 2; break;
        case dbLong: case dbSingle: field.size = 4; break;
        case dbCurrency: case dbDouble: case dbDate: case dbBigInt: field.size = 8; break;
        case dbText: field.size = 255; break;
        case dbGUID: field.size = 16; break;
        default: field.size = 0; break;
    }
    return field;
}

bool IsNumeric(int16_t type) {
    return type == dbBoolean || type == dbByte || type == dbInteger || type == dbLong ||
           type == dbCurrency || type == dbSingle || type == dbDouble || type == dbBigInt ||
           type == dbDecimal;
}

bool IsTextual(int16_t type) { return type == dbText || type == dbMemo; }

// The type of arithmetic over two numbers, as Jet widens them.
int16_t Widened(int16_t a, int16_t b) {
    auto rank = [](int16_t t) {
        switch (t) {
            case dbBoolean: case dbByte: case dbInteger: return 1;
            case dbLong: return 2;
            case dbBigInt: return 3;
            case dbCurrency: return 4;
            case dbSingle: return 5;
            default: return 6;
        }
    };
    const int r = std::max(rank(a), rank(b));
    return r == 1 || r == 2 ? dbLong : r == 3 ? dbBigInt : r == 4 ? dbCurrency : r == 5 ? dbSingle : dbDouble;
}

std::string NumberLiteral(double value) {
    char buffer[40];
    if (value == std::floor(value) && std::fabs(value) < 9e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
    }
    return buffer;
}

// The DAO type a parameter's value gives an expression when its declaration gives none.
int16_t TypeOfValue(const Value& value) {
    struct Visitor {
        int16_t operator()(std::monostate) const { return dbText; }
        int16_t operator()(bool) const { return dbBoolean; }
        int16_t operator()(uint8_t) const { return dbByte; }
        int16_t operator()(int16_t) const { return dbInteger; }
        int16_t operator()(int32_t) const { return dbLong; }
        int16_t operator()(const BigInt&) const { return dbBigInt; }
        int16_t operator()(const Currency&) const { return dbCurrency; }
        int16_t operator()(float) const { return dbSingle; }
        int16_t operator()(double) const { return dbDouble; }
        int16_t operator()(const Date&) const { return dbDate; }
        int16_t operator()(const std::u16string&) const { return dbText; }
        int16_t operator()(const Binary&) const { return dbLongBinary; }
        int16_t operator()(const Guid&) const { return dbGUID; }
        int16_t operator()(const Decimal&) const { return dbDouble; }
        int16_t operator()(const ExtendedDateTime&) const { return dbDate; }
        int16_t operator()(const ComplexKey&) const { return dbLong; }
    };
    return std::visit(Visitor{}, value);
}

// What one run binds: the statement's values ?1, ?2, ... (its text literals and the values of
// its parameters, in the order the translators meet them), and the parameters it names.
// Shared by the translators of a union's parts, so a parameter is one parameter throughout.
struct Bindings {
    const std::vector<QueryArgument>* arguments = nullptr;
    std::vector<Value> values;
    // Every parameter the query names or declares, in order: declared ones first.
    std::vector<QueryParameterInfo> parameters;
    // Only the parameters are wanted: nothing is run, a missing value is no error.
    bool listing = false;
    int subqueryDepth = 0;  // subqueries being built around the current one

    const QueryArgument* ArgumentFor(const std::u16string& name) const {
        for (const QueryArgument& argument : *arguments) {
            if (SameName(argument.name, name)) {
                return &argument;
            }
        }
        return nullptr;
    }
    // Records a parameter named in an expression (once).
    void Named(const std::u16string& name) {
        for (const QueryParameterInfo& known : parameters) {
            if (SameName(known.name, name)) {
                return;
            }
        }
        parameters.push_back({name, 0, false});
    }
    size_t Missing() const {
        size_t missing = 0;
        for (const QueryParameterInfo& parameter : parameters) {
            missing += ArgumentFor(parameter.name) == nullptr ? 1 : 0;
        }
        return missing;
    }
    // 3061 while a parameter has no value.
    Status Complete() const {
        if (listing) {
            return Status::Ok();
        }
        const size_t missing = Missing();
        if (missing == 0) {
            return Status::Ok();
        }
        return Status::Error(kErrTooFewParameters,
                             "Too few parameters. Expected " + std::to_string(missing) + ".");
    }
};

// Builds a subquery's statement from its SELECT text: its names are looked up in its own
// tables first, then in `outer` (the tables of the queries around it), so it may be correlated.
using SubqueryBuilder = std::function<Status(const std::u16string& text, const std::vector<Source>& outer,
                                             std::string* sql, std::vector<Translated>* columns)>;

class Translator {
  public:
    // `bindings`: the statement's bound values, shared by the translators of its parts;
    // `outer`: the tables of the queries around a subquery; `subqueries` builds the
    // subqueries of its expressions (null: a subquery is refused).
    Translator(const std::u16string& queryName, std::vector<Source> sources, Bindings* bindings,
               std::vector<Source> outer = {}, const SubqueryBuilder* subqueries = nullptr)
        : queryName_(queryName),
          sources_(std::move(sources)),
          bindings_(*bindings),
          outer_(std::move(outer)),
          subqueries_(subqueries) {}

    const std::vector<Source>& sources() const { return sources_; }

    Status TranslateText(const std::u16string& text, Translated* out) {
        std::unique_ptr<Expression> expression;
        QVX_RETURN_IF_ERROR(ParseExpression(text, &expression));
        return Translate(*expression, out);
    }

    Status Translate(const Expression& e, Translated* out) {
        using Kind = Expression::Kind;
        switch (e.kind) {
            case Kind::kNumber:
                out->sql = NumberLiteral(e.number);
                out->field = FieldOfType(e.isInteger ? dbLong : dbDouble);
                return Status::Ok();
            case Kind::kDate:
                out->sql = NumberLiteral(e.number);
                out->field = FieldOfType(dbDate);
                return Status::Ok();
            case Kind::kBoolean:
                out->sql = e.number != 0 ? "-1" : "0";
                out->field = FieldOfType(dbBoolean);
                return Status::Ok();
            case Kind::kNull:
                out->sql = "NULL";
                out->field = FieldOfType(dbText);
                return Status::Ok();
            case Kind::kText:
                bindings_.values.push_back(e.text);
                out->sql = BoundText(bindings_.values.size());
                out->field = FieldOfType(dbText);
                return Status::Ok();
            case Kind::kColumn:
                return TranslateColumn(e, out);
            case Kind::kStar:
                return Status::Error(kErrSyntaxInExpression(),
                                     "Query " + Quoted(queryName_) + ": * stands only in the list of columns.");
            case Kind::kUnary: {
                Translated operand;
                QVX_RETURN_IF_ERROR(Translate(*e.args[0], &operand));
                if (e.text == u"Not") {
                    out->sql = "(NOT " + operand.sql + ")";
                    out->field = FieldOfType(dbBoolean);
                } else if (e.text == u"-") {
                    out->sql = "(-" + operand.sql + ")";
                    out->field = operand.field;
                } else {
                    *out = operand;
                }
                return Status::Ok();
            }
            case Kind::kBinary:
                return TranslateBinary(e, out);
            case Kind::kBetween: {
                Translated x, low, high;
                QVX_RETURN_IF_ERROR(Translate(*e.args[0], &x));
                QVX_RETURN_IF_ERROR(Translate(*e.args[1], &low));
                QVX_RETURN_IF_ERROR(Translate(*e.args[2], &high));
                out->sql = std::string(e.negated ? "(NOT " : "(") + "(" + x.sql + " >= " + low.sql +
                           " COLLATE JET AND " + x.sql + " <= " + high.sql + " COLLATE JET))";
                out->field = FieldOfType(dbBoolean);
                return Status::Ok();
            }
            case Kind::kIn: {
                Translated x;
                QVX_RETURN_IF_ERROR(Translate(*e.args[0], &x));
                if (e.args.size() == 2 && e.args[1]->kind == Kind::kSubquery) {
                    std::string sql;
                    Translated column;
                    QVX_RETURN_IF_ERROR(Subquery(*e.args[1], &sql, &column));
                    out->sql = "(" + x.sql + " COLLATE JET " + (e.negated ? "NOT IN (" : "IN (") + sql + "))";
                    out->field = FieldOfType(dbBoolean);
                    return Status::Ok();
                }
                std::string list;
                for (size_t i = 1; i < e.args.size(); ++i) {
                    Translated item;
                    QVX_RETURN_IF_ERROR(Translate(*e.args[i], &item));
                    list += (i > 1 ? ", " : "") + item.sql;
                }
                out->sql = "(" + x.sql + " COLLATE JET " + (e.negated ? "NOT IN (" : "IN (") + list + "))";
                out->field = FieldOfType(dbBoolean);
                return Status::Ok();
            }
            case Kind::kIsNull: {
                Translated x;
                QVX_RETURN_IF_ERROR(Translate(*e.args[0], &x));
                out->sql = "(" + x.sql + (e.negated ? " IS NOT NULL)" : " IS NULL)");
                out->field = FieldOfType(dbBoolean);
                return Status::Ok();
            }
            case Kind::kCall:
                return TranslateCall(e, out);
            case Kind::kSubquery:
            case Kind::kExists:
                return TranslateSubquery(e, out);
        }
        return Status::Error(kErrSyntaxInExpression(), "Query " + Quoted(queryName_) + ": an unknown expression.");
    }

    // The fields `*` or `T.*` stands for: their column text and schema.
    Status StarFields(const std::u16string& table, std::vector<Translated>* out) {
        bool found = false;
        for (const Source& source : sources_) {
            if (!table.empty() && !SameName(source.reference, table)) {
                continue;
            }
            found = true;
            for (size_t i = 0; i < source.schema->fields.size(); ++i) {
                Translated column;
                column.sql = "\"" + source.sqlName + "\".c" + std::to_string(i);
                column.field = source.schema->fields[i];
                column.field.attributes = 0;
                out->push_back(std::move(column));
            }
        }
        if (!found) {
            return Status::Error(kErrNoSuchTable, "Query " + Quoted(queryName_) + " names " +
                                                      Quoted(table) + ".*, a table it does not read.");
        }
        return Status::Ok();
    }

    // A text form of a translated operand: dates and Booleans as Access writes them.
    static std::string AsText(const Translated& value) {
        if (value.field.type == dbDate) {
            return "qvx_datetext(" + value.sql + ")";
        }
        if (value.field.type == dbBoolean) {
            return "qvx_booltext(" + value.sql + ")";
        }
        return value.sql;
    }

  private:
    static int32_t kErrSyntaxInExpression() { return kErrSyntax; }

    // A bound text compares as Jet compares text wherever it stands (a union's part without
    // a table, DISTINCT), as a table's text column does.
    static std::string BoundText(size_t number) {
        return "(?" + std::to_string(number) + " COLLATE JET)";
    }

    // The field `e` names among `sources`: *found null when none has it.
    Status FindColumn(const Expression& e, const std::vector<Source>& sources, const Source** found,
                      size_t* field) const {
        *found = nullptr;
        for (const Source& source : sources) {
            if (!e.table.empty() && !SameName(source.reference, e.table)) {
                continue;
            }
            for (size_t i = 0; i < source.schema->fields.size(); ++i) {
                if (SameName(source.schema->fields[i].name, e.name)) {
                    if (*found != nullptr) {
                        return Status::Error(kErrAmbiguousField,
                                             "The specified field " + Quoted(e.name) +
                                                 " could refer to more than one table listed in "
                                                 "the FROM clause of query " + Quoted(queryName_) + ".");
                    }
                    *found = &source;
                    *field = i;
                }
            }
        }
        return Status::Ok();
    }

    Status TranslateColumn(const Expression& e, Translated* out) {
        const Source* found = nullptr;
        size_t field = 0;
        QVX_RETURN_IF_ERROR(FindColumn(e, sources_, &found, &field));
        if (found == nullptr) {
            QVX_RETURN_IF_ERROR(FindColumn(e, outer_, &found, &field));
        }
        if (found == nullptr) {
            // A name no table has is a parameter, as Jet reads it; its value is bound.
            const std::u16string name = e.table.empty() ? e.name : e.table + u"." + e.name;
            bindings_.Named(name);
            int16_t declaredType = 0;
            for (const QueryParameterInfo& parameter : bindings_.parameters) {
                if (SameName(parameter.name, name)) {
                    declaredType = parameter.type;
                }
            }
            const QueryArgument* argument = bindings_.ArgumentFor(name);
            if (argument == nullptr) {
                out->sql = "NULL";
                out->field = FieldOfType(declaredType != 0 ? declaredType : int16_t{dbText});
                return Status::Ok();
            }
            bindings_.values.push_back(argument->value);
            out->field = FieldOfType(declaredType != 0 ? declaredType : TypeOfValue(argument->value));
            out->sql = IsTextual(out->field.type) ? BoundText(bindings_.values.size())
                                                  : "?" + std::to_string(bindings_.values.size());
            return Status::Ok();
        }
        out->sql = "\"" + found->sqlName + "\".c" + std::to_string(field);
        out->field = found->schema->fields[field];
        out->field.attributes = 0;
        return Status::Ok();
    }

    Status TranslateBinary(const Expression& e, Translated* out) {
        Translated a, b;
        QVX_RETURN_IF_ERROR(Translate(*e.args[0], &a));
        if (e.args[1]->kind == Expression::Kind::kSubquery && !e.args[1]->name.empty()) {
            return TranslateQuantified(e, a, out);
        }
        QVX_RETURN_IF_ERROR(Translate(*e.args[1], &b));
        const std::u16string& op = e.text;
        auto call = [&](const char* function, const std::string& x, const std::string& y) {
            return std::string(function) + "(" + x + ", " + y + ")";
        };
        if (op == u"=" || op == u"<>" || op == u"<" || op == u">" || op == u"<=" || op == u">=") {
            out->sql = "(" + a.sql + " " + Utf8FromUtf16(op) + " " + b.sql + " COLLATE JET)";
            out->field = FieldOfType(dbBoolean);
        } else if (op == u"And" || op == u"Or") {
            out->sql = "(" + a.sql + (op == u"And" ? " AND " : " OR ") + b.sql + ")";
            out->field = FieldOfType(dbBoolean);
        } else if (op == u"Xor") {
            out->sql = "((" + a.sql + " <> 0) <> (" + b.sql + " <> 0))";
            out->field = FieldOfType(dbBoolean);
        } else if (op == u"Like") {
            out->sql = call("qvx_like", AsText(a), AsText(b));
            out->field = FieldOfType(dbBoolean);
        } else if (op == u"&") {
            out->sql = call("qvx_concat", AsText(a), AsText(b));
            out->field = FieldOfType(a.field.type == dbMemo || b.field.type == dbMemo ? dbMemo : dbText);
        } else if (op == u"+") {
            out->sql = call("qvx_plus", a.sql, b.sql);
            if (IsTextual(a.field.type) && IsTextual(b.field.type)) {
                out->field = FieldOfType(dbText);
            } else if (a.field.type == dbDate || b.field.type == dbDate) {
                out->field = FieldOfType(dbDate);
            } else {
                out->field = FieldOfType(Widened(a.field.type, b.field.type));
            }
        } else if (op == u"-") {
            out->sql = "(" + a.sql + " - " + b.sql + ")";
            if (a.field.type == dbDate && b.field.type != dbDate) {
                out->field = FieldOfType(dbDate);
            } else if (a.field.type == dbDate) {
                out->field = FieldOfType(dbDouble);
            } else {
                out->field = FieldOfType(Widened(a.field.type, b.field.type));
            }
        } else if (op == u"*") {
            out->sql = "(" + a.sql + " * " + b.sql + ")";
            out->field = FieldOfType(Widened(a.field.type, b.field.type));
        } else if (op == u"/") {
            out->sql = call("qvx_divide", a.sql, b.sql);
            out->field = FieldOfType(dbDouble);
        } else if (op == u"\\") {
            out->sql = call("qvx_intdiv", a.sql, b.sql);
            out->field = FieldOfType(dbLong);
        } else if (op == u"Mod") {
            out->sql = call("qvx_mod", a.sql, b.sql);
            out->field = FieldOfType(dbLong);
        } else if (op == u"^") {
            out->sql = call("qvx_power", a.sql, b.sql);
            out->field = FieldOfType(dbDouble);
        } else {
            return NotRun(queryName_, "the operator " + Utf8FromUtf16(op));
        }
        return Status::Ok();
    }

    Status TranslateCall(const Expression& e, Translated* out) {
        for (const char16_t* aggregate : kAggregates) {
            if (SameName(e.text, aggregate)) {
                return TranslateAggregate(e, aggregate, out);
            }
        }
        const FunctionInfo* info = nullptr;
        for (const FunctionInfo& candidate : kFunctions) {
            if (SameName(e.text, candidate.name)) {
                info = &candidate;
            }
        }
        if (info == nullptr) {
            return Status::Error(kErrUndefinedFunction, "Undefined function " + Quoted(e.text) +
                                                            " in expression of query " +
                                                            Quoted(queryName_) + ".");
        }
        const int count = static_cast<int>(e.args.size());
        if (count < info->minArgs || count > info->maxArgs) {
            return Status::Error(kErrWrongArguments,
                                 "Wrong number of arguments used with function " +
                                     Quoted(e.text) + " in query " + Quoted(queryName_) + ".");
        }
        std::vector<Translated> args(e.args.size());
        for (size_t i = 0; i < e.args.size(); ++i) {
            QVX_RETURN_IF_ERROR(Translate(*e.args[i], &args[i]));
        }
        std::string function;
        for (const char16_t* c = info->name; *c; ++c) {
            function += static_cast<char>(*c >= u'A' && *c <= u'Z' ? *c + 32 : *c);
        }
        std::string list;
        for (size_t i = 0; i < args.size(); ++i) {
            list += (i ? ", " : "") + (info->textArgs ? AsText(args[i]) : args[i].sql);
        }
        if (function == "format") {
            // The function cannot tell a date from a number: the translator can.
            list += args.size() == 1 ? ", NULL" : "";
            list += args[0].field.type == dbDate ? ", 1" : ", 0";
        }
        out->sql = "qvx_" + function + "(" + list + ")";
        int16_t type = info->type;
        if (type == 0) {
            if (function == "iif") {
                type = args[1].field.type == args[2].field.type ? args[1].field.type
                       : IsTextual(args[1].field.type) || IsTextual(args[2].field.type)
                           ? int16_t{dbText}
                           : int16_t{dbDouble};
            } else if (function == "nz") {
                type = args[0].field.type;
            } else {
                type = args[0].field.type == dbDate ? int16_t{dbDate}
                       : IsNumeric(args[0].field.type) ? args[0].field.type
                                                       : int16_t{dbDouble};
            }
        }
        out->field = FieldOfType(type);
        if (!args.empty() && type == args[0].field.type && type == dbText && !info->textArgs) {
            out->field.size = args[0].field.size;
        }
        return Status::Ok();
    }

    Status TranslateAggregate(const Expression& e, const char16_t* name, Translated* out) {
        if (e.args.size() != 1) {
            return Status::Error(kErrWrongArguments,
                                 "Wrong number of arguments used with function " +
                                     Quoted(e.text) + " in query " + Quoted(queryName_) + ".");
        }
        const std::u16string aggregate = name;
        std::string function;
        for (char16_t c : aggregate) {
            function += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        }
        if (e.args[0]->kind == Expression::Kind::kStar) {
            if (aggregate != u"Count" || !e.args[0]->table.empty()) {
                return Status::Error(kErrSyntaxInExpression(),
                                     "Query " + Quoted(queryName_) + ": only Count takes *.");
            }
            out->sql = "count(*)";
            out->field = FieldOfType(dbLong);
            return Status::Ok();
        }
        Translated arg;
        QVX_RETURN_IF_ERROR(Translate(*e.args[0], &arg));
        const bool builtin = function == "count" || function == "sum" || function == "avg" ||
                             function == "min" || function == "max";
        out->sql = (builtin ? "" : "qvx_") + function + "(" + arg.sql + ")";
        const int16_t t = arg.field.type;
        if (aggregate == u"Count") {
            out->field = FieldOfType(dbLong);
        } else if (aggregate == u"Sum") {
            out->field = FieldOfType(t == dbCurrency ? dbCurrency
                                     : (t == dbBoolean || t == dbByte || t == dbInteger || t == dbLong) ? dbLong
                                     : t == dbBigInt ? dbBigInt : dbDouble);
        } else if (aggregate == u"Avg") {
            out->field = FieldOfType(t == dbCurrency ? dbCurrency : dbDouble);
        } else if (aggregate == u"Min" || aggregate == u"Max" || aggregate == u"First" ||
                   aggregate == u"Last") {
            out->field = arg.field;
        } else {
            out->field = FieldOfType(dbDouble);
        }
        return Status::Ok();
    }

    static constexpr int32_t kErrWrongArguments = kErrSyntax;

    const std::u16string& queryName_;
    std::vector<Source> sources_;
    // A subquery's statement and its one column (3306 for more).
    Status Subquery(const Expression& e, std::string* sql, Translated* column) {
        if (subqueries_ == nullptr) {
            return NotRun(queryName_, "a subquery here");
        }
        std::vector<Source> visible = sources_;
        visible.insert(visible.end(), outer_.begin(), outer_.end());
        std::vector<Translated> columns;
        QVX_RETURN_IF_ERROR((*subqueries_)(e.text, visible, sql, &columns));
        if (columns.size() != 1) {
            constexpr int32_t kErrSubqueryFields = 3306;
            return Status::Error(kErrSubqueryFields,
                                 "A subquery of query " + Quoted(queryName_) +
                                     " can return more than one field without using EXISTS.");
        }
        *column = columns[0];
        return Status::Ok();
    }

    Status TranslateSubquery(const Expression& e, Translated* out) {
        std::string sql;
        if (e.kind == Expression::Kind::kExists) {
            std::vector<Source> visible = sources_;
            visible.insert(visible.end(), outer_.begin(), outer_.end());
            if (subqueries_ == nullptr) {
                return NotRun(queryName_, "a subquery here");
            }
            std::vector<Translated> columns;
            QVX_RETURN_IF_ERROR((*subqueries_)(e.args[0]->text, visible, &sql, &columns));
            out->sql = "(EXISTS (" + sql + "))";
            out->field = FieldOfType(dbBoolean);
            return Status::Ok();
        }
        Translated column;
        QVX_RETURN_IF_ERROR(Subquery(e, &sql, &column));
        // More than one row is an error, as Jet's, not the first row.
        out->sql = "(SELECT CASE WHEN count(*) > 1 THEN qvx_subquery_rows() ELSE max(r0) END FROM (" +
                   sql + "))";
        out->field = column.field;
        return Status::Ok();
    }

    // x op Any (SELECT ...) and x op All (SELECT ...), null where the comparisons leave it open.
    Status TranslateQuantified(const Expression& e, const Translated& x, Translated* out) {
        const Expression& subquery = *e.args[1];
        std::string sql;
        Translated column;
        QVX_RETURN_IF_ERROR(Subquery(subquery, &sql, &column));
        const std::string comparison = "(" + x.sql + " " + Utf8FromUtf16(e.text) + " r0 COLLATE JET)";
        const std::string rows = "EXISTS (SELECT 1 FROM (" + sql + ") WHERE ";
        const bool all = subquery.name == u"All";
        out->sql = "(CASE WHEN " + rows + (all ? "NOT " : "") + comparison + ") THEN " +
                   (all ? "0" : "1") + " WHEN " + rows + comparison + " IS NULL) THEN NULL ELSE " +
                   (all ? "1" : "0") + " END)";
        out->field = FieldOfType(dbBoolean);
        return Status::Ok();
    }

    Bindings& bindings_;
    std::vector<Source> outer_;
    const SubqueryBuilder* subqueries_;
};

// ---- running ---------------------------------------------------------------------------------

// The engine's error for what SQLite failed on: the backend's own when a table could not be
// read (taken, so that a later failure is not this one again).
Status SqliteFailure(const std::u16string& queryName, sqlite3* db, RunContext* context) {
    if (!context->failure.ok()) {
        return std::exchange(context->failure, Status::Ok());
    }
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    if (message.find("misuse of aggregate") != std::string::npos) {
        constexpr int32_t kErrAggregateInWhere = 3096;
        return Status::Error(kErrAggregateInWhere,
                             "Query " + Quoted(queryName) +
                                 " cannot have an aggregate function in its WHERE clause or a join.");
    }
    if (message.rfind("At most one record", 0) == 0) {
        constexpr int32_t kErrSubqueryRows = 3354;
        return Status::Error(kErrSubqueryRows, "Query " + Quoted(queryName) + ": " + message + ".");
    }
    if (message.rfind("Undefined function", 0) == 0 || message.rfind("Invalid", 0) == 0 ||
        message.rfind("Type mismatch", 0) == 0 || message.rfind("Overflow", 0) == 0 ||
        message.rfind("Division by zero", 0) == 0) {
        return Status::Error(kErrSyntax, "Query " + Quoted(queryName) + ": " + message + ".");
    }
    return Status::Error(kErrNotSupported,
                         "Query " + Quoted(queryName) + " could not be run: " + message + ".");
}

// A value SQLite handed out, kept beyond its statement.
struct ValueFree {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using OwnedValue = std::unique_ptr<sqlite3_value, ValueFree>;

// The crosstab's pivot values are bound from here on, after every literal of the statement.
constexpr int kFirstPivotParameter = 20000;
// Jet's limit on a crosstab's column headings.
constexpr size_t kMaxPivotColumns = 254;

// `sql` prepared with the translators' values and the pivot values bound.
Status Prepare(const std::u16string& queryName, sqlite3* db, RunContext* context,
               const std::string& sql, const std::vector<Value>& values,
               const std::vector<OwnedValue>& pivotValues, StatementHandle* out) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
        return SqliteFailure(queryName, db, context);
    }
    out->reset(raw);
    const int count = sqlite3_bind_parameter_count(raw);
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < count; ++i) {
        if (BindValue(raw, static_cast<int>(i + 1), values[i]) != SQLITE_OK) {
            return SqliteFailure(queryName, db, context);
        }
    }
    for (size_t k = 0; k < pivotValues.size(); ++k) {
        const int number = kFirstPivotParameter + static_cast<int>(k);
        if (number <= count && sqlite3_bind_value(raw, number, pivotValues[k].get()) != SQLITE_OK) {
            return SqliteFailure(queryName, db, context);
        }
    }
    return Status::Ok();
}

// TRANSFORM agg(x) ... PIVOT p: one column per value of p (in order, a null first as "<>"),
// each agg over the rows of its value: agg(CASE WHEN p = value THEN x END).
Status AddPivotColumns(const std::u16string& queryName, const QueryDefinition& query, sqlite3* db,
                       RunContext* context, const std::string& fromWhere,
                       const Bindings& bindings, Translator* translator,
                       std::vector<Translated>* columns, std::vector<std::u16string>* names,
                       std::vector<bool>* plainColumn, std::vector<OwnedValue>* pivotValues) {
    const QueryColumn* value = nullptr;
    const QueryColumn* pivot = nullptr;
    for (const QueryColumn& column : query.columns) {
        if (column.flag == 0) value = &column;
        if (column.flag == 1) pivot = &column;
    }
    if (value == nullptr || pivot == nullptr) {
        return Status::Damaged("Query " + Quoted(queryName) + " is a crosstab without its value or column heading.");
    }
    Translated heading;
    QVX_RETURN_IF_ERROR(translator->TranslateText(pivot->expression, &heading));
    const std::string pivotSql = Translator::AsText(heading);
    std::unique_ptr<Expression> valueExpression;
    QVX_RETURN_IF_ERROR(ParseExpression(value->expression, &valueExpression));
    Translated whole;
    QVX_RETURN_IF_ERROR(translator->Translate(*valueExpression, &whole));
    const size_t open = whole.sql.find('(');
    bool aggregateCall = false;
    for (const char16_t* name : kAggregates) {
        aggregateCall = aggregateCall || (valueExpression->kind == Expression::Kind::kCall &&
                                          SameName(valueExpression->text, name));
    }
    if (!aggregateCall || valueExpression->args.size() != 1 || open == std::string::npos) {
        return NotRun(queryName, "a crosstab whose value is not an aggregate of one expression");
    }
    std::string argument = "1";  // Count(*)
    if (valueExpression->args[0]->kind != Expression::Kind::kStar) {
        Translated translated;
        QVX_RETURN_IF_ERROR(translator->Translate(*valueExpression->args[0], &translated));
        argument = translated.sql;
    }
    const std::string aggregate = whole.sql.substr(0, open);
    if (bindings.listing && bindings.Missing() > 0) {
        return Status::Ok();  // the headings are values of rows that cannot be read yet
    }
    // The headings are read with the parameters' values: all of them must be given.
    QVX_RETURN_IF_ERROR(bindings.Complete());

    StatementHandle distinct;
    const std::vector<OwnedValue> none;
    QVX_RETURN_IF_ERROR(Prepare(queryName, db, context,
                                "SELECT DISTINCT " + JetGrouped(pivotSql) + fromWhere + " ORDER BY 1",
                                bindings.values, none, &distinct));
    for (;;) {
        const int step = sqlite3_step(distinct.get());
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) return SqliteFailure(queryName, db, context);
        if (pivotValues->size() >= kMaxPivotColumns) {
            return Status::Error(kErrNotSupported, "Query " + Quoted(queryName) + " has more than " +
                                                       std::to_string(kMaxPivotColumns) + " column headings.");
        }
        sqlite3_value* column = sqlite3_column_value(distinct.get(), 0);
        const bool isNull = sqlite3_value_type(column) == SQLITE_NULL;
        const unsigned char* text = sqlite3_value_text(column);
        names->push_back(isNull ? u"<>" : Utf16FromUtf8(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_value_bytes(column)))));
        OwnedValue kept(sqlite3_value_dup(column));
        if (!kept) return Status::Error(kErrOutOfMemory, "Out of memory.");
        const std::string when = isNull ? pivotSql + " IS NULL"
                                        : pivotSql + " = ?" + std::to_string(kFirstPivotParameter + pivotValues->size()) + " COLLATE JET";
        Translated cell;
        // A cell no row reaches is empty, whatever the aggregate (Count too).
        cell.sql = "(CASE WHEN sum(CASE WHEN " + when + " THEN 1 ELSE 0 END) = 0 THEN NULL ELSE " +
                   aggregate + "(CASE WHEN " + when + " THEN " + argument + " END) END)";
        cell.field = whole.field;
        columns->push_back(std::move(cell));
        plainColumn->push_back(false);
        pivotValues->push_back(std::move(kept));
    }
    return Status::Ok();
}

bool IsAggregateName(const std::u16string& name) {
    for (const char16_t* aggregate : kAggregates) {
        if (SameName(name, aggregate)) {
            return true;
        }
    }
    return false;
}

// Whether `e` calls an aggregate anywhere in it.
bool HasAggregate(const Expression& e) {
    if (e.kind == Expression::Kind::kCall && IsAggregateName(e.text)) {
        return true;
    }
    for (const auto& argument : e.args) {
        if (HasAggregate(*argument)) {
            return true;
        }
    }
    return false;
}

// The operands of `e`'s top-level And chain (`e` itself when it is no And).
void Conjuncts(const Expression& e, std::vector<const Expression*>* out) {
    if (e.kind == Expression::Kind::kBinary && e.text == u"And") {
        Conjuncts(*e.args[0], out);
        Conjuncts(*e.args[1], out);
        return;
    }
    out->push_back(&e);
}

// TOP n [PERCENT] over `ranked` (a statement of result columns r0.. and its keys): as Jet keeps
// them, the rows ranked within the first n (or n percent, rounded up) by `rankKeys`, so that
// the rows tied with the last one stay; without keys, the first rows.
std::string TopRows(const std::string& ranked, size_t columnCount, const std::vector<std::string>& rankKeys,
                    double top, bool percent) {
    std::string results;
    for (size_t i = 0; i < columnCount; ++i) {
        results += (i ? ", r" : "r") + std::to_string(i);
    }
    if (!percent && rankKeys.empty()) {
        return "SELECT " + results + " FROM (" + ranked + ") LIMIT " + NumberLiteral(std::floor(top));
    }
    std::string order;
    for (const std::string& key : rankKeys) {
        order += (order.empty() ? "" : ", ") + key;
    }
    // rank() is 1 + the rows before a row's keys; row_number() without keys.
    const std::string rank = rankKeys.empty() ? "row_number() OVER ()" : "rank() OVER (ORDER BY " + order + ")";
    // A rank within ceil(total * p / 100): (rank - 1) * 100 < total * p.
    const std::string within =
        percent ? "(qvx_rank - 1) * 100.0 < qvx_total * " + NumberLiteral(std::min(top, 100.0))
                : "qvx_rank <= " + NumberLiteral(std::floor(top));
    return "SELECT " + results + " FROM (SELECT *, " + rank + " AS qvx_rank, count(*) OVER () AS qvx_total FROM (" +
           ranked + ")) WHERE " + within + " ORDER BY qvx_rank";
}

bool StartsWithSelect(const std::u16string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) {
        ++i;
    }
    return i + 6 <= text.size() && SameName(text.substr(i, 6), u"SELECT") &&
           (i + 6 == text.size() || !(text[i + 6] == u'_' || std::iswalnum(text[i + 6])));
}

// What one SELECT gives: its statement, its columns and their names.
struct BuiltSelect {
    std::string sql;
    std::vector<Translated> columns;
    std::vector<std::u16string> names;
};

// The statement of select or crosstab `query`: its tables become virtual tables of `db` (their
// numbers follow the ones `context` holds), its values join `bindings`, a crosstab's heading
// values `pivotValues`.
Status BuildSelect(const std::u16string& queryName, const QueryDefinition& query,
                   TableResolver* resolver, sqlite3* db, RunContext* context,
                   Bindings* bindings, std::vector<OwnedValue>* pivotValues,
                   BuiltSelect* out, const std::vector<Source>& outer = {}) {
    std::vector<Source> sources;
    // A SELECT's text built as a statement of its own, its names looked up in its tables,
    // then in `visible`.
    auto buildText = [&](const std::u16string& text, const std::vector<Source>& visible, BuiltSelect* built) {
        // Each level is a statement built again: a file's text must not nest them without end.
        constexpr int kMaxSubqueryDepth = 32;
        if (bindings->subqueryDepth >= kMaxSubqueryDepth) {
            return Status::Error(kErrSyntax, "Query " + Quoted(queryName) + " nests subqueries too deeply.");
        }
        QueryDefinition subquery;
        QVX_RETURN_IF_ERROR(ParseSelectText(queryName, text, &subquery));
        std::vector<OwnedValue> none;  // a subquery is no crosstab
        ++bindings->subqueryDepth;
        const Status status = BuildSelect(queryName, subquery, resolver, db, context, bindings, &none, built, visible);
        --bindings->subqueryDepth;
        return status;
    };
    // What FROM names each table by: our virtual table, or a derived table's statement.
    std::vector<std::string> tableTexts;
    for (const QueryTable& table : query.tables) {
        if (!table.subquery.empty()) {
            // A table given as a SELECT (Access's [SELECT ...]. AS name): its result columns
            // are the table's, under our names c<i>.
            if (!StartsWithSelect(table.subquery)) {
                return NotRun(queryName, "a table given as text that is no SELECT");
            }
            BuiltSelect built;
            QVX_RETURN_IF_ERROR(buildText(table.subquery, {}, &built));
            auto schema = std::make_unique<TableSchema>();
            std::string renamed;
            for (size_t i = 0; i < built.columns.size(); ++i) {
                FieldSchema field = built.columns[i].field;
                field.name = built.names[i];
                schema->fields.push_back(std::move(field));
                renamed += (i ? ", r" : "r") + std::to_string(i) + " AS c" + std::to_string(i);
            }
            Source source;
            source.reference = table.Reference();
            source.sqlName = "t" + std::to_string(context->tables.size());
            source.schema = schema.get();
            tableTexts.push_back("(SELECT " + renamed + " FROM (" + built.sql + ")) AS " + source.sqlName);
            sources.push_back(std::move(source));
            context->derived.push_back(std::move(schema));
            context->tables.push_back(nullptr);  // its number only: no virtual table reads it
            continue;
        }
        std::shared_ptr<Table> backendTable;
        QVX_RETURN_IF_ERROR(resolver->Resolve(table.name, &backendTable));
        Source source;
        source.reference = table.Reference();
        source.sqlName = "t" + std::to_string(context->tables.size());
        source.schema = &backendTable->Schema();
        tableTexts.push_back(source.sqlName);
        sources.push_back(std::move(source));
        context->tables.push_back(std::move(backendTable));
        const std::string create = "CREATE VIRTUAL TABLE temp." + sources.back().sqlName +
                                   " USING qvx(" + std::to_string(context->tables.size() - 1) + ")";
        if (sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            return SqliteFailure(queryName, db, context);
        }
    }
    const SubqueryBuilder subqueries = [&](const std::u16string& text, const std::vector<Source>& visible,
                                           std::string* sql, std::vector<Translated>* columns) {
        BuiltSelect built;
        QVX_RETURN_IF_ERROR(buildText(text, visible, &built));
        *sql = std::move(built.sql);
        *columns = std::move(built.columns);
        return Status::Ok();
    };
    Translator translator(queryName, sources, bindings, outer, &subqueries);

    std::u16string from;
    const Status fromStatus = BuildFromList(
        queryName, query,
        [&](size_t t, std::u16string* text) {
            // Our own names; the query's name or alias was resolved above.
            *text = Utf16FromUtf8(tableTexts.at(t));
            return Status::Ok();
        },
        [&](const QueryJoin& join, std::u16string* text) {
            Translated condition;
            QVX_RETURN_IF_ERROR(translator.TranslateText(join.condition, &condition));
            *text = Utf16FromUtf8(condition.sql);
            return Status::Ok();
        },
        &from);
    QVX_RETURN_IF_ERROR(fromStatus);
    std::string fromWhere = from.empty() ? "" : " FROM " + Utf8FromUtf16(from);
    const bool crosstab = query.kind == QueryKind::kCrosstab;
    // A crosstab's grid stores the criteria of its row headings in WHERE, an aggregate's too:
    // those conditions hold for the row's group, so they are applied after grouping.
    std::string crosstabHaving;
    if (!query.where.empty()) {
        std::unique_ptr<Expression> condition;
        QVX_RETURN_IF_ERROR(ParseExpression(query.where, &condition));
        std::vector<const Expression*> conjuncts;
        if (crosstab) {
            Conjuncts(*condition, &conjuncts);
        } else {
            conjuncts.push_back(condition.get());
        }
        std::string where;
        for (const Expression* conjunct : conjuncts) {
            Translated translated;
            QVX_RETURN_IF_ERROR(translator.Translate(*conjunct, &translated));
            std::string& clause = crosstab && HasAggregate(*conjunct) ? crosstabHaving : where;
            clause += (clause.empty() ? "" : " AND ") + translated.sql;
        }
        if (!where.empty()) {
            fromWhere += " WHERE " + where;
        }
    }

    // The select list, with the names Access gives its result columns.
    std::vector<Translated> columns;
    std::vector<std::u16string> names;
    std::vector<bool> plainColumn;
    int expressionNumber = 1000;
    auto addStar = [&](const std::u16string& table) -> Status {
        std::vector<Translated> fields;
        QVX_RETURN_IF_ERROR(translator.StarFields(table, &fields));
        for (Translated& field : fields) {
            names.push_back(field.field.name);
            plainColumn.push_back(true);
            columns.push_back(std::move(field));
        }
        return Status::Ok();
    };
    for (const QueryColumn& column : query.columns) {
        if (crosstab && column.flag != 2) {
            continue;  // the value and the column heading make the pivot's columns
        }
        std::unique_ptr<Expression> expression;
        QVX_RETURN_IF_ERROR(ParseExpression(column.expression, &expression));
        if (expression->kind == Expression::Kind::kStar) {
            QVX_RETURN_IF_ERROR(addStar(expression->table));
            continue;
        }
        Translated translated;
        QVX_RETURN_IF_ERROR(translator.Translate(*expression, &translated));
        const bool plain = expression->kind == Expression::Kind::kColumn;
        std::u16string name = column.alias;
        if (name.empty()) {
            name = plain ? expression->name : u"Expr" + Utf16FromUtf8(std::to_string(expressionNumber++));
        }
        names.push_back(name);
        plainColumn.push_back(plain && column.alias.empty());
        columns.push_back(std::move(translated));
    }
    if ((query.flags & kSelectStar) != 0 && !crosstab) {
        QVX_RETURN_IF_ERROR(addStar(u""));
    }
    if (crosstab) {
        QVX_RETURN_IF_ERROR(AddPivotColumns(queryName, query, db, context, fromWhere, *bindings,
                                            &translator, &columns, &names, &plainColumn,
                                            pivotValues));
    }
    if (columns.empty()) {
        return Status::Error(3075, "Query " + Quoted(queryName) + " selects no field.");
    }
    // A name given twice by plain columns of different tables shows as table.name.
    std::vector<bool> twice(columns.size(), false);
    for (size_t i = 0; i < columns.size(); ++i) {
        for (size_t j = 0; j < columns.size(); ++j) {
            twice[i] = twice[i] || (i != j && plainColumn[i] && SameName(names[i], names[j]));
        }
    }
    for (size_t i = 0; i < columns.size(); ++i) {
        if (twice[i]) {
            // Plain columns are "t<n>".c<m>: t<n> is the source (none here: an outer one).
            const std::string& text = columns[i].sql;
            for (const Source& source : sources) {
                if (text.compare(0, source.sqlName.size() + 3, "\"" + source.sqlName + "\".") == 0) {
                    names[i] = source.reference + u"." + names[i];
                }
            }
        }
    }

    std::string list;  // the select list
    for (size_t i = 0; i < columns.size(); ++i) {
        list += (i ? ", " : "") +
                ((query.flags & kDistinct) != 0 ? JetGrouped(columns[i].sql) : columns[i].sql) +
                " AS r" + std::to_string(i);
    }
    std::string rest = fromWhere;  // what follows it
    for (const QueryGroup& group : query.groups) {
        if (crosstab && group.flag == 1) {
            continue;  // the column heading's group: its values are the columns
        }
        Translated translated;
        QVX_RETURN_IF_ERROR(translator.TranslateText(group.expression, &translated));
        rest += (rest.size() == fromWhere.size() ? " GROUP BY " : ", ") + JetGrouped(translated.sql);
    }
    if (!query.having.empty()) {
        Translated having;
        QVX_RETURN_IF_ERROR(translator.TranslateText(query.having, &having));
        crosstabHaving += (crosstabHaving.empty() ? "" : " AND ") + having.sql;
    }
    if (!crosstabHaving.empty()) {
        rest += " HAVING " + crosstabHaving;
    }
    const bool distinct = (query.flags & kDistinct) != 0;
    std::vector<std::string> keys;        // ORDER BY's expressions
    std::vector<std::string> outputKeys;  // the same as result columns r<i> ("" where none is)
    std::vector<std::string> directions;
    for (const QueryOrder& order : query.orders) {
        Translated translated;
        QVX_RETURN_IF_ERROR(translator.TranslateText(order.expression, &translated));
        keys.push_back(translated.sql);
        directions.push_back(std::string(" COLLATE JET") + (order.descending ? " DESC" : ""));
        std::string output;
        for (size_t i = 0; i < columns.size() && output.empty(); ++i) {
            if (columns[i].sql == translated.sql) {
                output = "r" + std::to_string(i);
            }
        }
        outputKeys.push_back(output);
    }
    const std::string select = std::string("SELECT ") + (distinct ? "DISTINCT " : "");
    if ((query.flags & kTop) == 0) {
        out->sql = select + list + rest;
        for (size_t i = 0; i < keys.size(); ++i) {
            out->sql += (i == 0 ? " ORDER BY " : ", ") + keys[i] + directions[i];
        }
    } else {
        const double top = std::strtod(Utf8FromUtf16(query.top).c_str(), nullptr);
        if (!(top > 0)) {
            return Status::Error(3075, "Query " + Quoted(queryName) + " gives TOP without a number.");
        }
        const bool percent = (query.flags & kTopPercent) != 0;
        std::vector<std::string> rankKeys;
        std::string ranked;
        if (distinct) {
            // DISTINCT makes the rows that are ranked: they are ranked by result columns.
            for (size_t i = 0; i < keys.size(); ++i) {
                if (outputKeys[i].empty()) {
                    return NotRun(queryName, "TOP with DISTINCT ordered by what it does not select");
                }
                rankKeys.push_back(outputKeys[i] + directions[i]);
            }
            ranked = select + list + rest;
        } else {
            // Each key a hidden column k<i> beside the results.
            std::string hidden;
            for (size_t i = 0; i < keys.size(); ++i) {
                hidden += ", " + keys[i] + " AS k" + std::to_string(i);
                rankKeys.push_back("k" + std::to_string(i) + directions[i]);
            }
            ranked = select + list + hidden + rest;
        }
        out->sql = TopRows(ranked, columns.size(), rankKeys, top, percent);
    }
    out->columns = std::move(columns);
    out->names = std::move(names);
    return Status::Ok();
}

// A union: its stored parts split at every UNION, each part taken apart and built as a select,
// joined in order; the ORDER BY of the last part (or the query's) orders the whole by the
// first part's column names.
Status BuildUnion(const std::u16string& queryName, const QueryDefinition& query,
                  TableResolver* resolver, sqlite3* db, RunContext* context,
                  Bindings* bindings, BuiltSelect* out) {
    std::vector<std::u16string> parts;
    std::vector<bool> all;
    const std::u16string text = query.unionFirst + ((query.flags & kDistinct) ? u" UNION " : u" UNION ALL ") +
                                query.unionSecond;
    QVX_RETURN_IF_ERROR(SplitUnion(queryName, text, &parts, &all));
    std::vector<QueryOrder> orders = query.orders;
    std::vector<OwnedValue> none;
    for (size_t i = 0; i < parts.size(); ++i) {
        QueryDefinition part;
        QVX_RETURN_IF_ERROR(ParseSelectText(queryName, parts[i], &part));
        if ((part.flags & kTop) != 0) {
            return NotRun(queryName, "TOP in a part of a union");
        }
        if (i + 1 == parts.size() && orders.empty()) {
            orders = part.orders;
        }
        part.orders.clear();
        BuiltSelect built;
        QVX_RETURN_IF_ERROR(BuildSelect(queryName, part, resolver, db, context, bindings, &none, &built));
        if (i == 0) {
            *out = std::move(built);
            continue;
        }
        if (built.columns.size() != out->columns.size()) {
            constexpr int32_t kErrUnionColumns = 3307;
            return Status::Error(kErrUnionColumns,
                                 "The number of columns in the parts of union query " +
                                     Quoted(queryName) + " do not match.");
        }
        out->sql += (all[i - 1] ? " UNION ALL " : " UNION ") + built.sql;
    }
    std::string orderBy;
    for (const QueryOrder& order : orders) {
        std::unique_ptr<Expression> expression;
        QVX_RETURN_IF_ERROR(ParseExpression(order.expression, &expression));
        size_t found = out->names.size();
        for (size_t c = 0; c < out->names.size(); ++c) {
            if (expression->kind == Expression::Kind::kColumn && SameName(out->names[c], expression->name)) {
                found = c;
                break;
            }
        }
        if (found == out->names.size()) {
            return NotRun(queryName, "a union ordered by what is not one of its column names");
        }
        orderBy += (orderBy.empty() ? " ORDER BY r" : ", r") + std::to_string(found) + " COLLATE JET" +
                   (order.descending ? " DESC" : "");
    }
    out->sql += orderBy;
    return Status::Ok();
}

// One run's SQLite and what its statement is built of; the statement is prepared from it.
struct Run {
    RunContext context;  // before db: the module's tables point at it until db is closed
    DatabaseHandle db;
    Bindings bindings;
    std::vector<OwnedValue> pivotValues;
    BuiltSelect built;
};

// Opens SQLite with our module and functions and builds the statement of `query`.
Status BuildRun(const std::u16string& queryName, const QueryDefinition& query,
                TableResolver* resolver, const std::vector<QueryArgument>& arguments,
                bool listing, Run* run) {
    QVX_RETURN_IF_ERROR(query.RefuseIfNoRows(queryName));
    run->bindings.arguments = &arguments;
    run->bindings.listing = listing;
    for (const QueryParameter& parameter : query.parameters) {
        run->bindings.parameters.push_back({parameter.name, static_cast<int16_t>(parameter.type), true});
    }
    sqlite3* raw = nullptr;
    // The connection is ours alone; the result's cursors take turns on it under their lock.
    const int openResult = sqlite3_open_v2(
        ":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    run->db.reset(raw);
    auto tooManyRows = [](sqlite3_context* c, int, sqlite3_value**) {
        sqlite3_result_error(c, "At most one record can be returned by this subquery", -1);
    };
    if (openResult != SQLITE_OK || !RegisterAccessFunctions(run->db.get()) ||
        sqlite3_create_function_v2(run->db.get(), "qvx_subquery_rows", 0, SQLITE_UTF8, nullptr,
                                   tooManyRows, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_module_v2(run->db.get(), "qvx", &kModule, &run->context, nullptr) != SQLITE_OK) {
        return Status::Error(kErrOutOfMemory, "Query " + Quoted(queryName) + ": SQLite could not be started.");
    }
    if (query.kind == QueryKind::kUnion) {
        QVX_RETURN_IF_ERROR(BuildUnion(queryName, query, resolver, run->db.get(), &run->context,
                                       &run->bindings, &run->built));
    } else {
        QVX_RETURN_IF_ERROR(BuildSelect(queryName, query, resolver, run->db.get(), &run->context,
                                        &run->bindings, &run->pivotValues, &run->built));
    }
    const Status complete = run->bindings.Complete();
    // The arguments are the caller's; what the statement binds is in bindings.values now.
    run->bindings.arguments = nullptr;
    return complete;
}

TableSchema ResultSchema(const BuiltSelect& built) {
    TableSchema schema;
    for (size_t i = 0; i < built.columns.size(); ++i) {
        FieldSchema field = built.columns[i].field;
        field.name = built.names[i];
        schema.fields.push_back(std::move(field));
    }
    return schema;
}

// A run kept while its result is read, and what prepares its statement again.
class QueryRun final : public QueryStatements {
  public:
    Status Prepare(StatementHandle* out) override {
        return query::Prepare(queryName, run.db.get(), &run.context, run.built.sql,
                              run.bindings.values, run.pivotValues, out);
    }
    Status StepFailure() override { return SqliteFailure(queryName, run.db.get(), &run.context); }

    std::u16string queryName;
    Run run;
};

// Whether a second run of the statement gives the rows the first gave, so that the rows can
// be streamed: tables that cannot change, no Now or Date.
bool RunsAlike(const Run& run) {
    if (CallsVolatileFunction(run.built.sql)) {
        return false;
    }
    for (const std::shared_ptr<Table>& table : run.context.tables) {
        // A null slot is a table given as a SELECT: its own tables have slots of their own.
        if (table && !table->RowsFixed()) {
            return false;
        }
    }
    return true;
}

}  // namespace

Status DescribeSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                           TableResolver* resolver, std::vector<QueryParameterInfo>* parameters,
                           std::shared_ptr<Table>* out) {
    parameters->clear();
    if (out != nullptr) {
        out->reset();
    }
    Run run;
    const std::vector<QueryArgument> none;
    QVX_RETURN_IF_ERROR(BuildRun(queryName, query, resolver, none, true, &run));
    *parameters = std::move(run.bindings.parameters);
    if (out != nullptr) {
        auto rows = std::make_shared<ResultRows>();
        rows->schema = ResultSchema(run.built);
        *out = HeldResult(std::move(rows));
    }
    return Status::Ok();
}

Status RunSelectQuery(const std::u16string& queryName, const QueryDefinition& query,
                      TableResolver* resolver, const std::vector<QueryArgument>& arguments,
                      std::shared_ptr<Table>* out) {
    out->reset();
    auto run = std::make_shared<QueryRun>();
    run->queryName = queryName;
    QVX_RETURN_IF_ERROR(BuildRun(queryName, query, resolver, arguments, false, &run->run));
    TableSchema schema = ResultSchema(run->run.built);
    StatementHandle statement;
    QVX_RETURN_IF_ERROR(run->Prepare(&statement));
    if (!RunsAlike(run->run)) {
        auto rows = std::make_shared<ResultRows>();
        rows->schema = std::move(schema);
        QVX_RETURN_IF_ERROR(HoldRows(run.get(), statement.get(), rows.get()));
        *out = HeldResult(std::move(rows));
        return Status::Ok();
    }
    // The first step is taken now: a query that fails on its first row fails to open, as when
    // every row was taken at once, and a GROUP BY's work is done once, for the first cursor.
    const int step = sqlite3_step(statement.get());
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        return run->StepFailure();
    }
    *out = StreamedResult(std::move(schema), run, std::move(statement), step == SQLITE_ROW);
    return Status::Ok();
}

}  // namespace qvx::dao::query
