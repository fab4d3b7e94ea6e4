#include "objects/states.h"

#include "objects/error_text.h"

namespace qvx::dao {

Status WorkspaceState::CheckOpen() const {
    return closed_ ? EngineError(kErrObjectClosed) : Status::Ok();
}

void WorkspaceState::Adopt(const std::shared_ptr<DatabaseState>& database) {
    std::erase_if(databases_, [](const auto& weak) { return weak.expired(); });
    databases_.push_back(database);
}

void WorkspaceState::Close() {
    closed_ = true;
    for (const auto& weak : databases_) {
        if (std::shared_ptr<DatabaseState> database = weak.lock()) {
            database->Close();
        }
    }
    databases_.clear();
}

Status DatabaseState::CheckOpen() const {
    return closed_ ? EngineError(kErrObjectClosed) : Status::Ok();
}

void DatabaseState::Close() {
    closed_ = true;
    // Tables and cursors already opened keep what they need; the database itself goes.
    backend_.reset();
}

Status DefinitionState::Open(std::shared_ptr<Table>* out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (!table_) {
        QVX_RETURN_IF_ERROR(OpenBackendTable(&table_));
    }
    *out = table_;
    return Status::Ok();
}

Status DefinitionState::Schema(const TableSchema** out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (table_) {
        *out = &table_->Schema();
        return Status::Ok();
    }
    if (!described_) {
        QVX_RETURN_IF_ERROR(DescribeBackendTable(&described_));
    }
    *out = &described_->Schema();
    return Status::Ok();
}

Status DefinitionState::Read(size_t, Value*) {
    return EngineError(kErrInvalidOperation);
}

Status QueryDefState::CheckOpen() const {
    if (closed_) {
        return EngineError(kErrObjectClosed);
    }
    return DefinitionState::CheckOpen();
}

Status QueryDefState::Text(const std::u16string** sql, int16_t* type) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (!textRead_) {
        QVX_RETURN_IF_ERROR(database()->backend().QueryText(index(), &sql_, &type_));
        textRead_ = true;
    }
    *sql = &sql_;
    *type = type_;
    return Status::Ok();
}

Status QueryDefState::Parameters(std::vector<ParameterSlot>** out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    if (!parametersRead_) {
        std::vector<QueryParameterInfo> found;
        QVX_RETURN_IF_ERROR(database()->backend().QueryParameters(index(), &found));
        parameters_.clear();
        for (QueryParameterInfo& info : found) {
            parameters_.push_back({std::move(info), Value(), false});
        }
        parametersRead_ = true;
    }
    *out = &parameters_;
    return Status::Ok();
}

Status QueryDefState::OpenForRecordset(std::shared_ptr<Table>* out) {
    QVX_RETURN_IF_ERROR(CheckOpen());
    std::vector<QueryArgument> arguments;
    for (const ParameterSlot& slot : parameters_) {
        if (slot.set) {
            arguments.push_back({slot.info.name, slot.value});
        }
    }
    if (arguments.empty()) {
        return Open(out);
    }
    return database()->backend().OpenQueryWith(index(), arguments, out);
}

}  // namespace qvx::dao
