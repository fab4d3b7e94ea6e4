// What an Access file stores beyond its schema, through the engine's COM objects: a field's
// Required, AllowZeroLength, DefaultValue, ValidationRule and ValidationText, the Properties of
// fields and tables (Description), and the database's Relations, on the shared files (as
// mdb-prop and mdb-export show them) and on the writer's, Jet 3 and Jet 4. Every test ends with
// no engine object alive (the fixture checks it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "access/access_test_support.h"
#include "jet/test_files.h"
#include "mdb_writer.h"
#include "testing/engine_fixture.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Text;
using enginetest::Var;
using jet::format::ColumnType;

// A field's stored settings as the Field object gives them.
struct FieldSettings {
    bool required = false;
    bool allowZeroLength = false;
    std::string defaultValue;
    std::string validationRule;
    std::string validationText;
    bool operator==(const FieldSettings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FieldSettings& s) {
    return out << "{required " << s.required << ", zero length " << s.allowZeroLength
               << ", default '" << s.defaultValue << "', rule '" << s.validationRule
               << "', text '" << s.validationText << "'}";
}

class StoredPropertiesTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        scratch_ = std::filesystem::temp_directory_path() /
                   ("qvx-stored-properties-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(scratch_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
        EngineTest::TearDown();
    }

    ComPtr<Field> TableField(::Database* database, const std::string& table,
                             const std::string& field) {
        ComPtr<TableDef> tableDef = TableDefNamed(database, table);
        ComPtr<Fields> fields;
        EXPECT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
        ComPtr<Field> out;
        Text name(field);
        EXPECT_EQ(fields->get_Item(Var::Str(name), out.Put()), S_OK) << table << "." << field;
        return out;
    }

    FieldSettings Settings(Field* field) {
        FieldSettings out;
        VARIANT_BOOL flag = VARIANT_FALSE;
        EXPECT_EQ(field->get_Required(&flag), S_OK);
        out.required = flag == VARIANT_TRUE;
        EXPECT_EQ(field->get_AllowZeroLength(&flag), S_OK);
        out.allowZeroLength = flag == VARIANT_TRUE;
        BSTR text = nullptr;
        EXPECT_EQ(field->get_DefaultValue(&text), S_OK);
        out.defaultValue = Take(text);
        EXPECT_EQ(field->get_ValidationRule(&text), S_OK);
        out.validationRule = Take(text);
        EXPECT_EQ(field->get_ValidationText(&text), S_OK);
        out.validationText = Take(text);
        return out;
    }

    // Every property as "name=value": text as it is, Booleans 0/1, numbers in decimal, other
    // kinds as "vt N".
    std::map<std::string, std::string> PropertyTexts(Properties* properties) {
        std::map<std::string, std::string> out;
        short count = 0;
        EXPECT_EQ(properties->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<Property> property;
            EXPECT_EQ(properties->get_Item(Var::I2(i), property.Put()), S_OK);
            BSTR name = nullptr;
            EXPECT_EQ(property->get_Name(&name), S_OK);
            Var value;
            EXPECT_EQ(property->get_Value(&value), S_OK);
            std::string text;
            switch (value->vt) {
                case VT_BSTR:
                    text = BstrText(value->bstrVal);
                    break;
                case VT_BOOL:
                    text = value->boolVal ? "1" : "0";
                    break;
                case VT_I2:
                    text = std::to_string(value->iVal);
                    break;
                case VT_I4:
                    text = std::to_string(value->lVal);
                    break;
                case VT_UI1:
                    text = std::to_string(value->bVal);
                    break;
                default:
                    text = "vt " + std::to_string(value->vt);
            }
            out[Take(name)] = text;
        }
        return out;
    }

    std::map<std::string, std::string> FieldProperties(Field* field) {
        ComPtr<Properties> properties;
        EXPECT_EQ(field->get_Properties(properties.Put()), S_OK);
        return properties ? PropertyTexts(properties.Get()) : std::map<std::string, std::string>{};
    }

    // Each relation as "name: table(fields) <- foreign(fields) attributes".
    std::vector<std::string> RelationTexts(::Database* database) {
        std::vector<std::string> out;
        ComPtr<Relations> relations;
        EXPECT_EQ(database->get_Relations(relations.Put()), S_OK);
        short count = 0;
        EXPECT_EQ(relations->get_Count(&count), S_OK);
        for (short i = 0; i < count; ++i) {
            ComPtr<Relation> relation;
            EXPECT_EQ(relations->get_Item(Var::I2(i), relation.Put()), S_OK);
            BSTR text = nullptr;
            EXPECT_EQ(relation->get_Name(&text), S_OK);
            std::string line = Take(text) + ": ";
            EXPECT_EQ(relation->get_Table(&text), S_OK);
            const std::string table = Take(text);
            EXPECT_EQ(relation->get_ForeignTable(&text), S_OK);
            const std::string foreign = Take(text);
            ComPtr<RelationFields> fields;
            EXPECT_EQ(relation->get_Fields(fields.Put()), S_OK);
            short fieldCount = 0;
            EXPECT_EQ(fields->get_Count(&fieldCount), S_OK);
            std::string names, foreignNames;
            for (short f = 0; f < fieldCount; ++f) {
                ComPtr<RelationField> field;
                EXPECT_EQ(fields->get_Item(Var::I2(f), field.Put()), S_OK);
                EXPECT_EQ(field->get_Name(&text), S_OK);
                names += (f ? "," : "") + Take(text);
                EXPECT_EQ(field->get_ForeignName(&text), S_OK);
                foreignNames += (f ? "," : "") + Take(text);
            }
            long attributes = 0;
            EXPECT_EQ(relation->get_Attributes(&attributes), S_OK);
            line += table + "(" + names + ") <- " + foreign + "(" + foreignNames + ") " +
                    std::to_string(attributes);
            out.push_back(line);
        }
        return out;
    }

    std::filesystem::path scratch_;
};

TEST_F(StoredPropertiesTest, SharedFilesGiveWhatMdbPropShows) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    struct Case {
        const char* file;
        const char* table;
        const char* field;
        FieldSettings settings;
    } cases[] = {
        {"testV2003.mdb", "Table1", "A", {}},
        {"testV2003.mdb", "Table1", "C", {false, false, "0", "", ""}},
        {"testV2003.mdb", "Table2", "column1", {false, true, "", "", ""}},
        {"testV2003.mdb", "Table4", "data", {false, false, "GenGUID()", "", ""}},
        {"testV1997.mdb", "Table4", "data", {false, false, "GenGUID()", "", ""}},
        {"testV2010.accdb", "Table4", "data", {false, false, "GenGUID()", "", ""}},
    };
    for (const Case& c : cases) {
        ComPtr<::Database> database = Open((dir / c.file).string());
        ComPtr<Field> field = TableField(database.Get(), c.table, c.field);
        ASSERT_TRUE(field);
        EXPECT_EQ(Settings(field.Get()), c.settings) << c.file << " " << c.table << "." << c.field;
    }

    // Column A of testV2003.mdb's Table1, as mdb-prop lists it.
    ComPtr<::Database> database = Open((dir / "testV2003.mdb").string());
    const std::map<std::string, std::string> a =
        FieldProperties(TableField(database.Get(), "Table1", "A").Get());
    EXPECT_EQ(a.size(), 10u);
    EXPECT_EQ(a.at("UnicodeCompression"), "1");
    EXPECT_EQ(a.at("AllowZeroLength"), "0");
    EXPECT_EQ(a.at("DisplayControl"), "109");
    EXPECT_EQ(a.at("ColumnWidth"), "-1");
    EXPECT_EQ(a.at("GUID"), "vt 8209");  // VT_ARRAY | VT_UI1
    // The table's own block: DefaultView, OrderByOn, NameMap, Orientation, GUID.
    ComPtr<Properties> tableProperties;
    ASSERT_EQ(TableDefNamed(database.Get(), "Table1")->get_Properties(tableProperties.Put()), S_OK);
    const std::map<std::string, std::string> table = PropertyTexts(tableProperties.Get());
    EXPECT_EQ(table.size(), 5u);
    EXPECT_EQ(table.at("OrderByOn"), "0");
    // By name, without regard to case; a name it lacks is 3265.
    ComPtr<Property> byName;
    Text orientation("orientation");
    EXPECT_EQ(tableProperties->get_Item(Var::Str(orientation), byName.Put()), S_OK);
    Text missing("Description");
    EXPECT_EQ(tableProperties->get_Item(Var::Str(missing), byName.Put()), kDaoError(3265));
}

TEST_F(StoredPropertiesTest, SharedRelationshipsAsMSysRelationshipsHoldsThem) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty()) {
        GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
    }
    ComPtr<::Database> indexes = Open((dir / "indexTestV2003.mdb").string());
    EXPECT_EQ(RelationTexts(indexes.Get()),
              (std::vector<std::string>{"Table2Table1: Table2(id) <- Table1(otherfk1) 4096",
                                        "Table3Table1: Table3(id) <- Table1(otherfk2) 256"}));
    ComPtr<::Database> plain = Open((dir / "testV2003.mdb").string());
    EXPECT_TRUE(RelationTexts(plain.Get()).empty());

    // Items by name without regard to case, 3265 for one the collection lacks, E_POINTER for
    // no out-parameter; a relation outlives its collection.
    ComPtr<Relations> relations;
    ASSERT_EQ(indexes->get_Relations(relations.Put()), S_OK);
    ComPtr<Relation> relation;
    Text name("table3table1");
    ASSERT_EQ(relations->get_Item(Var::Str(name), relation.Put()), S_OK);
    EXPECT_EQ(relations->get_Item(Var::I2(2), relation.Put()), kDaoError(3265));
    ASSERT_EQ(relations->get_Item(Var::I2(1), relation.Put()), S_OK);
    relations.Reset();
    ComPtr<RelationFields> fields;
    ASSERT_EQ(relation->get_Fields(fields.Put()), S_OK);
    ComPtr<RelationField> field;
    Text fieldName("ID");
    ASSERT_EQ(fields->get_Item(Var::Str(fieldName), field.Put()), S_OK);
    BSTR foreign = nullptr;
    EXPECT_EQ(field->get_ForeignName(&foreign), S_OK);
    EXPECT_EQ(Take(foreign), "otherfk2");
    EXPECT_EQ(indexes->get_Relations(nullptr), E_POINTER);
    EXPECT_EQ(relation->get_Attributes(nullptr), E_POINTER);
    EXPECT_EQ(field->get_Name(nullptr), E_POINTER);
}

// A writer's database with every stored setting, in each format version.
Status WriteSettings(const std::string& path, jet::format::Version version) {
    std::unique_ptr<mdbwriter::Writer> w;
    mdbwriter::DatabaseOptions options;
    options.version = version;
    QVX_RETURN_IF_ERROR(mdbwriter::Writer::Create(path, options, &w));
    mdbwriter::TableDefinition people{u"People", {}, {{u"PrimaryKey", {{u"Id"}}, true}}};
    people.description = u"Everyone we know";
    people.columns.push_back({u"Id", ColumnType::kLong, 0, true});
    mdbwriter::ColumnDef name{u"Name", ColumnType::kText, 40};
    name.allowZeroLength = true;
    name.description = u"As they write it";
    name.defaultValue = u"\"nobody\"";
    people.columns.push_back(name);
    mdbwriter::ColumnDef age{u"Age", ColumnType::kInteger};
    age.required = true;
    age.defaultValue = u"0";
    age.validationRule = u">=0 And <150";
    age.validationText = u"An age from 0 to 149";
    people.columns.push_back(age);
    mdbwriter::TableHandle handle = 0;
    QVX_RETURN_IF_ERROR(w->AddTable(people, &handle));
    mdbwriter::TableDefinition visits{u"Visits",
                                      {{u"PersonId", ColumnType::kLong},
                                       {u"Day", ColumnType::kDateTime},
                                       {u"Room", ColumnType::kText, 10}},
                                      {}};
    visits.columns[1].defaultValue = u"Date()";
    QVX_RETURN_IF_ERROR(w->AddTable(visits, &handle));
    QVX_RETURN_IF_ERROR(w->AddRelationship(
        {u"PeopleVisits", u"People", u"Visits", {u"Id"}, {u"PersonId"}, 0x1100}));
    QVX_RETURN_IF_ERROR(w->AddRelationship(
        {u"RoomOfName", u"People", u"Visits", {u"Name", u"Id"}, {u"Room", u"PersonId"}, 2}));
    return w->Finish();
}

TEST_F(StoredPropertiesTest, WriterFilesGiveBackEverySetting) {
    for (const jet::format::Version version :
         {jet::format::Version::kJet3, jet::format::Version::kJet4, jet::format::Version::kAce12}) {
        SCOPED_TRACE(static_cast<int>(version));
        const std::string path = (scratch_ / ("settings" + std::to_string(static_cast<int>(version)) +
                                              ".mdb"))
                                     .string();
        ASSERT_TRUE(WriteSettings(path, version).ok());
        ComPtr<::Database> database = Open(path);
        EXPECT_EQ(Settings(TableField(database.Get(), "People", "Id").Get()),
                  (FieldSettings{true, false, "", "", ""}));
        EXPECT_EQ(Settings(TableField(database.Get(), "People", "Name").Get()),
                  (FieldSettings{false, true, "\"nobody\"", "", ""}));
        EXPECT_EQ(Settings(TableField(database.Get(), "People", "Age").Get()),
                  (FieldSettings{true, false, "0", ">=0 And <150", "An age from 0 to 149"}));
        EXPECT_EQ(Settings(TableField(database.Get(), "Visits", "Day").Get()),
                  (FieldSettings{false, false, "Date()", "", ""}));
        EXPECT_EQ(FieldProperties(TableField(database.Get(), "People", "Name").Get()),
                  (std::map<std::string, std::string>{{"AllowZeroLength", "1"},
                                                      {"DefaultValue", "\"nobody\""},
                                                      {"Description", "As they write it"}}));
        EXPECT_TRUE(FieldProperties(TableField(database.Get(), "Visits", "Room").Get()).empty());
        ComPtr<Properties> tableProperties;
        ASSERT_EQ(TableDefNamed(database.Get(), "People")->get_Properties(tableProperties.Put()),
                  S_OK);
        EXPECT_EQ(PropertyTexts(tableProperties.Get()),
                  (std::map<std::string, std::string>{{"Description", "Everyone we know"}}));
        ComPtr<Property> description;
        Text name("Description");
        ASSERT_EQ(tableProperties->get_Item(Var::Str(name), description.Put()), S_OK);
        short type = 0;
        EXPECT_EQ(description->get_Type(&type), S_OK);
        EXPECT_EQ(type, dbText);

        EXPECT_EQ(RelationTexts(database.Get()),
                  (std::vector<std::string>{"PeopleVisits: People(Id) <- Visits(PersonId) 4352",
                                            "RoomOfName: People(Name,Id) <- Visits(Room,PersonId) 2"}));
    }
}

TEST_F(StoredPropertiesTest, ARelationshipMustNameWhatTheDatabaseHolds) {
    std::unique_ptr<mdbwriter::Writer> w;
    ASSERT_TRUE(mdbwriter::Writer::Create((scratch_ / "bad.mdb").string(), {}, &w).ok());
    mdbwriter::TableHandle handle = 0;
    ASSERT_TRUE(w->AddTable({u"A", {{u"Id", ColumnType::kLong}}, {}}, &handle).ok());
    const mdbwriter::RelationshipDefinition bad[] = {
        {u"R", u"A", u"B", {u"Id"}, {u"Id"}, 0},              // no table B
        {u"R", u"A", u"A", {u"Id"}, {u"Other"}, 0},           // no column Other
        {u"R", u"A", u"A", {u"Id"}, {}, 0},                   // unpaired
        {u"", u"A", u"A", {u"Id"}, {u"Id"}, 0},               // no name
        {u"R", u"A", u"MSysObjects", {u"Id"}, {u"Id"}, 0},    // a system table
    };
    for (const mdbwriter::RelationshipDefinition& def : bad) {
        EXPECT_FALSE(w->AddRelationship(def).ok());
    }
}

}  // namespace
}  // namespace qvx::access_test
