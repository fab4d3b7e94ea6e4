/*
 * Fetches objects from the engine's collections by two routes. Where get_Item yields an interface
 * pointer, ItemAt converts it directly; where the engine answers in a VARIANT, ObjectIn checks
 * what the holder contains and converts it under a reference separate from the holder's.
 */
#include "describe/engine_items.h"

#include "engine/engine_session.h"
#include "engine/variant_holder.h"

namespace {

// The object inside a VARIANT the engine filled, as `iid`. The holder keeps its own reference
// and releases it when it is cleared.
template <typename T>
ComPtr<T> ObjectIn(HRESULT hr, const VariantHolder& holder, REFIID iid) noexcept {
    const VARIANT& value = holder.Get();
    // The type is tested before the pointer because punkVal has meaning only for these two types.
    // A VT_DISPATCH value can be read through it, since IDispatch derives from IUnknown.
    if (FAILED(hr) || (value.vt != VT_DISPATCH && value.vt != VT_UNKNOWN) ||
        value.punkVal == nullptr) {
        return {};
    }
    // This extra reference goes to the conversion, so the result outlives the caller's local
    // holder.
    auto object = ComPtr<IUnknown>::Share(value.punkVal);
    return ComPtr<T>::Adopt(ConvertInterface<T>(object.Detach(), iid));
}

template <typename T, typename Collection, typename Item>
ComPtr<T> ItemAt(Collection* collection, uint16_t position, REFIID iid) noexcept {
    VariantHolder index;
    index.SetShort(position);
    Item* fetched = nullptr;
    const HRESULT hr = collection->get_Item(index.Value(), &fetched);
    return ComPtr<T>::Adopt(ConvertFetched<T>(hr, fetched, iid));
}

}  // namespace

ComPtr<Field> FieldAt(Fields* fields, uint16_t position) noexcept {
    return ItemAt<Field, Fields, Field>(fields, position, IID_Field);
}

ComPtr<Index> IndexAt(Indexes* indexes, uint16_t position) noexcept {
    return ItemAt<Index, Indexes, Index>(indexes, position, IID_Index);
}

ComPtr<IndexFields> KeyFieldsOf(Index* index) noexcept {
    VariantHolder fields;
    const HRESULT hr = index->get_Fields(fields.Receive());
    return ObjectIn<IndexFields>(hr, fields, IID_IndexFields);
}

ComPtr<Field> KeyFieldAt(IndexFields* keyFields, uint16_t position) noexcept {
    VariantHolder index;
    index.SetShort(position);
    VariantHolder item;
    const HRESULT hr = keyFields->get_Item(index.Value(), item.Receive());
    return ObjectIn<Field>(hr, item, IID_Field);
}
