#include "stored_settings.h"

#include <cmath>

#include "engine_values.h"
#include "host_dates.h"
#include "qvx/dao_types.h"
#include "record_layout.h"
#include "tools/value_text.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

std::string Utf8(const Bstr& ansi, OriginalText* originals) {
    std::string utf8 = Utf8FromAnsi(ansi.bytes());
    originals->Restore(&utf8, ansi.bytes());
    return utf8;
}

}  // namespace

bool CellFromVariant(const VARIANT& value, uint16_t engineType, OriginalText* originals,
                     Cell* cell) {
    switch (value.vt) {
        case VT_EMPTY:
        case VT_NULL:
            cell->SetNull();
            return true;
        case VT_BOOL:
            cell->SetBoolean(value.boolVal != VARIANT_FALSE);
            return true;
        case VT_UI1:
            cell->SetNumber(std::to_string(value.bVal));
            return true;
        case VT_I2:
            cell->SetNumber(std::to_string(value.iVal));
            return true;
        case VT_I4:
            cell->SetNumber(std::to_string(value.lVal));
            return true;
        case VT_I8:
            cell->SetNumber(std::to_string(value.llVal));
            return true;
        case VT_R8:
            cell->SetNumber(ShortestText(value.dblVal));
            return std::isfinite(value.dblVal);
        case VT_DATE: {
            const double date = value.date;
            const auto days =
                static_cast<int32_t>(date < 0 ? -std::floor(-date) : std::floor(date));
            cell->SetText(IsoDateTime(kDayNumberOfDateZero + days, date));
            return true;
        }
        case VT_DECIMAL: {
            std::string digits;
            qvx::tools::AppendDecimalText(&digits, value.decVal);
            cell->SetNumber(digits);
            return true;
        }
        case VT_BSTR: {
            const std::string_view ansi(reinterpret_cast<const char*>(value.bstrVal),
                                        SysStringByteLen(value.bstrVal));
            if (engineType == dbDateTimeExtended) {
                cell->SetText(qvx::tools::IsoFromExtendedDateTime(ansi));
                return true;
            }
            cell->SetText(Utf8FromAnsi(ansi));
            originals->Restore(&cell->text);
            return true;
        }
        case VT_ARRAY | VT_UI1: {
            std::string bytes;
            if (!qvx::tools::ArrayBytes(value.parray, &bytes)) {
                return false;
            }
            if (engineType == dbGUID) {
                cell->SetText(qvx::tools::GuidText(bytes));
            } else {
                cell->SetBytes(bytes, true);
            }
            return true;
        }
        default:
            return false;
    }
}

HRESULT ReadFieldSettings(TableDef* tableDef, OriginalText* originals,
                          std::vector<FieldSettings>* out) {
    out->clear();
    ComPtr<Fields> fields;
    short count = 0;
    HRESULT hr = tableDef->get_Fields(fields.Put());
    if (SUCCEEDED(hr)) hr = fields->get_Count(&count);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<Field> field;
        Bstr name;
        Bstr defaultValue;
        VARIANT_BOOL required = VARIANT_FALSE;
        ComPtr<Properties> properties;
        ComPtr<Property> description;
        OwnedVariant descriptionValue;
        FieldSettings settings;
        originals->Mark();
        hr = fields->get_Item(PositionArgument(i), field.Put());
        if (SUCCEEDED(hr)) hr = field->get_Name(name.Put());
        if (SUCCEEDED(hr)) hr = field->get_Attributes(&settings.attributes);
        if (SUCCEEDED(hr)) hr = field->get_Required(&required);
        if (SUCCEEDED(hr)) hr = field->get_DefaultValue(defaultValue.Put());
        if (SUCCEEDED(hr)) hr = field->get_Properties(properties.Put());
        if (FAILED(hr)) {
            break;
        }
        settings.name = Utf8(name, originals);
        settings.required = required != VARIANT_FALSE;
        settings.defaultValue = Utf8(defaultValue, originals);
        // A field without a description has no such property: that is no failure.
        const Bstr descriptionName("Description");
        if (SUCCEEDED(properties->get_Item(TextArgument(descriptionName), description.Put())) &&
            SUCCEEDED(description->get_Value(descriptionValue.Put())) &&
            descriptionValue.get().vt == VT_BSTR) {
            Cell cell;
            CellFromVariant(descriptionValue.get(), dbText, originals, &cell);
            settings.description = cell.text;
        }
        out->push_back(std::move(settings));
    }
    return hr;
}

std::optional<std::vector<FieldSettings>> FieldSettingsOf(const EngineDatabase& database,
                                                          OriginalText* originals,
                                                          const std::string& table) {
    if (database.get() == nullptr) {
        return std::nullopt;
    }
    HRESULT hr = S_OK;
    const std::optional<TableEntry> entry = FindTableDef(database, originals, table, &hr);
    std::vector<FieldSettings> settings;
    if (!entry || FAILED(ReadFieldSettings(entry->tableDef.Get(), originals, &settings))) {
        return std::nullopt;
    }
    return settings;
}

HRESULT ReadStoredProperties(Properties* properties, OriginalText* originals,
                             std::vector<StoredProperty>* out) {
    out->clear();
    short count = 0;
    HRESULT hr = properties->get_Count(&count);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<Property> property;
        Bstr name;
        OwnedVariant value;
        short type = 0;
        originals->Mark();
        hr = properties->get_Item(PositionArgument(i), property.Put());
        if (SUCCEEDED(hr)) hr = property->get_Name(name.Put());
        if (SUCCEEDED(hr)) hr = property->get_Type(&type);
        if (SUCCEEDED(hr)) hr = property->get_Value(value.Put());
        if (FAILED(hr)) {
            break;
        }
        StoredProperty stored;
        stored.name = Utf8(name, originals);
        if (!CellFromVariant(value.get(), static_cast<uint16_t>(type), originals, &stored.value)) {
            stored.value.SetNull();
        }
        out->push_back(std::move(stored));
    }
    return hr;
}

HRESULT ReadRelations(const EngineDatabase& database, OriginalText* originals,
                      std::vector<RelationFacts>* out) {
    out->clear();
    ComPtr<Relations> relations;
    short count = 0;
    HRESULT hr = database.get()->get_Relations(relations.Put());
    if (SUCCEEDED(hr)) hr = relations->get_Count(&count);
    for (short i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<Relation> relation;
        ComPtr<RelationFields> fields;
        Bstr name, table, foreignTable;
        short fieldCount = 0;
        RelationFacts facts;
        originals->Mark();
        hr = relations->get_Item(PositionArgument(i), relation.Put());
        if (SUCCEEDED(hr)) hr = relation->get_Name(name.Put());
        if (SUCCEEDED(hr)) hr = relation->get_Table(table.Put());
        if (SUCCEEDED(hr)) hr = relation->get_ForeignTable(foreignTable.Put());
        if (SUCCEEDED(hr)) hr = relation->get_Attributes(&facts.attributes);
        if (SUCCEEDED(hr)) hr = relation->get_Fields(fields.Put());
        if (SUCCEEDED(hr)) hr = fields->get_Count(&fieldCount);
        if (SUCCEEDED(hr)) {
            facts.name = Utf8(name, originals);
            facts.table = Utf8(table, originals);
            facts.foreignTable = Utf8(foreignTable, originals);
        }
        for (short f = 0; SUCCEEDED(hr) && f < fieldCount; ++f) {
            ComPtr<RelationField> field;
            Bstr fieldName, foreignName;
            hr = fields->get_Item(PositionArgument(f), field.Put());
            if (SUCCEEDED(hr)) hr = field->get_Name(fieldName.Put());
            if (SUCCEEDED(hr)) hr = field->get_ForeignName(foreignName.Put());
            if (SUCCEEDED(hr)) {
                facts.fields.emplace_back(Utf8(fieldName, originals), Utf8(foreignName, originals));
            }
        }
        if (SUCCEEDED(hr)) {
            out->push_back(std::move(facts));
        }
    }
    return hr;
}

}  // namespace qvx::host
