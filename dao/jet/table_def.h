// Reading a table definition (TDEF pages, possibly chained) into a schema and
// the layout facts a row walk needs. Every count, length and offset taken from
// the definition is checked against the bytes that hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "jet/format/bytes.h"
#include "jet/format/format.h"
#include "jet/page_file.h"
#include "jet/schema.h"
#include "base/status.h"

namespace qvx::jet {

// Where a column's bytes lie in a row; parallel to TableSchema::columns.
struct ColumnLayout {
    format::ColumnType type = format::ColumnType::kLong;
    uint16_t number = 0;       // bit in the null mask
    uint16_t varIndex = 0;     // entry in the var offset table (variable columns)
    uint16_t fixedOffset = 0;  // from the end of the column count (fixed columns)
    uint16_t length = 0;       // stored length of a fixed column
    bool fixed = false;
    bool calculated = false;
    uint16_t codePage = 0;  // Jet 3 text, 0 = the database's
};

struct TableDef {
    uint32_t page = 0;  // first definition page
    TableSchema schema;
    std::vector<ColumnLayout> layout;
    uint16_t maxColumns = 0;
    uint16_t varColumns = 0;
    uint32_t usageMap = 0;  // data pointer to the map of owned pages
};

// Reads the definition that starts at `page`. `databaseCodePage` converts Jet 3
// names. Chains are followed for at most the file's page count and a page seen
// twice is damage.
Status ReadTableDef(PageFile& file, uint32_t page, uint16_t databaseCodePage,
                    std::shared_ptr<const TableDef>* out);

// The same over the bytes of an already assembled definition (tests, fuzzing).
Status ParseTableDef(const format::Layout& layout, format::Bytes def, uint16_t databaseCodePage,
                     TableDef* out);

// DAO type code and Size for a column as the definition gives it. A type this reader does not
// know is offered as its stored bytes: Binary of the stored length, or Long Binary for a
// variable column that declares no length.
void DaoTypeAndSize(const format::Layout& layout, uint8_t jetType, uint16_t storedLength,
                    bool fixed, int16_t* daoType, int32_t* daoSize);

// Gives calculated column `index` the type of its results, the column's ResultType property (a
// column type code). Access stores some results in another type than the definition names (a
// Currency result under Double, a Boolean under Integer, a Memo under a Text of no length), and
// the stored bytes are those of the result type. A code that is no result type leaves the
// column as its definition says.
void ApplyResultType(const format::Layout& layout, size_t index, uint8_t resultType,
                     TableDef* def);

}  // namespace qvx::jet
