// The current index of a table-type recordset and Seek.
#include "testing/engine_fixture.h"

namespace qvx::enginetest {
namespace {

class SeekTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Physical order differs from every index's order; Tag tells duplicates apart.
        Register(MemoryDatabase("C:\\seek.mdb")
                     .Table(MemoryTable("Keys")
                                .Field("K", dbLong)
                                .Field("Tag", dbText, 10)
                                .Field("Name", dbText, 20)
                                .Field("B", dbInteger)
                                .Index("Up", {{"K"}})
                                .Index("Down", {{"K", true}})
                                .Index("ByName", {{"Name"}})
                                .Index("Pair", {{"K"}, {"B"}})
                                .Index("Mixed", {{"K"}, {"B", true}})
                                .Row({10, "a", "smith", 2})
                                .Row({5, "b", "Jones", 1})
                                .Row({15, "c", "adams", 3})
                                .Row({10, "d", "Smyth", 1})
                                .Row({nullptr, "e", nullptr, 9})));
        database_ = Open("C:\\seek.mdb");
        ASSERT_TRUE(database_);
        recordset_ = OpenTable(TableDefNamed(database_.Get(), "Keys").Get());
        ASSERT_TRUE(recordset_);
    }
    void TearDown() override {
        recordset_.Reset();
        database_.Reset();
        EngineTest::TearDown();
    }

    HRESULT SetIndex(const std::string& name) {
        Text text(name);
        return recordset_->put_Index(text.get());
    }
    HRESULT Seek(const std::string& comparison, std::vector<VARIANT> keys) {
        Text text(comparison);
        keys.resize(13, Var::Omitted());
        return recordset_->Seek(text.get(), keys[0], keys[1], keys[2], keys[3], keys[4], keys[5],
                                keys[6], keys[7], keys[8], keys[9], keys[10], keys[11], keys[12]);
    }
    // The Tag of the current record, "EOF" at the end, "?" without a record otherwise.
    std::string Tag() {
        VARIANT_BOOL eof = 0;
        EXPECT_EQ(recordset_->get_EOF(&eof), S_OK);
        if (eof) {
            return "EOF";
        }
        Var value;
        ComPtr<Field> field = FieldOf(recordset_.Get(), 1);
        if (field->get_Value(&value) != S_OK || value->vt != VT_BSTR) {
            return "?";
        }
        return std::string(reinterpret_cast<const char*>(value->bstrVal),
                           SysStringByteLen(value->bstrVal));
    }
    std::string Walk() {
        std::string tags;
        while (true) {
            const std::string tag = Tag();
            if (tag == "EOF") {
                return tags;
            }
            tags += tag;
            EXPECT_EQ(recordset_->MoveNext(), S_OK);
        }
    }
    bool NoMatch() {
        VARIANT_BOOL noMatch = 0;
        EXPECT_EQ(recordset_->get_NoMatch(&noMatch), S_OK);
        return noMatch != VARIANT_FALSE;
    }

    ComPtr<::Database> database_;
    ComPtr<Recordset> recordset_;
};

TEST_F(SeekTest, TheIndexOrdersTheWalkAndItsFirstRecordBecomesCurrent) {
    EXPECT_EQ(Walk(), "abcde");  // physical order without an index
    struct Case {
        const char* index;
        const char* order;
    } cases[] = {
        {"Up", "ebadc"},      // nulls first; equal keys keep their physical order
        {"down", "cadbe"},    // names without regard to case
        {"ByName", "ecbad"},  // text without regard to case
        {"Pair", "ebdac"},   {"Mixed", "ebadc"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetIndex(c.index), S_OK) << c.index;
        EXPECT_EQ(Walk(), c.order) << c.index;
    }
    BSTR name = nullptr;
    ASSERT_EQ(recordset_->get_Index(&name), S_OK);
    EXPECT_EQ(Take(name), "Mixed");
}

TEST_F(SeekTest, UnknownIndexesAndBadSeeksAreRefused) {
    EXPECT_EQ(SetIndex("Nope"), kDaoError(3800));
    EXPECT_EQ(SetIndex(""), kDaoError(3800));
    EXPECT_EQ(Seek("=", {Var::I4(10)}), kDaoError(3019));
    ASSERT_EQ(SetIndex("Up"), S_OK);
    EXPECT_EQ(Seek("==", {Var::I4(10)}), kDaoError(3001));
    EXPECT_EQ(Seek("=", {}), kDaoError(3001));
    EXPECT_EQ(Seek("=", {Var::I4(10), Var::I4(1)}), kDaoError(3001));  // Up has one field
    Text word("ten");
    EXPECT_EQ(Seek("=", {Var::Str(word)}), kDaoError(3464));
    EXPECT_EQ(ErrorNumbers(), std::vector<long>{3464});

    ComPtr<Recordset> snapshot =
        OpenTable(TableDefNamed(database_.Get(), "Keys").Get(), dbOpenSnapshot);
    Text equal("=");
    VARIANT o = Var::Omitted();
    EXPECT_EQ(snapshot->Seek(equal.get(), Var::I4(1), o, o, o, o, o, o, o, o, o, o, o, o),
              kDaoError(3251));
}

TEST_F(SeekTest, AscendingIndexFindsByValue) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    struct Case {
        const char* comparison;
        double key;
        const char* found;  // Tag, or "" for no match
    } cases[] = {
        {"=", 10, "a"}, {">=", 10, "a"}, {">=", 11, "c"},  {">", 10, "c"},
        {">", 15, ""},  {"<=", 10, "a"}, {"<=", 12, "a"},  {"<", 10, "b"},
        {"<", 5, ""},   {"=", 11, ""},   {" >= ", 4, "b"},
    };
    for (const Case& c : cases) {
        // A Double key finds Long values: keys compare by value.
        ASSERT_EQ(Seek(c.comparison, {Var::R8(c.key)}), S_OK) << c.comparison << c.key;
        const bool found = *c.found != '\0';
        EXPECT_EQ(NoMatch(), !found) << c.comparison << c.key;
        EXPECT_EQ(Tag(), found ? c.found : "EOF") << c.comparison << c.key;
    }
    // After a seek, reading goes on in the index's order.
    ASSERT_EQ(Seek(">=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Walk(), "adc");
}

TEST_F(SeekTest, DescendingIndexSeeksWithLessThanFromItsStart) {
    ASSERT_EQ(SetIndex("Down"), S_OK);
    struct Case {
        const char* comparison;
        long key;
        const char* walk;  // what a read from the record found delivers; "" for no match
    } cases[] = {
        {"<=", 10, "adbe"},
        {"<=", 12, "adbe"},
        {"<", 10, "be"},
        {">=", 10, "adbe"},
        {"=", 10, "adbe"},
        {">", 15, ""},
        // A null key value is below every value, but no comparison with a value holds for it.
        {"<=", 4, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Seek(c.comparison, {Var::I4(c.key)}), S_OK);
        EXPECT_EQ(NoMatch(), *c.walk == '\0') << c.comparison << c.key;
        EXPECT_EQ(Walk(), c.walk) << c.comparison << c.key;
    }
}

TEST_F(SeekTest, PartialKeysAndTextKeys) {
    ASSERT_EQ(SetIndex("Pair"), S_OK);
    ASSERT_EQ(Seek(">=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Tag(), "d");  // (10, 1) comes before (10, 2)
    ASSERT_EQ(Seek("=", {Var::I4(10), Var::I2(2)}), S_OK);
    EXPECT_EQ(Tag(), "a");
    ASSERT_EQ(Seek("<=", {Var::I4(10)}), S_OK);
    EXPECT_EQ(Tag(), "d");

    ASSERT_EQ(SetIndex("Mixed"), S_OK);
    ASSERT_EQ(Seek("=", {Var::I4(10), Var::I2(1)}), S_OK);
    EXPECT_EQ(Tag(), "d");
    ASSERT_EQ(Seek(">", {Var::I4(10), Var::I2(1)}), S_OK);
    EXPECT_EQ(Tag(), "a");

    ASSERT_EQ(SetIndex("ByName"), S_OK);
    Text smith("SMITH");
    ASSERT_EQ(Seek("=", {Var::Str(smith)}), S_OK);
    EXPECT_EQ(Tag(), "a");
    Text sm("Sm");
    ASSERT_EQ(Seek(">=", {Var::Str(sm)}), S_OK);
    EXPECT_EQ(Walk(), "ad");
}

TEST_F(SeekTest, AfterNoMatchTheDriversMoveLastThenMoveNextEndsTheRead) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    ASSERT_EQ(Seek(">=", {Var::I4(100)}), S_OK);
    ASSERT_TRUE(NoMatch());
    VARIANT_BOOL bof = -1;
    ASSERT_EQ(recordset_->get_BOF(&bof), S_OK);
    EXPECT_EQ(bof, VARIANT_FALSE);
    ASSERT_EQ(recordset_->MoveLast(), S_OK);
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    EXPECT_EQ(Tag(), "EOF");
    // A later seek that finds its record clears NoMatch.
    ASSERT_EQ(Seek("=", {Var::I4(5)}), S_OK);
    EXPECT_FALSE(NoMatch());
    EXPECT_EQ(Tag(), "b");
}

TEST_F(SeekTest, BookmarksSurviveAChangeOfIndex) {
    ASSERT_EQ(SetIndex("Up"), S_OK);
    ASSERT_EQ(Seek("=", {Var::I4(15)}), S_OK);
    SAFEARRAY* bookmark = nullptr;
    ASSERT_EQ(recordset_->get_Bookmark(&bookmark), S_OK);
    ASSERT_EQ(SetIndex("Down"), S_OK);
    EXPECT_EQ(Tag(), "c");  // the first record in the new order
    ASSERT_EQ(recordset_->MoveLast(), S_OK);
    ASSERT_EQ(recordset_->put_Bookmark(&bookmark), S_OK);
    EXPECT_EQ(Tag(), "c");
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    EXPECT_EQ(Tag(), "a");  // next in the descending order
    SafeArrayDestroy(bookmark);
}

}  // namespace
}  // namespace qvx::enginetest
