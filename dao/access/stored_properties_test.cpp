// What an Access file stores beyond its schema, through the engine's COM objects: a field's
// Required, AllowZeroLength, DefaultValue, ValidationRule and ValidationText, the Properties of
// fields and tables (Description), and the database's Relations, on the shared files (as
// mdb-prop and mdb-export show them) and on the writer's, Jet 3 and Jet 4. Every test ends with
// no engine object alive (the fixture checks it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// Every property of `properties` by name, its value as `spell` writes it.
std::map<std::string, std::string> SpelledProperties(Properties* properties,
                                                     std::string (*spell)(const VARIANT&)) {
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
        out[Take(name)] = spell(*value.operator->());
    }
    return out;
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
        return SpelledProperties(properties, [](const VARIANT& value) -> std::string {
            switch (value.vt) {
                case VT_BSTR: return BstrText(value.bstrVal);
                case VT_BOOL: return value.boolVal ? "1" : "0";
                case VT_I2: return std::to_string(value.iVal);
                case VT_I4: return std::to_string(value.lVal);
                case VT_UI1: return std::to_string(value.bVal);
                default: return "vt " + std::to_string(value.vt);
            }
        });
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

// mdb-prop's listing of a table: each block's properties by name, the table's own block (the
// one it names "(none)", wherever it comes) under "".
std::map<std::string, std::map<std::string, std::string>> MdbProp(const std::string& file,
                                                                  const std::string& table) {
    std::map<std::string, std::map<std::string, std::string>> blocks;
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    FILE* pipe = popen(("mdb-prop " + quoted(file) + " " + quoted(table) + " 2>/dev/null").c_str(),
                       "r");
    if (pipe == nullptr) {
        return blocks;
    }
    std::string block;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.rfind("name: ", 0) == 0) {
            block = text.substr(6) == "(none)" ? "" : text.substr(6);
            blocks[block];
        } else if (text.size() > 1 && text[0] == '\t') {
            const size_t colon = text.find(": ");
            if (colon != std::string::npos) {
                blocks[block][text.substr(1, colon - 1)] = text.substr(colon + 2);
            }
        }
    }
    pclose(pipe);
    return blocks;
}

// The engine's ANSI text as UTF-8, as mdb-prop writes it.
std::string Utf8OfAnsi(const std::string& ansi) {
    if (ansi.empty()) {
        return ansi;
    }
    std::u16string wide(ansi.size(), u'\0');
    const int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                          reinterpret_cast<LPWSTR>(wide.data()),
                                          static_cast<int>(wide.size()));
    std::string utf8(ansi.size() * 3, '\0');
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                                          units, utf8.data(), static_cast<int>(utf8.size()),
                                          nullptr, nullptr);
    utf8.resize(bytes > 0 ? static_cast<size_t>(bytes) : 0);
    return utf8;
}

// Our properties as mdb-prop spells the kinds it shows plainly: text, yes/no, whole numbers;
// other kinds by name only ("?").
std::map<std::string, std::string> AsMdbPropSpells(Properties* properties) {
    return SpelledProperties(properties, [](const VARIANT& value) -> std::string {
        switch (value.vt) {
            case VT_BSTR: return Utf8OfAnsi(BstrText(value.bstrVal));
            case VT_BOOL: return value.boolVal ? "yes" : "no";
            case VT_UI1: return std::to_string(value.bVal);
            case VT_I2: return std::to_string(value.iVal);
            case VT_I4: return std::to_string(value.lVal);
            default: return "?";
        }
    });
}

// Every user table of every shared file mdb-prop reads: the same properties by name, and the
// same text, Boolean and whole-number values.
TEST_F(StoredPropertiesTest, SharedFilesAgreeWithMdbProp) {
    const std::filesystem::path dir = jet::testing::AccessDataDir();
    if (dir.empty() || std::system("command -v mdb-prop >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs the shared Access files and mdb-prop";
    }
    size_t compared = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        const std::string file = item.path().string();
        const std::string leaf = item.path().filename().string();
        const std::string ext = item.path().extension().string();
        // The files with a password: mdb-prop reads what the engine refuses without one.
        if ((ext != ".mdb" && ext != ".accdb") || leaf.rfind("password", 0) == 0 ||
            leaf.rfind("encrypted", 0) == 0) {
            continue;
        }
        ComPtr<::Database> database = Open(file);
        ComPtr<TableDefs> tableDefs;
        ASSERT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
        short count = 0;
        ASSERT_EQ(tableDefs->get_Count(&count), S_OK);
        for (short t = 0; t < count; ++t) {
            ComPtr<TableDef> tableDef;
            ASSERT_EQ(tableDefs->get_Item(Var::I2(t), tableDef.Put()), S_OK);
            long attributes = 0;
            ASSERT_EQ(tableDef->get_Attributes(&attributes), S_OK);
            if ((attributes & (dbSystemObject | dbAttachedTable | dbAttachedODBC)) != 0) {
                continue;
            }
            BSTR nameText = nullptr;
            ASSERT_EQ(tableDef->get_Name(&nameText), S_OK);
            const std::string table = Take(nameText);
            SCOPED_TRACE(leaf + " " + table);
            const auto blocks = MdbProp(file, table);
            ComPtr<Properties> properties;
            ASSERT_EQ(tableDef->get_Properties(properties.Put()), S_OK);
            const auto compare = [](const std::map<std::string, std::string>& ours,
                                    const std::map<std::string, std::string>& theirs) {
                ASSERT_EQ(ours.size(), theirs.size());
                for (const auto& [name, value] : ours) {
                    ASSERT_EQ(theirs.count(name), 1u) << name;
                    if (value != "?") {
                        EXPECT_EQ(value, theirs.at(name)) << name;
                    }
                }
            };
            const auto tableBlock = blocks.find("");
            compare(AsMdbPropSpells(properties.Get()),
                    tableBlock == blocks.end() ? std::map<std::string, std::string>{}
                                               : tableBlock->second);
            ComPtr<Fields> fields;
            ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
            short fieldCount = 0;
            ASSERT_EQ(fields->get_Count(&fieldCount), S_OK);
            for (short f = 0; f < fieldCount; ++f) {
                ComPtr<Field> field;
                ASSERT_EQ(fields->get_Item(Var::I2(f), field.Put()), S_OK);
                BSTR fieldName = nullptr;
                ASSERT_EQ(field->get_Name(&fieldName), S_OK);
                const std::string name = Take(fieldName);
                ComPtr<Properties> fieldProperties;
                ASSERT_EQ(field->get_Properties(fieldProperties.Put()), S_OK);
                const auto block = blocks.find(name);
                SCOPED_TRACE(name);
                compare(AsMdbPropSpells(fieldProperties.Get()),
                        block == blocks.end() ? std::map<std::string, std::string>{}
                                              : block->second);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 50u);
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
