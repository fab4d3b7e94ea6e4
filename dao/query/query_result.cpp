#include "query/query_result.h"

#include <mutex>
#include <utility>

#include "query/sqlite_functions.h"

namespace qvx::dao::query {
namespace {

constexpr size_t kBookmarkSize = 4;

std::vector<uint8_t> RowBookmark(size_t row) {
    const uint32_t r = static_cast<uint32_t>(row);
    return {static_cast<uint8_t>(r), static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r >> 16),
            static_cast<uint8_t>(r >> 24)};
}

bool RowOfBookmark(const std::vector<uint8_t>& bookmark, size_t* row) {
    if (bookmark.size() != kBookmarkSize) {
        return false;
    }
    *row = static_cast<size_t>(bookmark[0]) | static_cast<size_t>(bookmark[1]) << 8 |
           static_cast<size_t>(bookmark[2]) << 16 | static_cast<size_t>(bookmark[3]) << 24;
    return true;
}

Status NotThisQuerys() {
    return Status::Error(kErrInvalidBookmark, "The bookmark is not one of this query's.");
}

Status NoCurrentRecord() { return Status::Error(kErrNoCurrentRecord, "No current record."); }

Status NoSuchField() { return Status::Error(kErrItemNotFound, "The query has no such field."); }

// ---- held ----------------------------------------------------------------------------------

class HeldCursor final : public Cursor {
  public:
    explicit HeldCursor(std::shared_ptr<const ResultRows> rows) : rows_(std::move(rows)) {}
    void Reset() override { position_ = kBefore; }
    Status Next(bool* onRow) override {
        if (position_ == kBefore) {
            position_ = 0;
        } else if (position_ < rows_->rows.size()) {
            ++position_;
        }
        *onRow = position_ < rows_->rows.size();
        return Status::Ok();
    }
    Status Seek(const std::vector<uint8_t>& bookmark) override {
        size_t row = 0;
        if (!RowOfBookmark(bookmark, &row) || row >= rows_->rows.size()) {
            return NotThisQuerys();
        }
        position_ = row;
        return Status::Ok();
    }
    std::vector<uint8_t> Bookmark() const override { return RowBookmark(position_); }
    Status Read(size_t field, Value* out) override {
        if (position_ >= rows_->rows.size()) {
            return NoCurrentRecord();
        }
        if (field >= rows_->schema.fields.size()) {
            return NoSuchField();
        }
        *out = rows_->rows[position_][field];
        return Status::Ok();
    }

  private:
    static constexpr size_t kBefore = static_cast<size_t>(-1);
    std::shared_ptr<const ResultRows> rows_;
    size_t position_ = kBefore;
};

class HeldTable final : public Table {
  public:
    explicit HeldTable(std::shared_ptr<const ResultRows> rows) : rows_(std::move(rows)) {}
    const TableSchema& Schema() const override { return rows_->schema; }
    int32_t RecordCount() const override { return static_cast<int32_t>(rows_->rows.size()); }
    bool SupportsTableType() const override { return false; }
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        *out = std::make_unique<HeldCursor>(rows_);
        return Status::Ok();
    }

  private:
    std::shared_ptr<const ResultRows> rows_;
};

// ---- streamed ------------------------------------------------------------------------------

// What a streamed table's cursors share. The statements come from one SQLite connection,
// which one thread at a time may use: every use of it is under `lock`.
struct StreamShared {
    TableSchema schema;
    std::shared_ptr<QueryStatements> statements;
    std::mutex lock;
    // The statement stepped once when the query ran, for the first cursor (after `statements`:
    // it is finalized before the connection closes).
    StatementHandle spare;
    bool spareOnRow = false;
    std::shared_ptr<const ResultRows> held;
    int32_t count = -1;  // known once a run has reached the end

    // Every row, taken once (under `lock`).
    Status Held(std::shared_ptr<const ResultRows>* out) {
        if (!held) {
            StatementHandle statement;
            QVX_RETURN_IF_ERROR(statements->Prepare(&statement));
            auto rows = std::make_shared<ResultRows>();
            rows->schema = schema;
            QVX_RETURN_IF_ERROR(HoldRows(statements.get(), statement.get(), rows.get()));
            count = static_cast<int32_t>(rows->rows.size());
            held = std::move(rows);
        }
        *out = held;
        return Status::Ok();
    }
};

class StreamCursor final : public Cursor {
  public:
    StreamCursor(std::shared_ptr<StreamShared> shared, StatementHandle stepped, bool steppedOnRow)
        : shared_(std::move(shared)), statement_(std::move(stepped)) {
        pending_ = statement_ != nullptr;
        pendingOnRow_ = steppedOnRow;
    }

    // A reset after rows were read is a move back like any other: a virtual table of a query
    // over this one resets it for each row of the other side of a join.
    void Reset() override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (!held_ && (next_ > 0 || ended_) && !pending_) {
            if ((shared_->held || reruns_ >= kRerunsBeforeHolding) && Hold()) {
                held_->Reset();
                return;
            }
            ++reruns_;
        }
        if (held_) {
            held_->Reset();
            return;
        }
        Restart();
    }

    Status Next(bool* onRow) override {
        *onRow = false;
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (held_) {
            return held_->Next(onRow);
        }
        QVX_RETURN_IF_ERROR(Step());
        *onRow = onRow_;
        return Status::Ok();
    }

    Status Seek(const std::vector<uint8_t>& bookmark) override {
        size_t row = 0;
        if (!RowOfBookmark(bookmark, &row)) {
            return NotThisQuerys();
        }
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (held_) {
            return held_->Seek(bookmark);
        }
        if (onRow_ && row + 1 == next_) {
            return Status::Ok();
        }
        if (shared_->count >= 0 && row >= static_cast<size_t>(shared_->count)) {
            return NotThisQuerys();
        }
        if (row < next_) {
            // Behind: run again, or hold the rows once going back has become a habit.
            if (shared_->held || reruns_ >= kRerunsBeforeHolding) {
                QVX_RETURN_IF_ERROR(HoldStatus());
                return held_->Seek(bookmark);
            }
            ++reruns_;
            Restart();
        }
        while (!ended_ && next_ <= row) {
            QVX_RETURN_IF_ERROR(Step());
        }
        return onRow_ && row + 1 == next_ ? Status::Ok() : NotThisQuerys();
    }

    std::vector<uint8_t> Bookmark() const override {
        return held_ ? held_->Bookmark() : RowBookmark(next_ - 1);
    }

    Status Read(size_t field, Value* out) override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (held_) {
            return held_->Read(field, out);
        }
        if (!onRow_) {
            return NoCurrentRecord();
        }
        if (field >= shared_->schema.fields.size()) {
            return NoSuchField();
        }
        *out = ColumnValue(statement_.get(), static_cast<int>(field), shared_->schema.fields[field].type);
        return Status::Ok();
    }

  private:
    // Onto the statement's next row (under the lock). A failed step is given again by every
    // later one until the cursor starts over: SQLite would start the statement again itself.
    Status Step() {
        if (!failure_.ok()) {
            return failure_;
        }
        if (ended_) {
            onRow_ = false;
            return Status::Ok();
        }
        if (pending_) {
            pending_ = false;
            onRow_ = pendingOnRow_;
        } else {
            if (!statement_) {
                QVX_RETURN_IF_ERROR(shared_->statements->Prepare(&statement_));
            }
            const int step = sqlite3_step(statement_.get());
            if (step != SQLITE_ROW && step != SQLITE_DONE) {
                onRow_ = false;
                failure_ = shared_->statements->StepFailure();
                return failure_;
            }
            onRow_ = step == SQLITE_ROW;
        }
        if (onRow_) {
            ++next_;
        } else {
            ended_ = true;
            shared_->count = static_cast<int32_t>(next_);
        }
        return Status::Ok();
    }

    // From here on the cursor reads the held rows (taken now unless another cursor took them).
    Status HoldStatus() {
        std::shared_ptr<const ResultRows> rows;
        QVX_RETURN_IF_ERROR(shared_->Held(&rows));
        held_ = std::make_unique<HeldCursor>(std::move(rows));
        statement_.reset();
        return Status::Ok();
    }
    // The same for a reset, which has no error to give: when the rows cannot be taken, the
    // cursor streams on, and the failure comes from its next step.
    bool Hold() { return HoldStatus().ok(); }

    void Restart() {
        if (statement_ && !pending_) {
            sqlite3_reset(statement_.get());
        }
        next_ = 0;
        onRow_ = false;
        ended_ = false;
        failure_ = Status::Ok();
    }

    std::shared_ptr<StreamShared> shared_;
    StatementHandle statement_;  // after shared_: finalized while the connection is open
    bool pending_ = false;       // statement_ has been stepped once for us already
    bool pendingOnRow_ = false;
    size_t next_ = 0;  // the rows stepped onto since the start: the current one is next_ - 1
    bool onRow_ = false;
    bool ended_ = false;
    Status failure_;
    int reruns_ = 0;
    std::unique_ptr<HeldCursor> held_;  // once set, the cursor reads the held rows
};

class StreamedTable final : public Table {
  public:
    explicit StreamedTable(std::shared_ptr<StreamShared> shared) : shared_(std::move(shared)) {}
    const TableSchema& Schema() const override { return shared_->schema; }
    // Counting runs the statement to its end once (no value is converted); -1 when it fails.
    int32_t RecordCount() const override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        if (shared_->count >= 0) {
            return shared_->count;
        }
        StatementHandle statement;
        if (!shared_->statements->Prepare(&statement).ok()) {
            return -1;
        }
        int32_t rows = 0;
        for (;;) {
            const int step = sqlite3_step(statement.get());
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                (void)shared_->statements->StepFailure();
                return -1;
            }
            ++rows;
        }
        shared_->count = rows;
        return rows;
    }
    bool SupportsTableType() const override { return false; }
    bool RowsFixed() const override { return true; }
    Status OpenCursor(std::unique_ptr<Cursor>* out) const override {
        std::lock_guard<std::mutex> guard(shared_->lock);
        *out = std::make_unique<StreamCursor>(shared_, std::move(shared_->spare), shared_->spareOnRow);
        return Status::Ok();
    }

  private:
    std::shared_ptr<StreamShared> shared_;
};

}  // namespace

std::shared_ptr<Table> HeldResult(std::shared_ptr<const ResultRows> rows) {
    return std::make_shared<HeldTable>(std::move(rows));
}

Status HoldRows(QueryStatements* statements, sqlite3_stmt* statement, ResultRows* out) {
    const size_t columns = out->schema.fields.size();
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE) {
            return Status::Ok();
        }
        if (step != SQLITE_ROW) {
            return statements->StepFailure();
        }
        std::vector<Value> row;
        row.reserve(columns);
        for (size_t i = 0; i < columns; ++i) {
            row.push_back(ColumnValue(statement, static_cast<int>(i), out->schema.fields[i].type));
        }
        out->rows.push_back(std::move(row));
    }
}

std::shared_ptr<Table> StreamedResult(TableSchema schema, std::shared_ptr<QueryStatements> statements,
                                      StatementHandle first, bool firstOnRow) {
    auto shared = std::make_shared<StreamShared>();
    shared->schema = std::move(schema);
    shared->statements = std::move(statements);
    shared->spare = std::move(first);
    shared->spareOnRow = firstOnRow;
    return std::make_shared<StreamedTable>(std::move(shared));
}

}  // namespace qvx::dao::query
