// The DataFile: what it holds, the order it releases in, and what a failed creation gives back.
#include "open/data_file.h"

#include <gtest/gtest.h>

#include "engine/variant_holder.h"
#include "open/open_fixture.h"

namespace {

using opentest::et::MemoryDatabase;
using opentest::et::MemoryTable;
namespace et = opentest::et;

// Registers one database with a table and a saved query, so that both kinds of TableSource can be
// built. Leaks and double releases show up as a difference in live objects or workspace references
// between the start and the end of a test.
class DataFileTest : public opentest::OpenTest {
  protected:
    void SetUp() override {
        OpenTest::SetUp();
        Register(MemoryDatabase("/db/sales.mdb")
                     .Table(MemoryTable("Orders").Field("Id", dbLong).Row({1}))
                     .Query(MemoryTable("Recent").Field("Id", dbLong).Row({1}), "SELECT Id"));
        workspace_ = DefaultWorkspace();
        ASSERT_TRUE(workspace_);
    }
    void TearDown() override {
        // Drops the fixture's workspace reference before the base fixture takes its own things
        // down.
        workspace_.Reset();
        OpenTest::TearDown();
    }

    // The returned reference has no guard. The tests pass it to CreateDataFile, which closes and
    // releases it whether it succeeds or fails.
    Database* OpenSales() {
        VariantHolder exclusive;
        VariantHolder readOnly;
        exclusive.SetBool(0);
        readOnly.SetBool(1);
        VariantHolder name;
        name.SetText("/db/sales.mdb");
        Database* database = nullptr;
        EXPECT_EQ(workspace_->OpenDatabase(name.TextOrEmpty(), exclusive.Value(), readOnly.Value(),
                                           VariantHolder().Value(), &database),
                  S_OK);
        return database;
    }
    // The first item of the database's TableDefs or QueryDefs, one reference for the caller.
    template <typename Item, typename Collection>
    static Item* FirstOf(Database* database,
                         HRESULT (STDMETHODCALLTYPE Database::*collectionOf)(Collection**)) {
        // Only the collection is dropped on return. The item keeps its own reference, which
        // TableSource::New takes over.
        ComPtr<Collection> collection;
        EXPECT_EQ((database->*collectionOf)(collection.Put()), S_OK);
        VariantHolder first;
        first.SetShort(0);
        Item* item = nullptr;
        EXPECT_EQ(collection->get_Item(first.Value(), &item), S_OK);
        return item;
    }
    static TableDef* FirstTableDef(Database* database) {
        return FirstOf<TableDef>(database, &Database::get_TableDefs);
    }
    static QueryDef* FirstQueryDef(Database* database) {
        return FirstOf<QueryDef>(database, &Database::get_QueryDefs);
    }
    // A workspace reference for a DataFile to own.
    Workspace* WorkspaceReference() {
        // Get adds no reference, so this one is what the DataFile later releases; without it the
        // close would use up the fixture's own.
        workspace_->AddRef();
        return workspace_.Get();
    }
    ULONG WorkspaceReferences() {
        // AddRef returns the count with the new reference in it, hence the minus one: with 2 held
        // it returns 3, and the result is 2.
        const ULONG count = workspace_->AddRef();
        workspace_->Release();
        return count - 1;
    }

    ComPtr<Workspace> workspace_;
};

TEST_F(DataFileTest, ClosingReleasesEverythingItHolds) {
    // Both baselines are taken before anything is opened or referenced, so that equal numbers
    // after the close mean every reference was given back once.
    const long before = et::LiveObjectCount();
    const ULONG references = WorkspaceReferences();
    DataFile* dataFile = reinterpret_cast<DataFile*>(2);  // the host's dates-as-text flag
    Database* database = OpenSales();
    ASSERT_EQ(CreateDataFile("orders", &dataFile, WorkspaceReference(), database,
                             TableSource::New(FirstTableDef(database)), 0, 0),
              kResultSuccess);
    ASSERT_NE(dataFile, nullptr);
    EXPECT_STREQ(dataFile->tableName, "orders");
    EXPECT_EQ(dataFile->source->isTableDef, 1);
    EXPECT_NE(dataFile->source->AsTableDef(), nullptr);
    EXPECT_EQ(dataFile->source->AsQueryDef(), nullptr);
    EXPECT_EQ(dataFile->indexName, nullptr);
    EXPECT_EQ(dataFile->positioned, 0);
    EXPECT_EQ(dataFile->datesAsText, 0);
    EXPECT_FALSE(dataFile->readContext);

    // Counting starts again here, so that the calls checked below belong to the close alone.
    et::ResetCallCounts();
    EXPECT_EQ(CloseDataFileSlot(&dataFile), kResultSuccess);
    EXPECT_EQ(dataFile, nullptr);
    EXPECT_EQ(et::CallCount("Database.Close"), 1);
    EXPECT_EQ(et::CallCount("QueryDef.Close"), 0);  // a table is only released
    EXPECT_EQ(et::LiveObjectCount(), before);
    EXPECT_EQ(WorkspaceReferences(), references);
}

TEST_F(DataFileTest, ASavedQueryIsClosedBeforeItIsReleased) {
    const long before = et::LiveObjectCount();
    DataFile* dataFile = nullptr;
    Database* database = OpenSales();
    ASSERT_EQ(CreateDataFile("Recent", &dataFile, WorkspaceReference(), database,
                             TableSource::New(FirstQueryDef(database)), 0, 0),
              kResultSuccess);
    EXPECT_EQ(dataFile->source->isTableDef, 0);
    // With isTableDef 0 the destructor of TableSource takes its closing branch; the unchanged live
    // count then shows that the release followed.
    et::ResetCallCounts();
    CloseDataFileSlot(&dataFile);
    EXPECT_EQ(et::CallCount("QueryDef.Close"), 1);
    EXPECT_EQ(et::LiveObjectCount(), before);
}

TEST_F(DataFileTest, TheHostsWorkspaceOutlivesTheDataFile) {
    DataFile* dataFile = nullptr;
    Database* database = OpenSales();
    // No reference is added for the DataFile. With sharedWorkspace 1 its destructor skips the
    // release, so the count must be equal on both sides of the close.
    ASSERT_EQ(CreateDataFile("Orders", &dataFile, workspace_.Get(), database,
                             TableSource::New(FirstTableDef(database)), 0, 1),
              kResultSuccess);
    EXPECT_EQ(dataFile->sharedWorkspace, 1);
    const ULONG references = WorkspaceReferences();
    CloseDataFileSlot(&dataFile);
    EXPECT_EQ(WorkspaceReferences(), references);
}

// Records whether the database was still open when the read was destroyed.
long closesBeforeRead = -1;
// Runs from readContext.reset() in ~DataFile. The count at that moment tells the order: 0 means
// the database is still open, 1 that it was closed too early.
void DestroyTestRead(ReadContext*) noexcept {
    closesBeforeRead = et::CallCount("Database.Close");
}

TEST_F(DataFileTest, TheReadGoesFirst) {
    DataFile* dataFile = nullptr;
    Database* database = OpenSales();
    ASSERT_EQ(CreateDataFile("Orders", &dataFile, WorkspaceReference(), database,
                             TableSource::New(FirstTableDef(database)), 0, 0),
              kResultSuccess);
    // Only the address matters, as a non-null context: unique_ptr skips its deleter for null, and
    // this deleter never looks at the object.
    static int readMarker = 0;
    dataFile->readContext =
        ReadContextPtr(reinterpret_cast<ReadContext*>(&readMarker), {&DestroyTestRead});
    et::ResetCallCounts();
    // A value no count can have, so a read that is never destroyed cannot pass for one destroyed
    // in time.
    closesBeforeRead = -1;
    CloseDataFileSlot(&dataFile);
    EXPECT_EQ(closesBeforeRead, 0) << "the read must end while its database is open";
    EXPECT_EQ(et::CallCount("Database.Close"), 1);
}

TEST_F(DataFileTest, CloseAcceptsNullSlotsAndNullDataFiles) {
    EXPECT_EQ(CloseDataFileSlot(nullptr), kResultSuccess);
    DataFile* dataFile = nullptr;
    EXPECT_EQ(CloseDataFileSlot(&dataFile), kResultSuccess);
    EXPECT_EQ(dataFile, nullptr);
}

TEST_F(DataFileTest, AMissingSourceGivesTheObjectsBack) {
    const long before = et::LiveObjectCount();
    DataFile* dataFile = reinterpret_cast<DataFile*>(2);
    Workspace* workspace = WorkspaceReference();
    // Counted with the extra reference already included, so an equal count later shows that the
    // failed call did not release it. The test gives it back itself.
    const ULONG references = WorkspaceReferences();
    et::ResetCallCounts();
    // OpenSales runs as an argument, after the counts were reset, and the null source makes the
    // creation fail, so the one Close counted comes from the failure path.
    EXPECT_EQ(CreateDataFile("Orders", &dataFile, workspace, OpenSales(), nullptr, 0, 0),
              kResultOutOfMemory);
    EXPECT_EQ(dataFile, nullptr);
    EXPECT_EQ(et::CallCount("Database.Close"), 1);
    EXPECT_EQ(et::LiveObjectCount(), before);
    // The workspace stays with the caller.
    EXPECT_EQ(WorkspaceReferences(), references);
    workspace->Release();
}

}  // namespace
