// The engine's COM objects, made by these functions. Each returns a new object with one
// reference for the caller; std::bad_alloc may escape (RunCall catches it).
#pragma once

#include <cstddef>
#include <memory>

#include "objects/engine_context.h"
#include "objects/recordset_state.h"
#include "objects/states.h"
#include "qvx/dao.h"

namespace qvx::dao {

DBEngine* NewDBEngine();
Errors* NewErrors(std::shared_ptr<EngineContext> context);
Error* NewError(std::shared_ptr<EngineContext> context, ErrorEntry entry);
Workspaces* NewWorkspaces(std::shared_ptr<EngineContext> context,
                          std::shared_ptr<WorkspaceState> workspace);
Workspace* NewWorkspace(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<WorkspaceState> workspace);
::Database* NewDatabase(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database);
TableDefs* NewTableDefs(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database);
TableDef* NewTableDef(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<TableDefState> tableDef);
QueryDefs* NewQueryDefs(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database);
QueryDef* NewQueryDef(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<QueryDefState> queryDef);
Parameters* NewParameters(std::shared_ptr<EngineContext> context,
                          std::shared_ptr<QueryDefState> queryDef);
Fields* NewFields(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source);
// A field of `source`; `indexFieldDescending` set makes it a field of an index's key, whose
// Attributes is dbDescending or 0.
Field* NewField(std::shared_ptr<EngineContext> context, std::shared_ptr<FieldSource> source,
                size_t field, std::optional<bool> indexFieldDescending = std::nullopt);
Indexes* NewIndexes(std::shared_ptr<EngineContext> context,
                    std::shared_ptr<TableDefState> tableDef);
Index* NewIndex(std::shared_ptr<EngineContext> context, std::shared_ptr<TableDefState> tableDef,
                size_t index);
IndexFields* NewIndexFields(std::shared_ptr<EngineContext> context,
                            std::shared_ptr<TableDefState> tableDef, size_t index);
// A Properties collection of its own copy of `properties`.
Properties* NewProperties(std::shared_ptr<EngineContext> context,
                          std::vector<PropertySchema> properties);
Relations* NewRelations(std::shared_ptr<EngineContext> context,
                        std::vector<RelationEntry> relations);
Recordset* NewRecordset(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<RecordsetState> recordset);

// Opens a recordset on a TableDef's or QueryDef's table with OpenRecordset's arguments.
Status OpenRecordsetOn(const std::shared_ptr<EngineContext>& context,
                       const std::shared_ptr<DatabaseState>& database,
                       const std::shared_ptr<Table>& table, bool isTableDef, const VARIANT& type,
                       const VARIANT& options, Recordset** out);

}  // namespace qvx::dao
