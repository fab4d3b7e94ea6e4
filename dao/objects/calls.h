// Every call of the engine that a test can name, as "Interface.method": the fault-injection
// points and the call counters of the test support (engine_testing.h). Each engine method
// enters through exactly one of these.
#pragma once

#include <cstddef>
#include <cstdint>

// X(interface, method) for every entry point of the engine.
#define QVX_ENGINE_CALLS(X)                                                                                 \
    X(Server, DllGetClassObject)                                                                            \
    X(ClassFactory, QueryInterface)                                                                         \
    X(ClassFactory, CreateInstance)                                                                         \
    X(ClassFactory, LockServer) X(DBEngine, QueryInterface) X(DBEngine, get_Version) X(                     \
        DBEngine, get_DefaultUser) X(DBEngine, put_DefaultUser) X(DBEngine, put_DefaultPassword)            \
        X(DBEngine, get_Workspaces) X(DBEngine, get_Errors) X(Errors, QueryInterface) X(                    \
            Errors, get_Count) X(Errors, get_Item) X(Error, QueryInterface) X(Error, get_Number)            \
            X(Error, get_Description) X(Error, get_Source) X(Workspaces, QueryInterface) X(                 \
                Workspaces, get_Count) X(Workspaces, get_Item) X(Workspace, QueryInterface)                 \
                X(Workspace, get_Name) X(Workspace, get_UserName) X(Workspace, OpenDatabase) X(             \
                    Workspace,                                                                              \
                    Close) X(Database, QueryInterface) X(Database,                                          \
                                                         get_Name) X(Database,                              \
                                                                     get_Connect) X(Database,               \
                                                                                    get_TableDefs)          \
                    X(Database, get_QueryDefs) X(Database, Close) X(TableDefs, QueryInterface) X(           \
                        TableDefs,                                                                          \
                        get_Count) X(TableDefs,                                                             \
                                     get_Item) X(TableDef, QueryInterface)                                  \
                        X(TableDef, get_Name) X(TableDef, get_Attributes) X(TableDef, get_Connect) X(       \
                            TableDef,                                                                       \
                            get_SourceTableName) X(TableDef,                                                \
                                                   get_RecordCount) X(TableDef, get_Fields)                 \
                            X(TableDef, get_Indexes) X(                                                     \
                                TableDef,                                                                   \
                                OpenRecordset) X(QueryDefs,                                                 \
                                                 QueryInterface) X(QueryDefs, get_Count)                    \
                                X(QueryDefs, get_Item) X(QueryDef, QueryInterface) X(QueryDef, get_Name) X( \
                                    QueryDef,                                                               \
                                    get_SQL) X(QueryDef, get_Type) X(QueryDef,                                                    \
                                               get_Fields) X(QueryDef,                                      \
                                                             OpenRecordset) X(QueryDef, Close) X(QueryDef, get_Parameters)              \
    X(Parameters, QueryInterface) X(Parameters, get_Count) X(Parameters, get_Item)              \
    X(Parameter, QueryInterface) X(Parameter, get_Name) X(Parameter, get_Type)              \
    X(Parameter, get_Value) X(Parameter, put_Value)              \
                                    X(Fields, QueryInterface) X(Fields, get_Count) X(                       \
                                        Fields,                                                             \
                                        get_Item) X(Field, QueryInterface)                                  \
                                        X(Field, get_Name) X(Field, get_Type) X(Field, get_Size) X(         \
                                            Field, get_Attributes) X(Field,                                 \
                                                                     get_Precision) X(Field, get_Scale)     \
                                            X(                                                              \
                                                Field,                                                      \
                                                get_Value) X(Field,                                         \
                                                             FieldSize) X(Indexes, QueryInterface)          \
                                                X(Indexes, get_Count) X(Indexes, get_Item) X(               \
                                                    Index, QueryInterface) X(Index, get_Name)               \
                                                    X(Index, get_Unique) X(Index, get_Primary) X(           \
                                                        Index,                                              \
                                                        get_Foreign) X(Index, get_IgnoreNulls)              \
                                                        X(Index, get_Required) X(Index,                     \
                                                                                 get_Fields)                \
                                                            X(IndexFields, QueryInterface) X(               \
                                                                IndexFields,                                \
                                                                get_Count) X(IndexFields,                   \
                                                                             get_Item) X(Recordset,         \
                                                                                         QueryInterface)    \
                                                                X(Recordset, get_BOF) X(                    \
                                                                    Recordset,                              \
                                                                    get_EOF) X(Recordset,                   \
                                                                               get_Bookmark)                \
                                                                    X(Recordset, put_Bookmark) X(           \
                                                                        Recordset,                          \
                                                                        get_RecordCount)                    \
                                                                        X(Recordset, get_Fields) X(         \
                                                                            Recordset,                      \
                                                                            get_Index) X(Recordset,         \
                                                                                         put_Index)         \
                                                                            X(Recordset, get_NoMatch) X(    \
                                                                                Recordset,                  \
                                                                                MoveFirst) X(Recordset,     \
                                                                                             MoveLast)      \
                                                                                X(Recordset, MoveNext) X(   \
                                                                                    Recordset,              \
                                                                                    MovePrevious)           \
                                                                                    X(Recordset,            \
                                                                                      Move)                 \
                                                                                        X(Recordset,        \
                                                                                          Seek)             \
                                                                                            X(Recordset,    \
                                                                                              Close)     \
        X(TextConversion, get_LostCharacters) X(TextConversion, get_LostCount) \
            X(TextConversion, TakeOriginal) X(TextConversion, TakeOriginalInto) X(RowWriter, SetPlan) X(RowWriter, WriteRow)  \
                X(Database, get_Relations) X(TableDef, get_Properties) X(Field, get_Required) \
                    X(Field, get_AllowZeroLength) X(Field, get_DefaultValue)                  \
                        X(Field, get_ValidationRule) X(Field, get_ValidationText)             \
                            X(Field, get_Properties) X(Properties, QueryInterface)            \
                                X(Properties, get_Count) X(Properties, get_Item)              \
                                    X(Property, QueryInterface) X(Property, get_Name)         \
                                        X(Property, get_Value) X(Property, get_Type)          \
                                            X(Relations, QueryInterface) X(Relations, get_Count) \
                                                X(Relations, get_Item) X(Relation, QueryInterface) \
                                                    X(Relation, get_Name) X(Relation, get_Table) \
                                                        X(Relation, get_ForeignTable)          \
                                                            X(Relation, get_Attributes)        \
                                                                X(Relation, get_Fields)        \
                                                                    X(RelationFields, QueryInterface) \
                                                                        X(RelationFields, get_Count) \
                                                                            X(RelationFields, get_Item) \
                                                                                X(RelationField, QueryInterface) \
                                                                                    X(RelationField, get_Name) \
                                                                                        X(RelationField, get_ForeignName) \
                                                                                            X(RowWriter, CopyBookmark)

namespace qvx::dao {

enum class Call : uint16_t {
#define QVX_ENGINE_CALL_ENUM(interface, method) interface##_##method,
    QVX_ENGINE_CALLS(QVX_ENGINE_CALL_ENUM)
#undef QVX_ENGINE_CALL_ENUM
};

inline constexpr const char* kCallNames[] = {
#define QVX_ENGINE_CALL_NAME(interface, method) #interface "." #method,
    QVX_ENGINE_CALLS(QVX_ENGINE_CALL_NAME)
#undef QVX_ENGINE_CALL_NAME
};
inline constexpr size_t kCallCount = sizeof(kCallNames) / sizeof(kCallNames[0]);

inline const char* CallName(Call call) {
    return kCallNames[static_cast<size_t>(call)];
}
// The interface part of a call's name ("Recordset" of "Recordset.MoveNext").
const char* CallInterface(Call call);

}  // namespace qvx::dao
