// The fetch of a memo's contents through a memo reference of the current read: the recordset
// goes back to the record by the bookmark kept in the read's list, and the field's value is
// handed out (memo/memo_results.h). Each stored bookmark serves one fetch: the entry is
// consumed whatever the outcome.
#pragma once

#include "driver/host_records.h"
#include "driver/result_code.h"
#include "memo/memo_bookmark_list.h"
#include "qvx/dao.h"

// The operation behind FetchPersistentMemoField, on the read's recordset and bookmark list
// (null: no read, or a read without memo fields). Sets *result to null, then to the contents:
// 0 (also when there is nothing to deliver: no list, no such entry, an entry already consumed,
// an empty or null value), 1 with the engine's descriptions in errorText when the recordset
// cannot go back to the record, the field cannot be obtained or the read's place cannot be
// kept, 2 out of memory. The recordset is put back where the read stood (its record, or its
// end), so a fetch never changes what the next read delivers.
ResultCode FetchMemoContents(Recordset* recordset, MemoBookmarkList* bookmarks,
                             const MemoReference& reference, void** result,
                             char* errorText) noexcept;
