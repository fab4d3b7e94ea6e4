// Properties and Property (of a TableDef or a Field), and Relations, Relation, RelationFields
// and RelationField of a Database. Each collection holds the list it was made from: a table's
// schema and a database's relationships do not change while it is open.
#include <string>
#include <vector>

#include "objects/ansi_text.h"
#include "objects/arguments.h"
#include "objects/com_object.h"
#include "objects/objects.h"
#include "objects/variant_value.h"

namespace qvx::dao {
namespace {

// The DAO type a property's value has, as a field of that type would give it.
short DaoTypeOf(const Value& value) {
    struct Visitor {
        short operator()(std::monostate) const { return 0; }
        short operator()(bool) const { return dbBoolean; }
        short operator()(uint8_t) const { return dbByte; }
        short operator()(int16_t) const { return dbInteger; }
        short operator()(int32_t) const { return dbLong; }
        short operator()(const BigInt&) const { return dbBigInt; }
        short operator()(const Currency&) const { return dbCurrency; }
        short operator()(float) const { return dbSingle; }
        short operator()(double) const { return dbDouble; }
        short operator()(const Date&) const { return dbDate; }
        short operator()(const std::u16string&) const { return dbText; }
        short operator()(const Binary&) const { return dbLongBinary; }
        short operator()(const Guid&) const { return dbGUID; }
        short operator()(const Decimal&) const { return dbDecimal; }
        short operator()(const ExtendedDateTime&) const { return dbDateTimeExtended; }
        short operator()(const ComplexKey&) const { return dbLong; }
    };
    return std::visit(Visitor{}, value);
}

using PropertyList = std::shared_ptr<const std::vector<PropertySchema>>;
using RelationList = std::shared_ptr<const std::vector<RelationEntry>>;

// A collection over one of the lists: Count, and Item by position or by name (without regard
// to case). `Kind` says which list, which part of it, and what an item is.
template <class Kind>
class ListObject final : public ComObject<ListObject<Kind>, typename Kind::Interface,
                                          Kind::kIid, Kind::kQueryInterface> {
    using Base =
        ComObject<ListObject<Kind>, typename Kind::Interface, Kind::kIid, Kind::kQueryInterface>;

  public:
    ListObject(std::shared_ptr<EngineContext> context, typename Kind::List list, size_t owner)
        : Base(std::move(context)), list_(std::move(list)), owner_(owner) {}

    HRESULT STDMETHODCALLTYPE get_Count(short* count) override {
        ClearOut(count);
        return this->Run(Kind::kCount, [&] {
            if (count == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *count = CountOf(Kind::Items(*list_, owner_).size());
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Item(VARIANT index, typename Kind::Item** item) override {
        ClearOut(item);
        return this->Run(Kind::kItem, [&] {
            if (item == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            const auto& items = Kind::Items(*list_, owner_);
            size_t at = 0;
            QVX_RETURN_IF_ERROR(ResolveItem(
                index, items.size(), [&](size_t i) { return AnsiFromUtf16(items[i].name); }, &at));
            *item = NewObject<typename Kind::ItemObject>(this->context_, list_, owner_, at);
            return Status::Ok();
        });
    }

  private:
    typename Kind::List list_;
    size_t owner_;  // the relation of a relation's fields; unused otherwise
};

class PropertyObject final
    : public ComObject<PropertyObject, Property, IID_Property, Call::Property_QueryInterface> {
  public:
    PropertyObject(std::shared_ptr<EngineContext> context, PropertyList list, size_t, size_t at)
        : ComObject(std::move(context)), list_(std::move(list)), at_(at) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Property_get_Name,
                   [&] { return ReturnText(AnsiFromUtf16(item().name), name); });
    }
    HRESULT STDMETHODCALLTYPE get_Value(VARIANT* value) override {
        ClearOut(value);
        return Run(Call::Property_get_Value, [&] {
            if (value == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            return ToVariant(item().value, value);
        });
    }
    HRESULT STDMETHODCALLTYPE get_Type(short* type) override {
        ClearOut(type);
        return Run(Call::Property_get_Type, [&] {
            if (type == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *type = DaoTypeOf(item().value);
            return Status::Ok();
        });
    }

  private:
    const PropertySchema& item() const { return (*list_)[at_]; }

    PropertyList list_;
    size_t at_;
};

class RelationFieldObject final
    : public ComObject<RelationFieldObject, RelationField, IID_RelationField,
                       Call::RelationField_QueryInterface> {
  public:
    RelationFieldObject(std::shared_ptr<EngineContext> context, RelationList list, size_t relation,
                        size_t field)
        : ComObject(std::move(context)), list_(std::move(list)), relation_(relation),
          field_(field) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::RelationField_get_Name,
                   [&] { return ReturnText(AnsiFromUtf16(item().name), name); });
    }
    HRESULT STDMETHODCALLTYPE get_ForeignName(BSTR* name) override {
        ClearOut(name);
        return Run(Call::RelationField_get_ForeignName,
                   [&] { return ReturnText(AnsiFromUtf16(item().foreignName), name); });
    }

  private:
    const RelationFieldEntry& item() const { return (*list_)[relation_].fields[field_]; }

    RelationList list_;
    size_t relation_;
    size_t field_;
};


struct PropertiesKind {
    using Interface = Properties;
    using Item = Property;
    using ItemObject = PropertyObject;
    using List = PropertyList;
    static constexpr const IID& kIid = IID_Properties;
    static constexpr Call kQueryInterface = Call::Properties_QueryInterface;
    static constexpr Call kCount = Call::Properties_get_Count;
    static constexpr Call kItem = Call::Properties_get_Item;
    static const std::vector<PropertySchema>& Items(const std::vector<PropertySchema>& list,
                                                    size_t) {
        return list;
    }
};

struct RelationFieldsKind {
    using Interface = RelationFields;
    using Item = RelationField;
    using ItemObject = RelationFieldObject;
    using List = RelationList;
    static constexpr const IID& kIid = IID_RelationFields;
    static constexpr Call kQueryInterface = Call::RelationFields_QueryInterface;
    static constexpr Call kCount = Call::RelationFields_get_Count;
    static constexpr Call kItem = Call::RelationFields_get_Item;
    static const std::vector<RelationFieldEntry>& Items(const std::vector<RelationEntry>& list,
                                                        size_t relation) {
        return list[relation].fields;
    }
};

class RelationObject final
    : public ComObject<RelationObject, Relation, IID_Relation, Call::Relation_QueryInterface> {
  public:
    RelationObject(std::shared_ptr<EngineContext> context, RelationList list, size_t, size_t at)
        : ComObject(std::move(context)), list_(std::move(list)), at_(at) {}

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override {
        ClearOut(name);
        return Run(Call::Relation_get_Name,
                   [&] { return ReturnText(AnsiFromUtf16(item().name), name); });
    }
    HRESULT STDMETHODCALLTYPE get_Table(BSTR* table) override {
        ClearOut(table);
        return Run(Call::Relation_get_Table,
                   [&] { return ReturnText(AnsiFromUtf16(item().table), table); });
    }
    HRESULT STDMETHODCALLTYPE get_ForeignTable(BSTR* table) override {
        ClearOut(table);
        return Run(Call::Relation_get_ForeignTable,
                   [&] { return ReturnText(AnsiFromUtf16(item().foreignTable), table); });
    }
    HRESULT STDMETHODCALLTYPE get_Attributes(long* attributes) override {
        ClearOut(attributes);
        return Run(Call::Relation_get_Attributes, [&] {
            if (attributes == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *attributes = item().attributes;
            return Status::Ok();
        });
    }
    HRESULT STDMETHODCALLTYPE get_Fields(RelationFields** fields) override {
        ClearOut(fields);
        return Run(Call::Relation_get_Fields, [&] {
            if (fields == nullptr) {
                return Status::Hresult(E_POINTER);
            }
            *fields = NewObject<ListObject<RelationFieldsKind>>(context_, list_, at_);
            return Status::Ok();
        });
    }

  private:
    const RelationEntry& item() const { return (*list_)[at_]; }

    RelationList list_;
    size_t at_;
};


struct RelationsKind {
    using Interface = Relations;
    using Item = Relation;
    using ItemObject = RelationObject;
    using List = RelationList;
    static constexpr const IID& kIid = IID_Relations;
    static constexpr Call kQueryInterface = Call::Relations_QueryInterface;
    static constexpr Call kCount = Call::Relations_get_Count;
    static constexpr Call kItem = Call::Relations_get_Item;
    static const std::vector<RelationEntry>& Items(const std::vector<RelationEntry>& list,
                                                   size_t) {
        return list;
    }
};

}  // namespace

Properties* NewProperties(std::shared_ptr<EngineContext> context,
                          std::vector<PropertySchema> properties) {
    return NewObject<ListObject<PropertiesKind>>(
        std::move(context),
        std::make_shared<const std::vector<PropertySchema>>(std::move(properties)), 0);
}

Relations* NewRelations(std::shared_ptr<EngineContext> context,
                        std::vector<RelationEntry> relations) {
    return NewObject<ListObject<RelationsKind>>(
        std::move(context),
        std::make_shared<const std::vector<RelationEntry>>(std::move(relations)), 0);
}

}  // namespace qvx::dao
