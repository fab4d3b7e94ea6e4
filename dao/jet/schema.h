// A table's schema as read from its table definition: columns in their DAO
// order, index definitions and the row count the definition records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvx/dao_types.h"

namespace qvx::jet {

struct ColumnInfo {
    std::u16string name;
    uint8_t jetType = 0;  // type of the values (format::ColumnType): the definition's, or
                          // for a calculated column the type its ResultType property names
    uint8_t definitionType = 0;  // type code the table definition stores
    int16_t daoType = 0;         // DaoFieldType; 0 for a complex column of an unknown kind
    int32_t daoSize = 0;        // Field.Size as DAO reports it
    uint16_t number = 0;        // column number in the row (counts deleted columns)
    uint16_t storedLength = 0;  // length in the definition (bytes)
    uint8_t precision = 0;      // Decimal only
    uint8_t scale = 0;          // Decimal only
    uint16_t sortOrder = 0;     // text columns: collating order (LCID)
    uint8_t sortOrderVersion = 0;  // Jet 4 on: 0 the General order of Jet 4, 1 that of ACE 14 on
    uint16_t codePage = 0;      // Jet 3 text columns, 0 when the database's applies
    bool fixed = false;         // stored in the fixed area of the row
    bool autoNumber = false;    // auto-increment Long or auto GUID
    bool required = false;      // the column's Required property
    bool calculated = false;    // value is the stored result of an expression
    bool hyperlink = false;
    bool compressedUnicode = false;
    bool complex = false;   // multi-valued or attachment column
    int32_t complexId = 0;  // key into MSysComplexColumns (complex columns)
};

struct IndexColumnInfo {
    size_t column = 0;  // index into TableSchema::columns
    bool ascending = true;
};

struct IndexInfo {
    std::u16string name;
    std::vector<IndexColumnInfo> columns;
    bool unique = false;
    bool primary = false;
    bool foreign = false;
    bool ignoreNulls = false;
    bool required = false;
    int32_t realIndex = 0;          // the physical index this logical index uses
    uint32_t relatedTablePage = 0;  // foreign: the other table's definition page
    int32_t relatedIndex = -1;      // foreign: the other table's logical index, -1 none
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    uint32_t rootPage = 0;  // first index page, for readers of index pages
};

struct TableSchema {
    std::vector<ColumnInfo> columns;  // DAO order
    std::vector<IndexInfo> indexes;   // logical indexes, in definition order
    uint32_t recordCount = 0;         // as the table definition records it
    uint32_t nextAutoNumber = 0;
    bool systemTable = false;  // table type byte says system
};

}  // namespace qvx::jet
