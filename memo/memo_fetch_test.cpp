// The memo fetch over a recordset of the engine's memory backend, opened through the engine as
// the read set-up opens it. Every test ends with no engine object alive and nothing of the
// driver's heap left.
#include "memo/memo_fetch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/heap.h"
#include "engine/variant_holder.h"
#include "memo/memo_results.h"
#include "open/open_fixture.h"
#include "qvxwin/kernel.h"
#include "read/field_by_number.h"

namespace {

namespace et = opentest::et;

constexpr uint16_t kId = 0;
constexpr uint16_t kNotes = 1;
constexpr uint16_t kPicture = 2;

std::vector<uint8_t> Picture() {
    std::vector<uint8_t> bytes(120);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    bytes[20] = 'B';  // an OLE object's header, then the bitmap file header
    bytes[21] = 'M';
    return bytes;
}

class MemoFetch : public opentest::OpenTest {
protected:
    void SetUp() override {
        OpenTest::SetUp();
        Register(et::MemoryDatabase("C:\\DATA\\MEMO.MDB")
                     .Table(et::MemoryTable("NOTES")
                                .Field("Id", dbLong)
                                .Field("Notes", dbMemo)
                                .Field("Picture", dbLongBinary)
                                .Row({1, "first note", nullptr})
                                .Row({2, std::string(70000, 'n'), et::TestValue::Bytes(Picture())})
                                .Row({3, nullptr, nullptr})));
        workspace_ = DefaultWorkspace();
        VariantHolder no;
        no.SetBool(0);
        VariantHolder connect;
        connect.SetText("");
        VariantHolder name;
        name.SetText("C:\\DATA\\MEMO.MDB");
        ASSERT_EQ(workspace_->OpenDatabase(name.TextOrEmpty(), no.Value(), no.Value(),
                                           connect.Value(), database_.Put()),
                  S_OK);
        ComPtr<TableDefs> tableDefs;
        ASSERT_EQ(database_->get_TableDefs(tableDefs.Put()), S_OK);
        VariantHolder table;
        table.SetText("NOTES");
        ComPtr<TableDef> tableDef;
        ASSERT_EQ(tableDefs->get_Item(table.Value(), tableDef.Put()), S_OK);
        VariantHolder type;
        type.SetShort(dbOpenTable);
        VariantHolder options;
        options.SetShort(dbReadOnly);
        ASSERT_EQ(tableDef->OpenRecordset(type.Value(), options.Value(), recordset_.Put()), S_OK);
        ASSERT_EQ(recordset_->MoveFirst(), S_OK);
        std::strcpy(errorText_, "untouched");
    }

    void TearDown() override {
        list_.reset();
        if (recordset_) {
            (void)recordset_->Close();
        }
        recordset_.Reset();
        if (database_) {
            (void)database_->Close();
        }
        database_.Reset();
        workspace_.Reset();
        EXPECT_EQ(MemoTextsHandedOut(), 0u);
        OpenTest::TearDown();
    }

    // Keeps the current record's bookmark in the list, as reading a memo field does.
    MemoReference Remember(uint16_t fieldNumber) {
        SAFEARRAY* bookmark = nullptr;
        EXPECT_EQ(recordset_->get_Bookmark(&bookmark), S_OK);
        MemoReference reference{};
        reference.fieldNumber = fieldNumber;
        uint32_t index = 0;
        EXPECT_TRUE(list_->Append(bookmark, &index));
        reference.listIndex = index;
        return reference;
    }

    // References to the given field of every record, the recordset at the end afterwards.
    std::vector<MemoReference> RememberAll(uint16_t fieldNumber) {
        std::vector<MemoReference> references;
        for (HRESULT hr = recordset_->MoveFirst(); SUCCEEDED(hr); hr = recordset_->MoveNext()) {
            VARIANT_BOOL eof = VARIANT_FALSE;
            EXPECT_EQ(recordset_->get_EOF(&eof), S_OK);
            if (eof != VARIANT_FALSE) {
                break;
            }
            references.push_back(Remember(fieldNumber));
        }
        return references;
    }

    long CurrentId() {
        ComPtr<Field> id = FieldByNumber(recordset_.Get(), kId);
        VariantHolder value;
        EXPECT_TRUE(id);
        if (!id) {
            return -1;
        }
        (void)id->get_Value(value.Receive());
        return value.Get().vt == VT_I4 ? value.Get().lVal : -1;
    }

    ResultCode Fetch(const MemoReference& reference, void** result) {
        return FetchMemoContents(recordset_.Get(), list_.get(), reference, result, errorText_);
    }

    ComPtr<Workspace> workspace_;
    ComPtr<Database> database_;
    ComPtr<Recordset> recordset_;
    std::unique_ptr<MemoBookmarkList> list_ = std::make_unique<MemoBookmarkList>(4);
};

TEST_F(MemoFetch, TextOnceThenNothing) {
    const std::vector<MemoReference> notes = RememberAll(kNotes);
    ASSERT_EQ(notes.size(), 3u);

    void* result = nullptr;
    ASSERT_EQ(Fetch(notes[1], &result), kResultSuccess);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(result)), std::string(70000, 'n'));
    ReleaseMemoResult(&result);

    // The entry served its fetch.
    result = reinterpret_cast<void*>(1);
    EXPECT_EQ(Fetch(notes[1], &result), kResultSuccess);
    EXPECT_EQ(result, nullptr);

    ASSERT_EQ(Fetch(notes[0], &result), kResultSuccess);
    EXPECT_STREQ(static_cast<const char*>(result), "first note");
    ReleaseMemoResult(&result);
    EXPECT_STREQ(errorText_, "untouched");
}

TEST_F(MemoFetch, AFetchLeavesTheReadWhereItStood) {
    const std::vector<MemoReference> notes = RememberAll(kNotes);
    ASSERT_EQ(notes.size(), 3u);
    void* result = nullptr;
    // Past the last record: the read stays at its end.
    ASSERT_EQ(Fetch(notes[0], &result), kResultSuccess);
    ReleaseMemoResult(&result);
    VARIANT_BOOL eof = VARIANT_FALSE;
    ASSERT_EQ(recordset_->get_EOF(&eof), S_OK);
    EXPECT_NE(eof, VARIANT_FALSE);

    // On a record: the next read goes on after it, not after the memo's record.
    ASSERT_EQ(recordset_->MoveFirst(), S_OK);
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    ASSERT_EQ(Fetch(notes[1], &result), kResultSuccess);  // its own record
    ReleaseMemoResult(&result);
    EXPECT_EQ(CurrentId(), 2);
    ASSERT_EQ(Fetch(notes[2], &result), kResultSuccess);  // a later one
    EXPECT_EQ(CurrentId(), 2);
    ASSERT_EQ(recordset_->MoveNext(), S_OK);
    EXPECT_EQ(CurrentId(), 3);
}

TEST_F(MemoFetch, LongBinaryAsAGlobalBlockWithTheBitmapUnwrapped) {
    const std::vector<MemoReference> pictures = RememberAll(kPicture);
    void* result = nullptr;
    ASSERT_EQ(Fetch(pictures[1], &result), kResultSuccess);
    ASSERT_NE(result, nullptr);
    const std::vector<uint8_t> picture = Picture();
    ASSERT_EQ(GlobalSize(result), picture.size());
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(result));
    std::vector<uint8_t> expected(picture.begin() + 34, picture.end());
    expected.resize(picture.size(), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + picture.size()), expected);
    GlobalUnlock(result);
    // Never given to the heap: the release leaves the block to its receiver.
    void* slot = result;
    ReleaseMemoResult(&slot);
    EXPECT_EQ(GlobalFree(result), nullptr);
}

TEST_F(MemoFetch, NullValuesAndMissingEntriesGiveNothing) {
    const std::vector<MemoReference> pictures = RememberAll(kPicture);
    const std::vector<MemoReference> notes = RememberAll(kNotes);
    void* result = reinterpret_cast<void*>(1);
    EXPECT_EQ(Fetch(pictures[0], &result), kResultSuccess);  // a null long binary
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Fetch(notes[2], &result), kResultSuccess);  // a null memo
    EXPECT_EQ(result, nullptr);

    MemoReference beyond = notes[2];
    beyond.listIndex = 5000;
    EXPECT_EQ(Fetch(beyond, &result), kResultSuccess);
    EXPECT_EQ(result, nullptr);
    beyond.listIndex = 0xFFFFFFFF;
    EXPECT_EQ(Fetch(beyond, &result), kResultSuccess);
    EXPECT_EQ(result, nullptr);

    // No list: a read without memo fields, or none at all.
    EXPECT_EQ(FetchMemoContents(recordset_.Get(), nullptr, notes[1], &result, errorText_),
              kResultSuccess);
    EXPECT_EQ(FetchMemoContents(nullptr, list_.get(), notes[1], &result, errorText_),
              kResultSuccess);
    EXPECT_EQ(result, nullptr);
    EXPECT_STREQ(errorText_, "untouched");
}

TEST_F(MemoFetch, EngineFailuresConsumeTheEntry) {
    const std::vector<MemoReference> notes = RememberAll(kNotes);
    void* result = nullptr;

    ASSERT_TRUE(et::FailCall("Recordset.Move", et::Fault::Engine(3159, "Not a valid bookmark.")));
    EXPECT_EQ(Fetch(notes[0], &result), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "Not a valid bookmark.");
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Fetch(notes[0], &result), kResultSuccess);  // consumed
    EXPECT_EQ(result, nullptr);

    ASSERT_TRUE(et::FailCall("Recordset.get_Fields", et::Fault::Engine(3001, "Injected.")));
    EXPECT_EQ(Fetch(notes[1], &result), kResultEngineFailure);
    EXPECT_STREQ(errorText_, "Injected.");
    EXPECT_EQ(Fetch(notes[1], &result), kResultSuccess);
    EXPECT_EQ(result, nullptr);

    // A field number the recordset does not have.
    MemoReference noSuchField = notes[2];
    noSuchField.fieldNumber = 40;
    std::strcpy(errorText_, "untouched");
    EXPECT_EQ(Fetch(noSuchField, &result), kResultEngineFailure);
    EXPECT_STRNE(errorText_, "untouched");
    EXPECT_EQ(result, nullptr);
}

TEST_F(MemoFetch, OutOfMemoryForTheTextConsumesTheEntry) {
    const std::vector<MemoReference> notes = RememberAll(kNotes);
    void* result = reinterpret_cast<void*>(1);
    DriverHeapFailAt(1, true);
    const ResultCode code = Fetch(notes[1], &result);
    DriverHeapClearFaults();
    EXPECT_EQ(code, kResultOutOfMemory);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(Fetch(notes[1], &result), kResultSuccess);
    EXPECT_EQ(result, nullptr);

    QvxGlobalFailAllocations(0);
    const std::vector<MemoReference> pictures = RememberAll(kPicture);
    EXPECT_EQ(Fetch(pictures[1], &result), kResultOutOfMemory);
    QvxGlobalFailAllocations(-1);
    EXPECT_EQ(result, nullptr);
}

}  // namespace
