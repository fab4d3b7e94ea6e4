// Database, its TableDefs and QueryDefs, and opening recordsets on them.
#include <string>

#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/error_text.h"
#include "objects/objects.h"

namespace qvx::dao {
namespace {

class TableDefObject final
    : public ComObject<TableDefObject, TableDef, IID_TableDef, Call::TableDef_QueryInterface> {
  public:
    TableDefObject(std::shared_ptr<EngineContext> context, std::shared_ptr<TableDefState> state)
        : ComObject(std::move(context)), state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::TableDef_get_Name, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            return ReturnText(AnsiFromUtf16(state_->entry().name), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) override {
        ClearOut(attributes);
        return Run(Call::TableDef_get_Attributes, [&] {
            if (attributes == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *attributes = state_->entry().attributes;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Connect(BSTR* connect) override {
        ClearOut(connect);
        return Run(Call::TableDef_get_Connect, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            // A link's stored connect string may carry a password; it is never handed out.
            const ConnectString link = ConnectString::Parse(state_->entry().connect);
            return ReturnText(AnsiFromUtf16(link.WithoutPassword()), connect);
        });
    }
    HRESULT STDMETHODCALLTYPE get_SourceTableName(BSTR* name) override {
        ClearOut(name);
        return Run(Call::TableDef_get_SourceTableName, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            return ReturnText(AnsiFromUtf16(state_->entry().sourceTableName), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_RecordCount(long* count) override {
        ClearOut(count);
        return Run(Call::TableDef_get_RecordCount, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::shared_ptr<Table> table;
            QVX_RETURN_IF_ERROR(state_->Open(&table));
            *count = table->RecordCount();
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) override {
        ClearOut(fields);
        return Run(Call::TableDef_get_Fields, [&] {
            if (fields == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *fields = NewFields(context_, state_);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Indexes(Indexes** indexes) override {
        ClearOut(indexes);
        return Run(Call::TableDef_get_Indexes, [&] {
            if (indexes == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *indexes = NewIndexes(context_, state_);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE OpenRecordset(VARIANT type, VARIANT options,
                                            Recordset** recordset) override {
        ClearOut(recordset);
        return Run(Call::TableDef_OpenRecordset, [&] {
            if (recordset == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::shared_ptr<Table> table;
            QVX_RETURN_IF_ERROR(state_->Open(&table));
            return OpenRecordsetOn(context_, state_->database(), table, true, type, options,
                                   recordset);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Properties(Properties** properties) override {
        ClearOut(properties);
        return Run(Call::TableDef_get_Properties, [&] {
            if (properties == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const TableSchema* schema = nullptr;
            QVX_RETURN_IF_ERROR(state_->Schema(&schema));
            *properties = NewProperties(context_, schema->properties);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<TableDefState> state_;
};

class QueryDefObject final
    : public ComObject<QueryDefObject, QueryDef, IID_QueryDef, Call::QueryDef_QueryInterface> {
  public:
    QueryDefObject(std::shared_ptr<EngineContext> context, std::shared_ptr<QueryDefState> state)
        : ComObject(std::move(context)), state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::QueryDef_get_Name, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            return ReturnText(AnsiFromUtf16(state_->entry().name), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_SQL(BSTR* sql) override {
        ClearOut(sql);
        return Run(Call::QueryDef_get_SQL, [&] {
            const std::u16string* text = nullptr;
            int16_t type = 0;
            QVX_RETURN_IF_ERROR(state_->Text(&text, &type));
            return ReturnText(AnsiFromUtf16(*text), sql);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Type(short* type) override {
        return Run(Call::QueryDef_get_Type, [&] {
            if (type == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *type = 0;
            const std::u16string* text = nullptr;
            int16_t queryType = 0;
            QVX_RETURN_IF_ERROR(state_->Text(&text, &queryType));
            *type = queryType;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) override {
        ClearOut(fields);
        return Run(Call::QueryDef_get_Fields, [&] {
            if (fields == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *fields = NewFields(context_, state_);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE OpenRecordset(VARIANT type, VARIANT options,
                                            Recordset** recordset) override {
        ClearOut(recordset);
        return Run(Call::QueryDef_OpenRecordset, [&] {
            if (recordset == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            std::shared_ptr<Table> table;
            QVX_RETURN_IF_ERROR(state_->OpenForRecordset(&table));
            return OpenRecordsetOn(context_, state_->database(), table, false, type, options,
                                   recordset);
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return Run(Call::QueryDef_Close, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            state_->Close();
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Parameters(Parameters** parameters) override {
        ClearOut(parameters);
        return Run(Call::QueryDef_get_Parameters, [&] {
            if (parameters == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *parameters = NewParameters(context_, state_);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<QueryDefState> state_;
};

// A Database's TableDefs or QueryDefs: Count and Item over one of the backend's catalog lists.
// Catalog names what differs: the calls, the list and the item made for an entry.
template <class Catalog>
class CatalogCollectionObject final
    : public ComObject<CatalogCollectionObject<Catalog>, typename Catalog::Interface,
                       Catalog::kIid, Catalog::kQueryInterface> {
    using Base = ComObject<CatalogCollectionObject<Catalog>, typename Catalog::Interface,
                           Catalog::kIid, Catalog::kQueryInterface>;

  public:
    CatalogCollectionObject(std::shared_ptr<EngineContext> context,
                            std::shared_ptr<DatabaseState> database)
        : Base(std::move(context)), database_(std::move(database)) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return this->Run(Catalog::kCount, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(database_->CheckOpen());
            *count = CountOf(Catalog::Entries(*database_).size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, typename Catalog::Item** item) override {
        ClearOut(item);
        return this->Run(Catalog::kItem, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(database_->CheckOpen());
            const auto& entries = Catalog::Entries(*database_);
            size_t position = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, entries.size(), [&](size_t i) { return AnsiFromUtf16(entries[i].name); },
                &position));
            *item = Catalog::NewItem(this->context_, database_, position, entries[position]);
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<DatabaseState> database_;
};

struct TableCatalog {
    using Interface = TableDefs;
    using Item = TableDef;
    static constexpr const IID& kIid = IID_TableDefs;
    static constexpr Call kQueryInterface = Call::TableDefs_QueryInterface;
    static constexpr Call kCount = Call::TableDefs_get_Count;
    static constexpr Call kItem = Call::TableDefs_get_Item;
    static const std::vector<TableEntry>& Entries(DatabaseState& database) {
        return database.backend().Tables();
    }
    static TableDef* NewItem(std::shared_ptr<EngineContext> context,
                             std::shared_ptr<DatabaseState> database, size_t position,
                             const TableEntry& entry) {
        return NewTableDef(std::move(context),
                           std::make_shared<TableDefState>(std::move(database), position, entry));
    }
};

struct QueryCatalog {
    using Interface = QueryDefs;
    using Item = QueryDef;
    static constexpr const IID& kIid = IID_QueryDefs;
    static constexpr Call kQueryInterface = Call::QueryDefs_QueryInterface;
    static constexpr Call kCount = Call::QueryDefs_get_Count;
    static constexpr Call kItem = Call::QueryDefs_get_Item;
    static const std::vector<QueryEntry>& Entries(DatabaseState& database) {
        return database.backend().Queries();
    }
    static QueryDef* NewItem(std::shared_ptr<EngineContext> context,
                             std::shared_ptr<DatabaseState> database, size_t position,
                             const QueryEntry& entry) {
        return NewQueryDef(std::move(context),
                           std::make_shared<QueryDefState>(std::move(database), position, entry));
    }
};

using TableDefsObject = CatalogCollectionObject<TableCatalog>;
using QueryDefsObject = CatalogCollectionObject<QueryCatalog>;

class DatabaseObject final
    : public ComObject<DatabaseObject, ::Database, IID_Database, Call::Database_QueryInterface> {
  public:
    DatabaseObject(std::shared_ptr<EngineContext> context, std::shared_ptr<DatabaseState> state)
        : ComObject(std::move(context)), state_(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Database_get_Name, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            return ReturnText(state_->name(), name);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Connect(BSTR* connect) override {
        ClearOut(connect);
        return Run(Call::Database_get_Connect, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            // Whatever the backend says, a PWD item is never handed out.
            const ConnectString text = ConnectString::Parse(state_->backend().Connect());
            return ReturnText(AnsiFromUtf16(text.WithoutPassword()), connect);
        });
    }
    HRESULT STDMETHODCALLTYPE get_TableDefs(TableDefs** tableDefs) override {
        ClearOut(tableDefs);
        return Run(Call::Database_get_TableDefs, [&] {
            if (tableDefs == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *tableDefs = NewObject<TableDefsObject>(context_, state_);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_QueryDefs(QueryDefs** queryDefs) override {
        ClearOut(queryDefs);
        return Run(Call::Database_get_QueryDefs, [&] {
            if (queryDefs == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            *queryDefs = NewObject<QueryDefsObject>(context_, state_);
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Relations(Relations** relations) override {
        ClearOut(relations);
        return Run(Call::Database_get_Relations, [&] {
            if (relations == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            std::vector<RelationEntry> entries;
            QVX_RETURN_IF_ERROR(state_->backend().Relations(&entries));
            *relations = NewRelations(context_, std::move(entries));
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        return Run(Call::Database_Close, [&] {
            QVX_RETURN_IF_ERROR(state_->CheckOpen());
            state_->Close();
            return Status::Ok();
        });
    }

  private:
    std::shared_ptr<DatabaseState> state_;
};

}  // namespace

::Database* NewDatabase(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database) {
    return NewObject<DatabaseObject>(std::move(context), std::move(database));
}

TableDefs* NewTableDefs(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database) {
    return NewObject<TableDefsObject>(std::move(context), std::move(database));
}

TableDef* NewTableDef(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<TableDefState> tableDef) {
    return NewObject<TableDefObject>(std::move(context), std::move(tableDef));
}

QueryDefs* NewQueryDefs(std::shared_ptr<EngineContext> context,
                        std::shared_ptr<DatabaseState> database) {
    return NewObject<QueryDefsObject>(std::move(context), std::move(database));
}

QueryDef* NewQueryDef(std::shared_ptr<EngineContext> context,
                      std::shared_ptr<QueryDefState> queryDef) {
    return NewObject<QueryDefObject>(std::move(context), std::move(queryDef));
}

Status OpenRecordsetOn(const std::shared_ptr<EngineContext>& context,
                       const std::shared_ptr<DatabaseState>& database,
                       const std::shared_ptr<Table>& table, bool isTableDef, const VARIANT& type,
                       const VARIANT& options, Recordset** out) {
    const bool tableTypePossible = isTableDef && table->SupportsTableType();
    long kind = 0;
    long flags = 0;
    QVX_RETURN_IF_ERROR(
        OptionalLong(type, tableTypePossible ? dbOpenTable : dbOpenSnapshot, &kind));
    QVX_RETURN_IF_ERROR(OptionalLong(options, 0, &flags));
    bool tableType = false;
    switch (kind) {
        case dbOpenTable:
            if (!tableTypePossible) {
                return Status::Error(kErrInvalidOperation,
                                     isTableDef ? "This table cannot be opened as a table-type "
                                                  "recordset; open a snapshot."
                                                : "A query cannot be opened as a table-type "
                                                  "recordset; open a snapshot.");
            }
            tableType = true;
            break;
        case dbOpenSnapshot:
        case dbOpenDynaset:
        case dbOpenForwardOnly:
            // Nothing here writes, so every other kind is served as a read-only snapshot.
            break;
        default:
            return Status::Error(kErrInvalidArgument, "The recordset type is not valid.");
    }
    std::shared_ptr<RecordsetState> state;
    QVX_RETURN_IF_ERROR(RecordsetState::Open(database, table, tableType, &state));
    *out = NewRecordset(context, std::move(state));
    return Status::Ok();
}

}  // namespace qvx::dao
