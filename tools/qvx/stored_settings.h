// What the engine beside the driver keeps for tables and fields beyond the driver's
// descriptions: each field's attributes, Required, DefaultValue and Description, the stored
// properties of a table and its fields, and the database's relationships. Every text is UTF-8
// with each character the file holds (taken back from the engine where the ANSI copy lost it).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine_database.h"
#include "original_text.h"
#include "record_writer.h"

namespace qvx::host {

struct FieldSettings {
    std::string name;
    long attributes = 0;
    bool required = false;
    std::string defaultValue;  // the stored expression; empty: none
    std::string description;   // empty: none
};

struct StoredProperty {
    std::string name;
    Cell value;
};

struct RelationFacts {
    std::string name;
    std::string table;         // the referenced table
    std::string foreignTable;  // the one whose fields refer to it
    long attributes = 0;       // DaoRelationAttribute bits
    std::vector<std::pair<std::string, std::string>> fields;  // table's, foreign table's
};

// Each field of `tableDef`, in the Fields collection's order; S_OK or the failed call's HRESULT.
HRESULT ReadFieldSettings(TableDef* tableDef, OriginalText* originals,
                          std::vector<FieldSettings>* out);

// The same for table `table` (UTF-8, as FindTableDef finds it); nothing when the engine cannot
// tell.
std::optional<std::vector<FieldSettings>> FieldSettingsOf(const EngineDatabase& database,
                                                          OriginalText* originals,
                                                          const std::string& table);

// The stored properties of a table (its TableDef's) or a field, in the stored order.
HRESULT ReadStoredProperties(Properties* properties, OriginalText* originals,
                             std::vector<StoredProperty>* out);

// Every relationship of the database, in the engine's (name) order.
HRESULT ReadRelations(const EngineDatabase& database, OriginalText* originals,
                      std::vector<RelationFacts>* out);

// The engine's value as qvx shows it: numbers, Booleans, text (taken back in full), GUIDs in
// braces for `engineType` dbGUID, other bytes as bytes. False for a kind it does not show.
bool CellFromVariant(const VARIANT& value, uint16_t engineType, OriginalText* originals,
                     Cell* cell);

}  // namespace qvx::host
