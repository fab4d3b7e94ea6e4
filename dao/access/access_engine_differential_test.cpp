// Every table of every shared Access file read through the engine's COM objects, against what
// the reader (dao/jet) returns for the same file: the TableDefs, each table's fields with DAO
// types and sizes, its indexes, RecordCount, and every value of every row in physical order,
// in the VARIANT type the engine gives each kind. (The reader itself is compared with libmdb by
// its own differential test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "access/access_test_support.h"
#include "testing/engine_fixture.h"
#include "jet/database.h"
#include "jet/test_files.h"

namespace qvx::access_test {
namespace {

using enginetest::EngineTest;
using enginetest::Take;
using enginetest::Var;

// The engine's Value for one of the reader's values: the kind's VARIANT type and the same
// value, text in the ANSI code page.
void ExpectSameValue(const qvx::Value& expected, const VARIANT& got) {
    struct Check {
        const VARIANT& got;
        void operator()(std::monostate) const { EXPECT_EQ(got.vt, VT_NULL); }
        void operator()(bool v) const {
            ASSERT_EQ(got.vt, VT_BOOL);
            EXPECT_EQ(got.boolVal, v ? VARIANT_TRUE : VARIANT_FALSE);
        }
        void operator()(uint8_t v) const {
            ASSERT_EQ(got.vt, VT_UI1);
            EXPECT_EQ(got.bVal, v);
        }
        void operator()(int16_t v) const {
            ASSERT_EQ(got.vt, VT_I2);
            EXPECT_EQ(got.iVal, v);
        }
        void operator()(int32_t v) const {
            ASSERT_EQ(got.vt, VT_I4);
            EXPECT_EQ(got.lVal, v);
        }
        void operator()(qvx::BigInt v) const {
            ASSERT_EQ(got.vt, VT_I8);
            EXPECT_EQ(got.llVal, v.value);
        }
        void operator()(qvx::Currency v) const {
            ASSERT_EQ(got.vt, VT_CY);
            EXPECT_EQ(got.cyVal.int64, v.tenThousandths);
        }
        void operator()(float v) const {
            ASSERT_EQ(got.vt, VT_R4);
            EXPECT_EQ(std::memcmp(&got.fltVal, &v, sizeof v), 0) << got.fltVal << " " << v;
        }
        void operator()(double v) const {
            ASSERT_EQ(got.vt, VT_R8);
            EXPECT_EQ(std::memcmp(&got.dblVal, &v, sizeof v), 0) << got.dblVal << " " << v;
        }
        void operator()(qvx::Date v) const {
            ASSERT_EQ(got.vt, VT_DATE);
            EXPECT_EQ(std::memcmp(&got.date, &v.oaDate, sizeof v.oaDate), 0)
                << got.date << " " << v.oaDate;
        }
        void operator()(const std::u16string& v) const {
            ASSERT_EQ(got.vt, VT_BSTR);
            EXPECT_EQ(BstrText(got.bstrVal), AnsiText(v));
        }
        void operator()(const qvx::Binary& v) const {
            ASSERT_EQ(got.vt, VT_ARRAY | VT_UI1);
            EXPECT_EQ(ArrayBytes(got.parray), v.bytes);
        }
        void operator()(const qvx::Guid& v) const {
            ASSERT_EQ(got.vt, VT_ARRAY | VT_UI1);
            EXPECT_EQ(ArrayBytes(got.parray), std::vector<uint8_t>(v.bytes.begin(), v.bytes.end()));
        }
        void operator()(const qvx::Decimal& v) const {
            ASSERT_EQ(got.vt, VT_DECIMAL);
            EXPECT_EQ(got.decVal.sign != 0, v.negative);
            EXPECT_EQ(got.decVal.scale, v.scale);
            EXPECT_EQ(got.decVal.Hi32, static_cast<ULONG>(v.high));
            EXPECT_EQ(got.decVal.Lo64, v.low);
        }
        void operator()(const qvx::ExtendedDateTime&) const { EXPECT_EQ(got.vt, VT_BSTR); }
        void operator()(qvx::ComplexKey v) const {
            ASSERT_EQ(got.vt, VT_I4);
            EXPECT_EQ(got.lVal, v.value);
        }
    };
    std::visit(Check{got}, expected);
}

class AccessEngineDifferentialTest : public EngineTest,
                                     public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (jet::testing::AccessDataDir().empty()) {
            GTEST_SKIP() << "the shared Access files (../shared/data/access) are absent";
        }
    }

    void CompareTable(TableDef* tableDef, const jet::Table& table);
};

void AccessEngineDifferentialTest::CompareTable(TableDef* tableDef, const jet::Table& table) {
    const jet::TableSchema& schema = table.schema();
    long recordCount = -2;
    ASSERT_EQ(tableDef->get_RecordCount(&recordCount), S_OK);
    EXPECT_EQ(recordCount, static_cast<long>(schema.recordCount));

    ComPtr<Fields> fields;
    ASSERT_EQ(tableDef->get_Fields(fields.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(fields->get_Count(&count), S_OK);
    ASSERT_EQ(static_cast<size_t>(count), schema.columns.size());
    for (short i = 0; i < count; ++i) {
        const jet::ColumnInfo& column = schema.columns[static_cast<size_t>(i)];
        ComPtr<Field> field;
        ASSERT_EQ(fields->get_Item(Var::I2(i), field.Put()), S_OK);
        BSTR name = nullptr;
        short type = 0;
        long size = 0;
        ASSERT_EQ(field->get_Name(&name), S_OK);
        ASSERT_EQ(field->get_Type(&type), S_OK);
        ASSERT_EQ(field->get_Size(&size), S_OK);
        EXPECT_EQ(Take(name), AnsiText(column.name));
        EXPECT_EQ(type, column.daoType) << AnsiText(column.name);
        EXPECT_EQ(size, column.daoSize) << AnsiText(column.name);
    }

    ComPtr<Indexes> indexes;
    ASSERT_EQ(tableDef->get_Indexes(indexes.Put()), S_OK);
    short indexCount = 0;
    ASSERT_EQ(indexes->get_Count(&indexCount), S_OK);
    ASSERT_EQ(static_cast<size_t>(indexCount), schema.indexes.size());
    for (short i = 0; i < indexCount; ++i) {
        const jet::IndexInfo& info = schema.indexes[static_cast<size_t>(i)];
        ComPtr<Index> index;
        ASSERT_EQ(indexes->get_Item(Var::I2(i), index.Put()), S_OK);
        BSTR name = nullptr;
        VARIANT_BOOL unique = 0;
        VARIANT_BOOL primary = 0;
        ASSERT_EQ(index->get_Name(&name), S_OK);
        ASSERT_EQ(index->get_Unique(&unique), S_OK);
        ASSERT_EQ(index->get_Primary(&primary), S_OK);
        EXPECT_EQ(Take(name), AnsiText(info.name));
        EXPECT_EQ(unique != 0, info.unique);
        EXPECT_EQ(primary != 0, info.primary);
    }

    ComPtr<Recordset> recordset = OpenTable(tableDef, dbOpenTable);
    ASSERT_TRUE(recordset);
    std::vector<ComPtr<Field>> rowFields(static_cast<size_t>(count));
    for (short i = 0; i < count; ++i) {
        rowFields[static_cast<size_t>(i)] = FieldOf(recordset.Get(), i);
    }
    std::unique_ptr<jet::Cursor> cursor = table.OpenCursor();
    size_t rows = 0;
    for (;; ++rows) {
        bool onRow = false;
        ASSERT_TRUE(cursor->Next(&onRow).ok());
        VARIANT_BOOL eof = 0;
        ASSERT_EQ(recordset->get_EOF(&eof), S_OK);
        ASSERT_EQ(eof != 0, !onRow) << "row " << rows;
        if (!onRow) {
            break;
        }
        for (size_t i = 0; i < rowFields.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(rows) + " field " +
                         AnsiText(schema.columns[i].name));
            qvx::Value expected;
            ASSERT_TRUE(cursor->Read(i, &expected).ok());
            Var got;
            ASSERT_EQ(rowFields[i]->get_Value(&got), S_OK);
            ExpectSameValue(expected, got.get());
            if (std::holds_alternative<qvx::Binary>(expected)) {
                long size = -1;
                ASSERT_EQ(rowFields[i]->FieldSize(&size), S_OK);
                EXPECT_EQ(size, static_cast<long>(std::get<qvx::Binary>(expected).bytes.size()));
            }
        }
        ASSERT_EQ(recordset->MoveNext(), S_OK);
    }
    EXPECT_EQ(recordset->Close(), S_OK);
}

TEST_P(AccessEngineDifferentialTest, EngineShowsWhatTheReaderReads) {
    const std::string path = (jet::testing::AccessDataDir() / GetParam()).string();
    jet::OpenOptions options;
    options.password = jet::testing::SharedFilePassword(GetParam());
    const bool locked = options.password.has_value();
    std::unique_ptr<jet::Database> reader;
    ASSERT_TRUE(jet::Database::Open(path, options, &reader).ok());

    ComPtr<::Database> database =
        Open(path, locked ? ";PWD=" + jet::testing::Utf8(*options.password) : "");
    ASSERT_TRUE(database);
    ComPtr<TableDefs> tableDefs;
    ASSERT_EQ(database->get_TableDefs(tableDefs.Put()), S_OK);
    short count = 0;
    ASSERT_EQ(tableDefs->get_Count(&count), S_OK);

    std::vector<std::string> names;
    for (short i = 0; i < count; ++i) {
        ComPtr<TableDef> tableDef;
        ASSERT_EQ(tableDefs->get_Item(Var::I2(i), tableDef.Put()), S_OK);
        BSTR nameText = nullptr;
        ASSERT_EQ(tableDef->get_Name(&nameText), S_OK);
        const std::string name = Take(nameText);
        names.push_back(name);
        SCOPED_TRACE(GetParam() + " " + name);
        const jet::TableEntry* entry = reader->catalog().FindTable(Utf16FromAnsi(name));
        ASSERT_NE(entry, nullptr);
        long attributes = 0;
        ASSERT_EQ(tableDef->get_Attributes(&attributes), S_OK);
        if (entry->kind == jet::TableKind::kLinked || entry->kind == jet::TableKind::kLinkedOdbc) {
            EXPECT_NE(attributes & (dbAttachedTable | dbAttachedODBC), 0);
            BSTR connect = nullptr;
            BSTR source = nullptr;
            ASSERT_EQ(tableDef->get_Connect(&connect), S_OK);
            ASSERT_EQ(tableDef->get_SourceTableName(&source), S_OK);
            EXPECT_EQ(Take(connect), AnsiText(entry->connect));
            EXPECT_EQ(Take(source), AnsiText(entry->foreignName));
            continue;
        }
        const long system = entry->kind == jet::TableKind::kSystem ? long{dbSystemObject} : 0L;
        EXPECT_EQ(attributes & dbSystemObject, system);
        std::shared_ptr<jet::Table> table;
        ASSERT_TRUE(reader->OpenTable(entry->name, &table).ok());
        CompareTable(tableDef.Get(), *table);
    }

    std::multiset<std::string> expected;
    for (const jet::TableEntry& entry : reader->catalog().tables) {
        expected.insert(AnsiText(entry.name));
    }
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), expected);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), NameBefore))
        << "TableDefs come in name order";
    EXPECT_EQ(database->Close(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(SharedFiles, AccessEngineDifferentialTest, ::testing::ValuesIn([] {
                             std::vector<std::string> files = jet::testing::AccessFiles();
                             // The suite must not be empty when the folder is absent.
                             return files.empty() ? std::vector<std::string>{"none"} : files;
                         }()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                                 '_');
                             return name;
                         });

}  // namespace
}  // namespace qvx::access_test
