// The engine's object model as its clients call it: a DAO 3.0-style set of early-bound COM
// interfaces, our own declarations written from what the driver calls.
//
// Conventions of every interface here:
// - methods are stdcall and return an HRESULT; a failed call returns 0x800A0000 + the engine's
//   error number (kDaoError(n)) and leaves that call's errors in DBEngine's Errors collection;
// - text is 8-bit text in the process ANSI code page inside BSTRs made by byte length
//   (SysAllocStringByteLen); a BSTR the engine returns belongs to the caller (SysFreeString);
//   a null BSTR argument is the empty text;
// - an interface pointer returned through an out-parameter carries one reference for the
//   caller; collection and item getters may return an object that the caller converts to the
//   interface it needs with QueryInterface;
// - collections count with a 16-bit Count and take a VARIANT index: VT_I2 or VT_I4 for a
//   position from 0, VT_BSTR for a name where the collection has names;
// - optional VARIANT arguments left out are VT_ERROR holding DISP_E_PARAMNOTFOUND.
#pragma once

#include "qvxwin/com.h"
#include "qvxwin/oleauto.h"
#include "qvx/dao_types.h"
#include "qvx/jet_errors.h"

// ---- Identifiers --------------------------------------------------------------------------

inline constexpr CLSID CLSID_DBEngine = QvxGuid("{00025E15-0000-0000-C000-000000000046}");
inline constexpr IID IID_DBEngine = QvxGuid("{00025E16-0000-0000-C000-000000000046}");
inline constexpr IID IID_Error = QvxGuid("{00025E1D-0000-0000-C000-000000000046}");
inline constexpr IID IID_Errors = QvxGuid("{00025E1F-0000-0000-C000-000000000046}");
inline constexpr IID IID_Recordset = QvxGuid("{00025E2D-0000-0000-C000-000000000046}");
inline constexpr IID IID_Workspace = QvxGuid("{00025E3A-0000-0000-C000-000000000046}");
inline constexpr IID IID_Workspaces = QvxGuid("{00025E3C-0000-0000-C000-000000000046}");
inline constexpr IID IID_TableDef = QvxGuid("{00025E44-0000-0000-C000-000000000046}");
inline constexpr IID IID_TableDefs = QvxGuid("{00025E46-0000-0000-C000-000000000046}");
inline constexpr IID IID_Field = QvxGuid("{00025E4D-0000-0000-C000-000000000046}");
inline constexpr IID IID_Fields = QvxGuid("{00025E4F-0000-0000-C000-000000000046}");
inline constexpr IID IID_Database = QvxGuid("{00025E71-0000-0000-C000-000000000046}");
inline constexpr IID IID_QueryDef = QvxGuid("{00025E7B-0000-0000-C000-000000000046}");
inline constexpr IID IID_QueryDefs = QvxGuid("{00025E7D-0000-0000-C000-000000000046}");
// Index, Indexes and IndexFields have identifiers of our own.
inline constexpr IID IID_Index = QvxGuid("{5C1E7A01-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_Indexes = QvxGuid("{5C1E7A02-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_IndexFields = QvxGuid("{5C1E7A03-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_TextConversion = QvxGuid("{5C1E7A04-2B4D-4F60-9A3C-8E0D1B6F4A21}");
// So do the stored properties and the relationships.
inline constexpr IID IID_Property = QvxGuid("{5C1E7A05-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_Properties = QvxGuid("{5C1E7A06-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_Relation = QvxGuid("{5C1E7A07-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_Relations = QvxGuid("{5C1E7A08-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_RelationField = QvxGuid("{5C1E7A09-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_RelationFields = QvxGuid("{5C1E7A0A-2B4D-4F60-9A3C-8E0D1B6F4A21}");
// QueryDef's Parameters and Parameter: identifiers of our own.
inline constexpr IID IID_Parameter = QvxGuid("{5C1E7A0B-2B4D-4F60-9A3C-8E0D1B6F4A21}");
inline constexpr IID IID_Parameters = QvxGuid("{5C1E7A0C-2B4D-4F60-9A3C-8E0D1B6F4A21}");

// The HRESULT of engine error number n.
constexpr HRESULT kDaoError(int n) { return QVX_HR(0x800A0000u + static_cast<uint32_t>(n)); }

// ---- Constants ----------------------------------------------------------------------------

// OpenRecordset types and options.
enum DaoRecordsetType : short {
    dbOpenTable = 1,
    dbOpenDynaset = 2,
    dbOpenSnapshot = 4,
    dbOpenForwardOnly = 8,
};
enum DaoRecordsetOption : short {
    dbReadOnly = 4,
};

// Field attributes (Field::get_Attributes); dbDescending on the fields of an index.
enum DaoFieldAttribute : long {
    dbDescending = 0x1,
    dbFixedField = 0x1,
    dbVariableField = 0x2,
    dbAutoIncrField = 0x10,
    dbUpdatableField = 0x20,
    dbSystemField = 0x2000,
};

// Relation attributes (Relation::get_Attributes), as the database stores them.
enum DaoRelationAttribute : long {
    dbRelationUnique = 0x1,
    dbRelationDontEnforce = 0x2,
    dbRelationInherited = 0x4,
    dbRelationUpdateCascade = 0x100,
    dbRelationDeleteCascade = 0x1000,
    dbRelationLeft = 0x1000000,
    dbRelationRight = 0x2000000,
};

// TableDef attributes.
enum DaoTableDefAttribute : long {
    dbHiddenObject = 0x1,
    dbSystemObject = static_cast<long>(0x80000002u),
    dbAttachedODBC = 0x20000000,
    dbAttachedTable = 0x40000000,
};

// ---- Interfaces ---------------------------------------------------------------------------

struct Error;
struct Errors;
struct Workspace;
struct Workspaces;
struct Database;
struct TableDef;
struct TableDefs;
struct QueryDef;
struct QueryDefs;
struct Parameter;
struct Parameters;
struct Field;
struct Fields;
struct Index;
struct Indexes;
struct IndexFields;
struct Recordset;
struct Property;
struct Properties;
struct Relation;
struct Relations;
struct RelationField;
struct RelationFields;

// One error of the engine's last failed call.
struct Error : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Number(long* number) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* description) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(BSTR* source) = 0;

protected:
    ~Error() = default;
};

// The errors of the engine's last failed call, most specific first.
struct Errors : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Error** item) = 0;

protected:
    ~Errors() = default;
};

// The engine. Fetching Workspaces logs on with DefaultUser and DefaultPassword.
struct DBEngine : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Version(BSTR* version) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultUser(BSTR* user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultUser(BSTR user) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultPassword(BSTR password) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Workspaces(Workspaces** workspaces) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Errors(Errors** errors) = 0;

protected:
    ~DBEngine() = default;
};

// Ours: whether text lost characters on its way out in the ANSI code page. A client sees only
// the "?" that stands for such a character, which it cannot tell from a real one; the engine
// knows. The DBEngine object answers QueryInterface for it.
struct TextConversion : IUnknown {
    // VARIANT_TRUE once any text the engine handed out (a name, a value, a message) held a
    // character the process ANSI code page cannot hold.
    virtual HRESULT STDMETHODCALLTYPE get_LostCharacters(VARIANT_BOOL* lost) = 0;
    // How many texts have lost characters since the process began: a client that reads it
    // before and after a call knows whether that call's texts did.
    virtual HRESULT STDMETHODCALLTYPE get_LostCount(long* count) = 0;
    // The original of a text handed out after the `since`-th loss, found by its ANSI copy (a
    // BSTR by byte length; a copy cut at its end matches too, and gives the original cut
    // there): a BSTR of UTF-16 characters, which the caller frees, and S_OK; S_FALSE and a
    // null BSTR when the engine keeps no such text. Each original is given once; the engine
    // keeps only the latest few hundred.
    virtual HRESULT STDMETHODCALLTYPE TakeOriginal(long since, BSTR ansi, BSTR* original) = 0;
    // The same for a client that takes back a text of every record, without a BSTR either way:
    // the ANSI copy is `ansiLength` bytes at `ansi`, and the original's UTF-16 units are copied
    // to `original`, which holds `capacity` of them. S_OK with *units the original's length:
    // copied and taken when *units <= capacity, else neither (call again with that room);
    // S_FALSE with *units 0 when the engine keeps no such text.
    virtual HRESULT STDMETHODCALLTYPE TakeOriginalInto(long since, const char* ansi,
                                                       long ansiLength, OLECHAR* original,
                                                       long capacity, long* units) = 0;

protected:
    ~TextConversion() = default;
};

struct Workspaces : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Workspace** item) = 0;

protected:
    ~Workspaces() = default;
};

struct Workspace : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_UserName(BSTR* user) = 0;
    // Opens a database: `name` is a file path (Access), a directory (ISAM) or empty (ODBC);
    // `connect` chooses the backend ("" or "MS Access", ISAM names, "ODBC;...").
    virtual HRESULT STDMETHODCALLTYPE OpenDatabase(BSTR name, VARIANT exclusive, VARIANT readOnly,
                                                   VARIANT connect, Database** database) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;

protected:
    ~Workspace() = default;
};

struct Database : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    // The connect string the database was opened with, without its PWD item.
    virtual HRESULT STDMETHODCALLTYPE get_Connect(BSTR* connect) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TableDefs(TableDefs** tableDefs) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_QueryDefs(QueryDefs** queryDefs) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The relationships between its tables, in name order (none where the backend keeps none).
    virtual HRESULT STDMETHODCALLTYPE get_Relations(Relations** relations) = 0;

protected:
    ~Database() = default;
};

struct TableDefs : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, TableDef** item) = 0;

protected:
    ~TableDefs() = default;
};

struct TableDef : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) = 0;
    // A linked table's connect string and its name in the linked database; empty otherwise.
    virtual HRESULT STDMETHODCALLTYPE get_Connect(BSTR* connect) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SourceTableName(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RecordCount(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Indexes(Indexes** indexes) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenRecordset(VARIANT type, VARIANT options,
                                                    Recordset** recordset) = 0;
    // The table's stored properties (Description, ...).
    virtual HRESULT STDMETHODCALLTYPE get_Properties(Properties** properties) = 0;

protected:
    ~TableDef() = default;
};

struct QueryDefs : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, QueryDef** item) = 0;

protected:
    ~QueryDefs() = default;
};

struct QueryDef : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SQL(BSTR* sql) = 0;
    // dbQSelect, dbQCrosstab, dbQDelete, ... dbQSetOperation (dao_types.h).
    virtual HRESULT STDMETHODCALLTYPE get_Type(short* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenRecordset(VARIANT type, VARIANT options,
                                                    Recordset** recordset) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The query's parameters: the declared ones, then the names no table of the query has.
    virtual HRESULT STDMETHODCALLTYPE get_Parameters(Parameters** parameters) = 0;

protected:
    ~QueryDef() = default;
};

struct Parameters : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Parameter** item) = 0;

protected:
    ~Parameters() = default;
};

// One parameter of a QueryDef. Its Value is what the QueryDef's next OpenRecordset binds for
// it, converted to its Type when it is set (3421 when it cannot be); VT_EMPTY until set.
struct Parameter : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    // The declared DAO type (dbText for a name the query does not declare).
    virtual HRESULT STDMETHODCALLTYPE get_Type(short* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Value(VARIANT value) = 0;

protected:
    ~Parameter() = default;
};

struct Fields : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Field** item) = 0;

protected:
    ~Fields() = default;
};

struct Field : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Type(short* type) = 0;
    // DAO's Size: bytes for fixed types, declared characters for Text, 0 for Memo and
    // LongBinary.
    virtual HRESULT STDMETHODCALLTYPE get_Size(long* size) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) = 0;
    // Decimal columns; 0 for the other types.
    virtual HRESULT STDMETHODCALLTYPE get_Precision(short* precision) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Scale(short* scale) = 0;
    // The current record's value (VT_NULL for a null); on a table's or query's Fields
    // collection (no current record) VT_EMPTY.
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    // The current record's value length in bytes (Memo and LongBinary).
    virtual HRESULT STDMETHODCALLTYPE FieldSize(long* size) = 0;
    // Whether a value must be given; whether a text may be "" (the database's settings).
    virtual HRESULT STDMETHODCALLTYPE get_Required(VARIANT_BOOL* required) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowZeroLength(VARIANT_BOOL* allow) = 0;
    // The stored expression texts, as the database keeps them; empty when there is none.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultValue(BSTR* expression) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValidationRule(BSTR* rule) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ValidationText(BSTR* text) = 0;
    // Every property the database stores for the field (Description, Format, ...).
    virtual HRESULT STDMETHODCALLTYPE get_Properties(Properties** properties) = 0;

protected:
    ~Field() = default;
};

// The properties a database stores for a table or a field, in the order it stores them; items
// by position or by name (without regard to case).
struct Properties : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Property** item) = 0;

protected:
    ~Properties() = default;
};

struct Property : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    // As a field's value of its type would be (the table of dao/README.md).
    virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) = 0;
    // The DAO type of the value (dbBoolean, dbText, dbLongBinary, ...).
    virtual HRESULT STDMETHODCALLTYPE get_Type(short* type) = 0;

protected:
    ~Property() = default;
};

struct Relations : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Relation** item) = 0;

protected:
    ~Relations() = default;
};

// A relationship: the fields of ForeignTable refer to those of Table.
struct Relation : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Table(BSTR* table) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ForeignTable(BSTR* table) = 0;
    // DaoRelationAttribute bits.
    virtual HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fields(RelationFields** fields) = 0;

protected:
    ~Relation() = default;
};

// A relation's field pairs, in key order; items by position or by the table's field name.
struct RelationFields : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, RelationField** item) = 0;

protected:
    ~RelationFields() = default;
};

struct RelationField : IDispatch {
    // The field of the relation's Table, and the one of its ForeignTable that refers to it.
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ForeignName(BSTR* name) = 0;

protected:
    ~RelationField() = default;
};

struct Indexes : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, Index** item) = 0;

protected:
    ~Indexes() = default;
};

struct Index : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Unique(VARIANT_BOOL* unique) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Primary(VARIANT_BOOL* primary) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Foreign(VARIANT_BOOL* foreign) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IgnoreNulls(VARIANT_BOOL* ignoreNulls) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Required(VARIANT_BOOL* required) = 0;
    // The key fields: a VARIANT of type VT_DISPATCH holding the IndexFields collection.
    virtual HRESULT STDMETHODCALLTYPE get_Fields(VARIANT* fields) = 0;

protected:
    ~Index() = default;
};

// An index's key fields in key order; each item is a VT_DISPATCH VARIANT holding a Field whose
// Attributes carry dbDescending.
struct IndexFields : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_Count(short* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, VARIANT* item) = 0;

protected:
    ~IndexFields() = default;
};

struct Recordset : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_BOF(VARIANT_BOOL* bof) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EOF(VARIANT_BOOL* eof) = 0;
    // A VT_UI1 array valid for this recordset only; the caller owns it.
    virtual HRESULT STDMETHODCALLTYPE get_Bookmark(SAFEARRAY** bookmark) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Bookmark(SAFEARRAY** bookmark) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RecordCount(long* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Fields(Fields** fields) = 0;
    // Table-type recordsets only; other kinds answer error 3251.
    virtual HRESULT STDMETHODCALLTYPE get_Index(BSTR* index) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Index(BSTR index) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NoMatch(VARIANT_BOOL* noMatch) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFirst() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveLast() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext() = 0;
    virtual HRESULT STDMETHODCALLTYPE MovePrevious() = 0;
    // Moves `rows` records from the record `startBookmark` names (left out: the current one).
    virtual HRESULT STDMETHODCALLTYPE Move(long rows, VARIANT startBookmark) = 0;
    // Finds the first record of the current index whose key compares to the given values by
    // `comparison` ("=", ">=", ">", "<=", "<"); keys left out are VT_ERROR.
    virtual HRESULT STDMETHODCALLTYPE Seek(BSTR comparison, VARIANT key1, VARIANT key2,
                                           VARIANT key3, VARIANT key4, VARIANT key5,
                                           VARIANT key6, VARIANT key7, VARIANT key8,
                                           VARIANT key9, VARIANT key10, VARIANT key11,
                                           VARIANT key12, VARIANT key13) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;

protected:
    ~Recordset() = default;
};
