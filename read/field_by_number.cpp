/*
 * Fetches the recordset's Fields collection, then one item of it, converting each to its interface
 * for a ComPtr to adopt; any failed step gives null.
 */
#include "read/field_by_number.h"

#include "engine/engine_session.h"
#include "engine/variant_holder.h"

ComPtr<Field> FieldByNumber(Recordset* recordset, uint16_t fieldNumber) noexcept {
    Fields* rawFields = nullptr;
    if (recordset == nullptr || FAILED(recordset->get_Fields(&rawFields))) {
        return nullptr;
    }
    ComPtr<Fields> fields = ComPtr<Fields>::Adopt(ConvertInterface<Fields>(rawFields, IID_Fields));
    if (!fields) {
        return nullptr;
    }
    VariantHolder index;
    // A numeric index makes Item look up by position, not by name.
    index.SetShort(fieldNumber);
    Field* rawField = nullptr;
    if (FAILED(fields->get_Item(index.Value(), &rawField))) {
        return nullptr;
    }
    return ComPtr<Field>::Adopt(ConvertInterface<Field>(rawField, IID_Field));
}
