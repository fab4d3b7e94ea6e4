// The engine's index cursor over a dBASE or FoxPro index file's tree (xbase/index_tree.h):
// the table's order by an index and Seek by key, reading only the nodes on the way and the
// records the walk lands on.
//
// Only keys the reader can build from a Seek's values have a cursor: one field as it is
// (character, numeric, float, date, Visual FoxPro double and integer), UPPER() of a character
// field, DTOS() of a date, and character terms of those kinds joined by "+". Any other
// expression, and an index that may hold fewer records than the table (UNIQUE keeps one record
// per key), is left to the object model's own order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "xbase/index_files.h"
#include "xbase/table_file.h"

namespace qvx::dao::xbase {

// How a Seek's values become an index key: its terms in key order, each one field, as it is,
// UPPER() of a character field or DTOS() of a date. A key of several terms (NAME+DTOS(BORN),
// UPPER(LAST+FIRST)) is their character forms side by side, each as wide as its field.
struct KeyPlan {
    enum class Transform { kNone, kUpper, kDtos };
    struct Term {
        size_t fileField = 0;  // in TableFile::fields()
        Transform transform = Transform::kNone;
        size_t width = 0;  // bytes of the key it takes (character keys)
    };
    std::vector<Term> terms;
    bool upper = false;  // UPPER() around the whole key
    ::qvx::xbase::KeyKind kind = ::qvx::xbase::KeyKind::kCharacter;
};

// The plan for `entry` over `file`, or none when the index's key is not one the reader builds.
std::optional<KeyPlan> PlanKey(const ::qvx::xbase::IndexFileEntry& entry,
                               const ::qvx::xbase::TableFile& file);

// A cursor in the order of `entry`'s tree; `fieldDefs` maps schema fields to file fields.
// *out stays null for keys the reader does not decode (an .mdx tag's packed decimals).
// Errors: those of IndexTree::Open.
Status OpenTreeCursor(jet::Env& env, std::shared_ptr<::qvx::xbase::TableFile> file,
                      std::shared_ptr<const std::vector<size_t>> fieldDefs,
                      const ::qvx::xbase::IndexFileEntry& entry, const KeyPlan& plan,
                      std::unique_ptr<IndexCursor>* out);

}  // namespace qvx::dao::xbase
