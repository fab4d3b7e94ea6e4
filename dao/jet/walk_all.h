// Test-only: opens an image and reads everything in it (every local table,
// every row, every value), for damaged-input tests and the fuzz target.
#pragma once

#include <vector>

#include "jet/database.h"

namespace qvx::jet::testing {

// The first error met, or OK. Errors of a table or row do not stop the walk.
inline Status ReadEverything(std::vector<uint8_t> image, const OpenOptions& options = {}) {
    std::unique_ptr<Database> db;
    QVX_RETURN_IF_ERROR(Database::OpenImage(std::move(image), options, &db));
    Status first;
    auto note = [&first](const Status& st) {
        if (!st.ok() && first.ok())
            first = st;
    };
    for (const TableEntry& e : db->catalog().tables) {
        if (e.kind == TableKind::kLinked || e.kind == TableKind::kLinkedOdbc)
            continue;
        std::shared_ptr<Table> t;
        Status st = db->OpenTable(e.name, &t);
        note(st);
        if (!st.ok())
            continue;
        auto c = t->OpenCursor();
        for (;;) {
            bool on = false;
            st = c->Next(&on);
            note(st);
            if (st.ok() && !on)
                break;
            if (!st.ok())
                continue;
            for (size_t i = 0; i < t->schema().columns.size(); ++i) {
                Value v;
                note(c->Read(i, &v));
            }
            // Going back to the row by its bookmark must work for every row.
            note(c->Seek(c->bookmark()));
        }
    }
    return first;
}

}  // namespace qvx::jet::testing
