/*
 * Reads a table through a forward-only ODBC statement and keeps the rows in memory, so that the
 * cursor can go back to them. Execute plans the columns, runs the SELECT and binds buffers; Next
 * then calls FetchBlock when it runs past the stored rows. EncodeRow packs a fetched row into
 * bytes that RowStore appends, and Read finds the field in those bytes and decodes it. When a
 * bound value proves longer than its column declares, the statement is run again with such columns
 * read in parts. AutomationDate and ParseCurrency convert dates and decimal text to the stored
 * forms.
 */
#include "odbc/odbc_rows.h"

#include <cmath>
#include <cstring>

#include "odbc/odbc_errors.h"
#include "odbc/odbc_handles.h"

namespace qvx::dao::odbc {
namespace {

// Rows a block fetch asks for when every column is bound.
constexpr SQLULEN kBlockRows = 256;
// Room for the digits of an exact number fetched as text.
constexpr SQLLEN kDigitsBytes = 80;
// The part of a long value one SQLGetData call takes.
constexpr SQLLEN kPartBytes = 16384;

bool IsLong(FetchKind kind) {
    return kind == FetchKind::kLongText || kind == FetchKind::kLongBinary;
}
// Kinds whose value can outgrow the bound buffer. Currency belongs here because it is fetched as
// decimal text; kBigIntText does not, because it is fetched as an eight-byte integer and becomes
// text in EncodeRow.
bool IsVariable(FetchKind kind) {
    return kind == FetchKind::kText || kind == FetchKind::kBinary ||
           kind == FetchKind::kCurrency;
}

// The C type asked of the driver and the buffer size in bytes, including the terminator for
// character types.
struct BindingOf {
    SQLSMALLINT cType;
    SQLLEN bytes;
};

// The fixed sizes here must agree with what EncodeRow copies out of the buffer. A text column of
// size 50 gets (50 + 1) * 2 = 102 bytes. For long kinds the size is that of one part, as they are
// not bound.
BindingOf Binding(const MappedColumn& column) {
    switch (column.fetch) {
        case FetchKind::kBit: return {SQL_C_BIT, 1};
        case FetchKind::kUTinyInt: return {SQL_C_UTINYINT, 1};
        case FetchKind::kSShort: return {SQL_C_SSHORT, 2};
        case FetchKind::kSLong: return {SQL_C_SLONG, 4};
        case FetchKind::kFloat: return {SQL_C_FLOAT, 4};
        case FetchKind::kDouble: return {SQL_C_DOUBLE, 8};
        case FetchKind::kBigIntText: return {SQL_C_SBIGINT, 8};
        case FetchKind::kCurrency: return {SQL_C_CHAR, kDigitsBytes};
        case FetchKind::kTimestamp:
            return {SQL_C_TYPE_TIMESTAMP, static_cast<SQLLEN>(sizeof(SQL_TIMESTAMP_STRUCT))};
        case FetchKind::kTime:
            return {SQL_C_TYPE_TIME, static_cast<SQLLEN>(sizeof(SQL_TIME_STRUCT))};
        case FetchKind::kGuid: return {SQL_C_GUID, static_cast<SQLLEN>(sizeof(SQLGUID))};
        case FetchKind::kText:
            // The declared characters and a terminator; a surrogate pair counts two units.
            return {SQL_C_WCHAR, (static_cast<SQLLEN>(column.field.size) + 1) * 2};
        case FetchKind::kLongText: return {SQL_C_WCHAR, kPartBytes};
        case FetchKind::kBinary: return {SQL_C_BINARY, column.field.size};
        case FetchKind::kLongBinary: return {SQL_C_BINARY, kPartBytes};
    }
    return {SQL_C_BINARY, kPartBytes};
}

// Rounds up to a multiple of eight: 13 becomes 20, and clearing the low three bits gives 16. A
// multiple of eight stays as it is.
size_t Align8(size_t n) {
    return (n + 7) & ~size_t{7};
}

void PutBytes(std::vector<uint8_t>* out, const void* data, size_t n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + n);
}

// Written in the machine's own byte order, which Load reads back.
void PutCount(std::vector<uint8_t>* out, uint32_t n) {
    PutBytes(out, &n, sizeof n);
}

// Copies instead of casting the pointer, because fields in an encoded row follow one another
// without padding and may lie at unaligned addresses.
template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Days from 1899-12-30 to a proleptic Gregorian date.
int64_t DaysSinceEpoch(int64_t year, int64_t month, int64_t day) {
    // The year is counted from March, so a leap day falls at its end and the month formula needs
    // no leap-year case. January and February belong to the year before. For 1899-12-30 the era is
    // 4, the year of era 299, the day of year 304 and the day of era 109511; 4 * 146097 + 109511 -
    // 693899 gives 0.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 693899: days from 0000-03-01 to 1899-12-30.
    return era * 146097 + dayOfEra - 693899;
}

// Where each field's presence byte lies in an encoded row.
size_t FieldBytes(FetchKind kind, const uint8_t* payload) {
    // Gives the payload's length without the presence byte, and must match what EncodeRow and
    // GetLong write. Text counts are in UTF-16 units, hence the doubling: "Ann" takes 4 + 3 * 2 =
    // 10 bytes. Binary counts are bytes already.
    switch (kind) {
        case FetchKind::kBit:
        case FetchKind::kUTinyInt: return 1;
        case FetchKind::kSShort: return 2;
        case FetchKind::kSLong:
        case FetchKind::kFloat: return 4;
        case FetchKind::kDouble:
        case FetchKind::kCurrency:
        case FetchKind::kTimestamp:
        case FetchKind::kTime: return 8;
        case FetchKind::kGuid: return 16;
        case FetchKind::kText:
        case FetchKind::kLongText:
        case FetchKind::kBigIntText: return 4 + size_t{Load<uint32_t>(payload)} * 2;
        case FetchKind::kBinary:
        case FetchKind::kLongBinary: return 4 + size_t{Load<uint32_t>(payload)};
    }
    return 0;
}

// One position of the select list.
struct Slot {
    size_t field = 0;
    bool bound = false;
    SQLSMALLINT cType = SQL_C_BINARY;
    SQLLEN capacity = 0;     // bytes of the bound buffer or of one SQLGetData part
    size_t dataOffset = 0;   // in a bound row
    size_t lengthOffset = 0; // of the length/indicator in a bound row
};

// A cursor over rows fetched on demand. position_ is -1 before the first row, the ordinal of the
// current row while on one, and store_.size() after the end. The driver writes into block_,
// rowStatus_ and fetched_ by address, so these must stay where they are while the statement is in
// use.
class RowsCursor final : public Cursor {
  public:
    explicit RowsCursor(std::shared_ptr<const TableQuery> query) : query_(std::move(query)) {}

    // Runs the statement (again, after a value did not fit its column) and binds its columns.
    Status Execute();

    // The stored rows and the statement are kept, so a second pass reads from memory and goes on
    // fetching where the first one stopped.
    void Reset() override { position_ = -1; }

    Status Next(bool* onRow) override {
        *onRow = false;
        if (position_ + 1 >= static_cast<int64_t>(store_.size())) {
            // A loop, because FetchBlock can succeed without adding a row: at the end of the data,
            // or after it has run the statement again.
            while (!exhausted_ && position_ + 1 >= static_cast<int64_t>(store_.size())) {
                QVX_RETURN_IF_ERROR(FetchBlock());
            }
            if (position_ + 1 >= static_cast<int64_t>(store_.size())) {
                // Resting at the size, not beyond it, makes a further Next return the same answer
                // without moving.
                position_ = static_cast<int64_t>(store_.size());
                return Status::Ok();
            }
        }
        ++position_;
        *onRow = true;
        return Status::Ok();
    }

    Status Seek(const std::vector<uint8_t>& bookmark) override {
        // A bookmark is the row's four-byte ordinal. Just the rows already fetched can be sought;
        // an ordinal not yet stored is refused, not fetched.
        if (bookmark.size() != 4 || Load<uint32_t>(bookmark.data()) >= store_.size()) {
            return Status::Error(kErrInvalidBookmark, "The bookmark names no row of this table.");
        }
        position_ = Load<uint32_t>(bookmark.data());
        return Status::Ok();
    }

    std::vector<uint8_t> Bookmark() const override {
        std::vector<uint8_t> bookmark(4);
        const auto ordinal = static_cast<uint32_t>(position_);
        std::memcpy(bookmark.data(), &ordinal, 4);
        return bookmark;
    }

    Status Read(size_t field, Value* out) override {
        if (!OnRow()) {
            return Status::Error(kErrNoCurrentRecord, "No record is current.");
        }
        if (field >= query_->columns.size()) {
            return Status::Error(kErrItemNotFound, "The table has no such field.");
        }
        // Must come after the OnRow test, since it reads the bytes of the row at position_.
        LocateFields();
        const uint8_t* at = store_.Row(static_cast<size_t>(position_)) + fieldOffsets_[field];
        // A zero presence byte is a null, and no payload follows it.
        if (*at == 0) {
            *out = std::monostate{};
            return Status::Ok();
        }
        Decode(query_->columns[field].fetch, at + 1, out);
        return Status::Ok();
    }

  private:
    bool OnRow() const { return position_ >= 0 && position_ < static_cast<int64_t>(store_.size()); }

    void Plan();
    // Adds the next rows to store_ or sets exhausted_; may also succeed with neither.
    Status FetchBlock();
    // Encodes row `row` of the block into scratch_; false when a bound value did not fit.
    Status EncodeRow(size_t row, bool* fitted);
    // Reads an unbound column of the statement's current row; out is working space for the parts,
    // while the value goes to scratch_.
    Status GetLong(const Slot& slot, SQLUSMALLINT column, std::vector<uint8_t>* out);
    void LocateFields();
    static void Decode(FetchKind kind, const uint8_t* payload, Value* out);

    Status Failed(const std::string& doing) const {
        return CallFailure(statement_ ? statement_->Diagnostics() : std::vector<Diagnostic>{},
                           doing, query_->password);
    }

    std::shared_ptr<const TableQuery> query_;
    std::unique_ptr<Statement> statement_;
    // Once a bound value was longer than its column declared, every value of variable length
    // is read whole with SQLGetData.
    bool variableByParts_ = false;
    std::vector<Slot> slots_;         // select-list order: bound columns first
    // Field index to index in slots_, needed because the select list is not in field order.
    std::vector<size_t> slotOfField_;
    std::vector<uint8_t> block_;
    size_t rowBytes_ = 0;
    SQLULEN blockRows_ = 1;
    SQLULEN fetched_ = 0;
    std::vector<SQLUSMALLINT> rowStatus_;

    RowStore store_;
    bool exhausted_ = false;
    int64_t position_ = -1;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> part_;
    std::vector<size_t> fieldOffsets_;
    // The row fieldOffsets_ was worked out for; -1 matches no readable row, so the first Read
    // computes the offsets.
    int64_t offsetsRow_ = -1;
};

void RowsCursor::Plan() {
    const std::vector<MappedColumn>& columns = query_->columns;
    slots_.clear();
    slotOfField_.assign(columns.size(), 0);
    // SQLGetData is asked for columns after the last bound one, in order: every driver allows
    // that much.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass takes the bound columns, the second the others, both in field order.
        // Fields id (integer), memo (long text) and name (text) give the slots id, name, memo, and
        // slotOfField_ becomes 0, 2, 1.
        for (size_t f = 0; f < columns.size(); ++f) {
            const FetchKind kind = columns[f].fetch;
            const bool bound = !IsLong(kind) && !(variableByParts_ && IsVariable(kind));
            if (bound != (pass == 0)) {
                continue;
            }
            const BindingOf binding = Binding(columns[f]);
            Slot slot;
            slot.field = f;
            slot.bound = bound;
            slot.cType = binding.cType;
            slot.capacity = bound ? binding.bytes : kPartBytes;
            slotOfField_[f] = slots_.size();
            slots_.push_back(slot);
        }
    }
    rowBytes_ = 0;
    bool anyByParts = false;
    for (Slot& slot : slots_) {
        if (!slot.bound) {
            anyByParts = true;
            continue;
        }
        // A bound column is its length/indicator followed by its data, both on eight-byte
        // boundaries. With an eight-byte SQLLEN, an integer column has its length at 0 and data at
        // 8, and ends at 12, rounded to 16; a text column of size 10 then has its length at 16 and
        // its 22 bytes at 24, and the row is 48 bytes.
        slot.lengthOffset = rowBytes_;
        slot.dataOffset = rowBytes_ + Align8(sizeof(SQLLEN));
        rowBytes_ = Align8(slot.dataOffset + static_cast<size_t>(slot.capacity));
    }
    // With no bound column the row would be empty; a nonzero size keeps block_ from being an empty
    // buffer.
    if (rowBytes_ == 0) {
        rowBytes_ = 8;
    }
    // SQLGetData reads the current row of a one-row block only.
    blockRows_ = anyByParts ? 1 : kBlockRows;
}

Status RowsCursor::Execute() {
    // The plan comes first: the select list, the buffer sizes and the bindings below are taken
    // from its slots. It is made anew on each run because variableByParts_ may have changed.
    Plan();
    // On a second run this frees the old statement's handle before a new one is allocated, and
    // before the buffers bound to it are resized.
    statement_ = std::make_unique<Statement>(query_->connection);
    if (!statement_->Allocate()) {
        return Failed("preparing to read the table");
    }
    SQLHSTMT stmt = statement_->get();
    std::u16string sql = u"SELECT ";
    for (size_t i = 0; i < slots_.size(); ++i) {
        // The names follow slot order, so slot i is result column i + 1 in SQLBindCol and
        // SQLGetData.
        sql += (i == 0 ? u"" : u", ") + query_->names[slots_[i].field];
    }
    sql += query_->from;
    // Sized for the block asked for. The driver may settle for fewer rows below, but not for more,
    // so the buffers must not be resized after this point.
    block_.assign(rowBytes_ * blockRows_, 0);
    rowStatus_.assign(blockRows_, 0);
    if (blockRows_ > 1) {
        // Selects row-wise binding: the driver finds the data and length of row n by adding n *
        // rowBytes_ to the addresses bound for the first row.
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(rowBytes_), 0);
        const SQLRETURN set = SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                             reinterpret_cast<SQLPOINTER>(blockRows_), 0);
        // A driver may lower the block (SQL_SUCCESS_WITH_INFO, 01S02) or take none.
        SQLULEN taken = 1;
        if (SQL_SUCCEEDED(set) && SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE,
                                                                &taken, 0, nullptr)) &&
            taken >= 1 && taken <= blockRows_) {
            blockRows_ = taken;
        } else {
            blockRows_ = 1;
        }
    }
    // Set before the first fetch, so that a block shorter than asked for, as the last one usually
    // is, tells how many rows it holds.
    SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0);
    if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, Wide(sql), SQL_NTS))) {
        return Failed("opening the table");
    }
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        if (!slot.bound) {
            continue;
        }
        // The address of the length/indicator is bound too; EncodeRow learns from it of nulls and
        // of values that were cut.
        if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), slot.cType,
                                      block_.data() + slot.dataOffset, slot.capacity,
                                      reinterpret_cast<SQLLEN*>(block_.data() + slot.lengthOffset)))) {
            return Failed("binding the table's columns");
        }
    }
    return Status::Ok();
}

Status RowsCursor::FetchBlock() {
    fetched_ = 0;
    const SQLRETURN fetched = SQLFetch(statement_->get());
    if (fetched == SQL_NO_DATA) {
        exhausted_ = true;
        return Status::Ok();
    }
    if (!SQL_SUCCEEDED(fetched)) {
        return Failed("reading the table's rows");
    }
    // Drivers that ignore the fetched-rows pointer on a one-row block leave it at zero.
    const SQLULEN rows = blockRows_ == 1 ? 1 : fetched_;
    for (size_t row = 0; row < rows; ++row) {
        const SQLUSMALLINT status = blockRows_ == 1 ? SQL_ROW_SUCCESS : rowStatus_[row];
        if (status == SQL_ROW_NOROW) {
            break;
        }
        // The fetch as a whole can succeed while one row of the block failed, so the status of the
        // single row has to be looked at. Rows before it in the block are already stored.
        if (status == SQL_ROW_ERROR) {
            return Failed("reading a row of the table");
        }
        bool fitted = true;
        QVX_RETURN_IF_ERROR(EncodeRow(row, &fitted));
        if (!fitted) {
            // The source holds a value longer than its column says: read again from this row,
            // taking such values whole.
            variableByParts_ = true;
            // The stored rows are the ones to pass over in the new result. If 300 rows are stored
            // when the next does not fit, 300 fetches are skipped and the following FetchBlock
            // delivers the 301st. The new plan has a column read in parts, so its blocks are of
            // one row and each SQLFetch here moves by one.
            const size_t kept = store_.size();
            QVX_RETURN_IF_ERROR(Execute());
            for (size_t skipped = 0; skipped < kept; ++skipped) {
                const SQLRETURN skip = SQLFetch(statement_->get());
                // The second result ended before the old place was reached, so there is nothing
                // more to add.
                if (skip == SQL_NO_DATA) {
                    exhausted_ = true;
                    return Status::Ok();
                }
                if (!SQL_SUCCEEDED(skip)) {
                    return Failed("reading the table's rows again");
                }
            }
            // The rest of the old block is dropped, as the new statement will deliver those rows
            // again. The loop in Next calls FetchBlock for them. This happens at most once per
            // cursor, because afterwards no column of variable length is bound.
            return Status::Ok();
        }
        store_.Append(scratch_);
    }
    return Status::Ok();
}

// Writes the fields in field order, whatever the select list's order: a presence byte, then the
// payload if the value is not null. When fitted comes back false, scratch_ holds part of a row and
// must not be stored; the next call clears it.
Status RowsCursor::EncodeRow(size_t row, bool* fitted) {
    scratch_.clear();
    const std::vector<MappedColumn>& columns = query_->columns;
    const uint8_t* base = block_.data() + row * rowBytes_;
    for (size_t f = 0; f < columns.size(); ++f) {
        const size_t index = slotOfField_[f];
        const Slot& slot = slots_[index];
        const FetchKind kind = columns[f].fetch;
        if (!slot.bound) {
            // Unbound slots were numbered in field order, so this loop asks SQLGetData for columns
            // in ascending order. GetLong adds the presence byte itself.
            QVX_RETURN_IF_ERROR(GetLong(slot, static_cast<SQLUSMALLINT>(index + 1), &part_));
            continue;
        }
        const SQLLEN length = Load<SQLLEN>(base + slot.lengthOffset);
        if (length == SQL_NULL_DATA) {
            scratch_.push_back(0);
            continue;
        }
        const uint8_t* data = base + slot.dataOffset;
        if (IsVariable(kind)) {
            // The bound buffer less its terminator: two bytes for UTF-16, one for digits.
            const SQLLEN room = kind == FetchKind::kText       ? slot.capacity - 2
                                : kind == FetchKind::kCurrency ? slot.capacity - 1
                                                               : slot.capacity;
            // The driver reports the full length in bytes even when it had to cut the value. A
            // text column of size 50 has room for 100 bytes, so a length of 120 means 10
            // characters are missing. SQL_NO_TOTAL means the length is unknown, which counts as
            // not fitting.
            if (length == SQL_NO_TOTAL || length > room || length < 0) {
                *fitted = false;
                return Status::Ok();
            }
        }
        scratch_.push_back(1);
        switch (kind) {
            case FetchKind::kBit:
                scratch_.push_back(*data != 0 ? 1 : 0);
                break;
            case FetchKind::kUTinyInt:
                scratch_.push_back(*data);
                break;
            case FetchKind::kSShort:
                PutBytes(&scratch_, data, 2);
                break;
            case FetchKind::kSLong:
            case FetchKind::kFloat:
                PutBytes(&scratch_, data, 4);
                break;
            case FetchKind::kDouble:
                PutBytes(&scratch_, data, 8);
                break;
            case FetchKind::kBigIntText: {
                // Stored as text like kText: -42 becomes a count of 3 and three UTF-16 units, 10
                // bytes in all.
                const std::string digits = std::to_string(Load<int64_t>(data));
                PutCount(&scratch_, static_cast<uint32_t>(digits.size()));
                for (char c : digits) {
                    const auto unit = static_cast<char16_t>(c);
                    PutBytes(&scratch_, &unit, 2);
                }
                break;
            }
            case FetchKind::kCurrency: {
                int64_t count = 0;
                // Stored as a whole number of ten-thousandths, so 12.5 becomes 125000 in eight
                // bytes.
                if (!ParseCurrency(std::string_view(reinterpret_cast<const char*>(data),
                                                    static_cast<size_t>(length)),
                                   &count)) {
                    return Status::Error(kErrOdbcCallFailed,
                                         "ODBC: the source gave a currency value that is no "
                                         "number or does not fit.");
                }
                PutBytes(&scratch_, &count, 8);
                break;
            }
            case FetchKind::kTimestamp: {
                const auto ts = Load<SQL_TIMESTAMP_STRUCT>(data);
                const double date = AutomationDate(ts.year, ts.month, ts.day, ts.hour,
                                                   ts.minute, ts.second, ts.fraction);
                PutBytes(&scratch_, &date, 8);
                break;
            }
            case FetchKind::kTime: {
                const auto t = Load<SQL_TIME_STRUCT>(data);
                // A time alone is put on day zero, which leaves just the fraction of the day:
                // 18:00 is stored as 0.75.
                const double date = AutomationDate(1899, 12, 30, t.hour, t.minute, t.second, 0);
                PutBytes(&scratch_, &date, 8);
                break;
            }
            case FetchKind::kGuid:
                PutBytes(&scratch_, data, 16);
                break;
            case FetchKind::kText:
                // The driver's length is in bytes and the stored count in UTF-16 units, so the two
                // differ by a factor of two.
                PutCount(&scratch_, static_cast<uint32_t>(length / 2));
                PutBytes(&scratch_, data, static_cast<size_t>(length / 2) * 2);
                break;
            case FetchKind::kBinary:
                PutCount(&scratch_, static_cast<uint32_t>(length));
                PutBytes(&scratch_, data, static_cast<size_t>(length));
                break;
            // Long kinds are not bound, so they have left the loop through GetLong; the cases
            // complete the switch.
            case FetchKind::kLongText:
            case FetchKind::kLongBinary:
                break;
        }
    }
    return Status::Ok();
}

// A value of any length, in parts, appended to scratch_ as presence byte, count and payload.
Status RowsCursor::GetLong(const Slot& slot, SQLUSMALLINT column, std::vector<uint8_t>* part) {
    const bool text = slot.cType == SQL_C_WCHAR;
    const bool digits = slot.cType == SQL_C_CHAR;
    // The driver ends each part of character data with a terminator inside the buffer, so that
    // many bytes of a full part are not data. Binary has none.
    const SQLLEN terminator = text ? 2 : digits ? 1 : 0;
    part->resize(static_cast<size_t>(kPartBytes));
    std::vector<uint8_t> value;
    bool isNull = false;
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN got = SQLGetData(statement_->get(), column, slot.cType, part->data(),
                                         kPartBytes, &length);
        // Nothing is left after the parts already taken; the value is complete.
        if (got == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(got)) {
            return Failed("reading a long value");
        }
        if (length == SQL_NULL_DATA) {
            isNull = true;
            break;
        }
        // The length is what remained before this call, not what was delivered. Text of 40000
        // bytes reports 40000, 23618 and 7236, and the parts taken are 16382, 16382 and 7236
        // bytes. With SQL_NO_TOTAL the part is taken as full.
        SQLLEN taken = kPartBytes - terminator;
        if (length != SQL_NO_TOTAL && length >= 0 && length < taken) {
            taken = length;
        }
        if (text) {
            // Keeps whole UTF-16 units should a driver report an odd number of bytes.
            taken &= ~SQLLEN{1};
        }
        value.insert(value.end(), part->begin(), part->begin() + taken);
        // SQL_SUCCESS marks the last part; SQL_SUCCESS_WITH_INFO says that the value was cut and
        // another call will go on from there.
        if (got == SQL_SUCCESS) {
            break;
        }
    }
    const FetchKind kind = query_->columns[slot.field].fetch;
    if (isNull) {
        scratch_.push_back(0);
        return Status::Ok();
    }
    scratch_.push_back(1);
    // Currency comes here once variableByParts_ is set. Its digits are gathered whole before
    // parsing, and the result has the same eight-byte form EncodeRow writes, so Decode need not
    // know how a row was fetched.
    if (kind == FetchKind::kCurrency) {
        int64_t count = 0;
        if (!ParseCurrency(std::string_view(reinterpret_cast<const char*>(value.data()),
                                            value.size()),
                           &count)) {
            return Status::Error(kErrOdbcCallFailed,
                                 "ODBC: the source gave a currency value that is no number or "
                                 "does not fit.");
        }
        PutBytes(&scratch_, &count, 8);
        return Status::Ok();
    }
    // Text and binary share the layout of a count and a payload, but text is counted in units and
    // binary in bytes, as FieldBytes and Decode expect.
    PutCount(&scratch_, static_cast<uint32_t>(text ? value.size() / 2 : value.size()));
    PutBytes(&scratch_, value.data(), value.size());
    return Status::Ok();
}

// Walks the row once and remembers where the fields begin, so that reading several fields of one
// row does not repeat the walk. For an integer, the text "Ann" and a bit, the offsets are 0, 5 and
// 16: 1 + 4 bytes, then 1 + 4 + 6. A null takes just its presence byte. Stored rows do not change,
// so the position is enough to tell whether the offsets still hold.
void RowsCursor::LocateFields() {
    if (offsetsRow_ == position_) {
        return;
    }
    const std::vector<MappedColumn>& columns = query_->columns;
    fieldOffsets_.resize(columns.size());
    const uint8_t* row = store_.Row(static_cast<size_t>(position_));
    size_t at = 0;
    for (size_t f = 0; f < columns.size(); ++f) {
        fieldOffsets_[f] = at;
        at += 1 + (row[at] != 0 ? FieldBytes(columns[f].fetch, row + at + 1) : 0);
    }
    offsetsRow_ = position_;
}

// The reverse of EncodeRow and GetLong; payload points past the presence byte. A new fetch kind
// needs a case here as well as in Binding, EncodeRow and FieldBytes, or the fields after it will
// be misplaced.
void RowsCursor::Decode(FetchKind kind, const uint8_t* payload, Value* out) {
    switch (kind) {
        case FetchKind::kBit: *out = *payload != 0; return;
        case FetchKind::kUTinyInt: *out = *payload; return;
        case FetchKind::kSShort: *out = Load<int16_t>(payload); return;
        case FetchKind::kSLong: *out = Load<int32_t>(payload); return;
        case FetchKind::kFloat: *out = Load<float>(payload); return;
        case FetchKind::kDouble: *out = Load<double>(payload); return;
        case FetchKind::kCurrency: *out = Currency{Load<int64_t>(payload)}; return;
        case FetchKind::kTimestamp:
        case FetchKind::kTime: *out = Date{Load<double>(payload)}; return;
        case FetchKind::kGuid: {
            Guid guid;
            std::memcpy(guid.bytes.data(), payload, 16);
            *out = guid;
            return;
        }
        case FetchKind::kText:
        case FetchKind::kLongText:
        case FetchKind::kBigIntText: {
            const uint32_t units = Load<uint32_t>(payload);
            std::u16string text(units, u'\0');
            std::memcpy(text.data(), payload + 4, size_t{units} * 2);
            *out = std::move(text);
            return;
        }
        case FetchKind::kBinary:
        case FetchKind::kLongBinary: {
            const uint32_t count = Load<uint32_t>(payload);
            *out = Binary{std::vector<uint8_t>(payload + 4, payload + 4 + count)};
            return;
        }
    }
}

}  // namespace

void RowStore::Append(const std::vector<uint8_t>& row) {
    // A row goes in the last chunk if it fits the capacity reserved there, so stored bytes are not
    // moved by a growing buffer. A row larger than kChunkBytes gets a chunk reserved at its own
    // size; a row is not split between chunks.
    if (chunks_.empty() || chunks_.back().size() + row.size() > chunks_.back().capacity()) {
        chunks_.emplace_back();
        chunks_.back().reserve(row.size() > kChunkBytes ? row.size() : kChunkBytes);
    }
    std::vector<uint8_t>& chunk = chunks_.back();
    // The two lists get one entry per row together, taken before the bytes are added, so that the
    // same ordinal indexes both.
    rowChunk_.push_back(static_cast<uint32_t>(chunks_.size() - 1));
    rowOffset_.push_back(static_cast<uint32_t>(chunk.size()));
    chunk.insert(chunk.end(), row.begin(), row.end());
}

// Runs the statement at once, so a table that cannot be opened is reported here and not by the
// first Next. No row is fetched yet, and out is left alone on failure.
Status OpenRowsCursor(std::shared_ptr<const TableQuery> query, std::unique_ptr<Cursor>* out) {
    auto cursor = std::make_unique<RowsCursor>(std::move(query));
    QVX_RETURN_IF_ERROR(cursor->Execute());
    *out = std::move(cursor);
    return Status::Ok();
}

double AutomationDate(int year, int month, int day, int hour, int minute, int second,
                      uint32_t nanoseconds) {
    const auto days = static_cast<double>(DaysSinceEpoch(year, month, day));
    const double time =
        (hour * 3600.0 + minute * 60.0 + second + nanoseconds / 1e9) / 86400.0;
    // Before day zero the whole part is negative but the fraction still counts forward from
    // midnight, so it is subtracted: 1899-12-29 06:00 is day -1 and a quarter, stored as -1.25.
    return days < 0 ? days - time : days + time;
}

// Accepts blanks around the text, one leading sign, digits and at most one decimal point.
// "12.34565" gives the count 123456 and the rounding digit 5, hence 123457. An exponent, a group
// separator or a second point makes it fail, and the output is written on success only.
bool ParseCurrency(std::string_view text, int64_t* tenThousandths) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The magnitude in ten-thousandths, then one more digit to round by.
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t count = 0;
    // -1 until the point is seen, then the number of digits after it.
    int decimals = -1;
    int roundDigit = 0;
    bool anyDigit = false;
    for (char c : text) {
        if (c == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9') {
            return false;
        }
        anyDigit = true;
        // Four decimals are already in the count. The fifth decides the rounding and later ones
        // are checked to be digits but otherwise ignored.
        if (decimals >= 4) {
            if (decimals == 4) {
                roundDigit = c - '0';
            }
            ++decimals;
            continue;
        }
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, so that count * 10 + digit stays within 2^63 and cannot wrap.
        if (count > (kLimit - digit) / 10) {
            return false;
        }
        count = count * 10 + digit;
        if (decimals >= 0) {
            ++decimals;
        }
    }
    // Empty text, a lone sign and a lone point end here.
    if (!anyDigit) {
        return false;
    }
    // Scales up for the decimals not given: "7" is multiplied four times to 70000, "7.25" twice
    // from 725 to 72500.
    for (int d = decimals < 0 ? 0 : decimals; d < 4; ++d) {
        if (count > kLimit / 10) {
            return false;
        }
        count *= 10;
    }
    // Works on the magnitude, so halves round away from zero: "-0.00005" becomes -1.
    if (roundDigit >= 5) {
        ++count;
    }
    // The negative range reaches one further: -922337203685477.5808 is accepted, while the largest
    // positive value is 922337203685477.5807. Tested after rounding, which may itself pass the
    // limit. The negation that follows is done unsigned, because 2^63 has no positive int64_t.
    if (count > (negative ? kLimit : kLimit - 1)) {
        return false;
    }
    *tenThousandths = negative ? static_cast<int64_t>(0 - count) : static_cast<int64_t>(count);
    return true;
}

}  // namespace qvx::dao::odbc
