// Global atoms: one process-wide table of counted, case-insensitive names.
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../codepage/last_error.h"
#include "qvxwin/kernel.h"

using qvx::platform::RecordLastError;

namespace {

constexpr ATOM kFirstStringAtom = 0xC000;
constexpr size_t kMaxStringAtoms = 0x10000 - kFirstStringAtom;
constexpr size_t kMaxNameLength = 255;

std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return folded;
}

// A name as the atom functions take it: an integer atom or a string to look up.
struct AtomName {
    ATOM integer = 0;       // non-zero for an integer atom
    std::string_view text;  // the name of a string atom
};

// Splits a name argument; sets the last error and returns nothing when it is no valid name.
std::optional<AtomName> ParseName(LPCSTR lpString) {
    const ULONG_PTR raw = reinterpret_cast<ULONG_PTR>(lpString);
    if (raw < 0x10000) {
        // MAKEINTATOM: the value itself (null is integer 0).
        if (raw == 0 || raw >= MAXINTATOM) {
            RecordLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        return AtomName{static_cast<ATOM>(raw), {}};
    }
    const std::string_view text(lpString);
    if (text.size() > kMaxNameLength) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    if (text.empty()) {
        RecordLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    if (text[0] == '#' && text.size() > 1 &&
        text.find_first_not_of("0123456789", 1) == std::string_view::npos) {
        unsigned long value = 0;
        for (char c : text.substr(1)) {
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value >= MAXINTATOM) {
                break;
            }
        }
        if (value == 0 || value >= MAXINTATOM) {
            RecordLastError(ERROR_INVALID_PARAMETER);
            return std::nullopt;
        }
        return AtomName{static_cast<ATOM>(value), {}};
    }
    return AtomName{0, text};
}

struct Entry {
    std::string name;  // as first added
    uint32_t count = 0;
};

class AtomTable {
  public:
    // The atom of the name, added or counted once more; 0 when the table is full.
    ATOM Add(std::string_view name) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string key = Fold(name);
        if (auto it = byName_.find(key); it != byName_.end()) {
            ++entries_[it->second].count;
            return AtomOf(it->second);
        }
        const bool reuse = !freeSlots_.empty();
        if (!reuse && entries_.size() >= kMaxStringAtoms) {
            return 0;
        }
        // Everything that can throw comes before the table changes.
        Entry entry{std::string(name), 1};
        if (!reuse) {
            entries_.emplace_back();
        }
        const size_t slot = reuse ? freeSlots_.back() : entries_.size() - 1;
        byName_.emplace(std::move(key), slot);
        if (reuse) {
            freeSlots_.pop_back();
        }
        entries_[slot] = std::move(entry);
        return AtomOf(slot);
    }

    ATOM Find(std::string_view name) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = byName_.find(Fold(name));
        return it == byName_.end() ? 0 : AtomOf(it->second);
    }

    // False when the atom is not in the table.
    bool Delete(ATOM atom) {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry* e = Lookup(atom);
        if (e == nullptr) {
            return false;
        }
        if (--e->count == 0) {
            byName_.erase(Fold(e->name));
            e->name.clear();
            freeSlots_.push_back(static_cast<size_t>(atom - kFirstStringAtom));
        }
        return true;
    }

    std::optional<std::string> Name(ATOM atom) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Entry* e = Lookup(atom);
        if (e == nullptr) {
            return std::nullopt;
        }
        return e->name;
    }

  private:
    static ATOM AtomOf(size_t slot) { return static_cast<ATOM>(kFirstStringAtom + slot); }

    Entry* Lookup(ATOM atom) {
        if (atom < kFirstStringAtom) {
            return nullptr;
        }
        const size_t slot = static_cast<size_t>(atom - kFirstStringAtom);
        if (slot >= entries_.size() || entries_[slot].count == 0) {
            return nullptr;
        }
        return &entries_[slot];
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<size_t> freeSlots_;
    std::unordered_map<std::string, size_t> byName_;
};

// ELF destructors of the modules that use this run after the static objects of this library
// are destroyed (a driver frees its blocks and atoms when it is detached), so the table is
// never destroyed.
AtomTable& Atoms() {
    alignas(AtomTable) static unsigned char storage[sizeof(AtomTable)];
    static AtomTable* table = new (storage) AtomTable;
    return *table;
}

}  // namespace

QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalAddAtomA(LPCSTR lpString) {
    const std::optional<AtomName> name = ParseName(lpString);
    if (!name) {
        return 0;
    }
    if (name->integer != 0) {
        return name->integer;
    }
    try {
        if (ATOM atom = Atoms().Add(name->text); atom != 0) {
            return atom;
        }
    } catch (...) {
        // Out of memory: reported like a full table.
    }
    RecordLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalFindAtomA(LPCSTR lpString) {
    const std::optional<AtomName> name = ParseName(lpString);
    if (!name) {
        return 0;
    }
    if (name->integer != 0) {
        return name->integer;
    }
    try {
        if (ATOM atom = Atoms().Find(name->text); atom != 0) {
            return atom;
        }
        RecordLastError(ERROR_FILE_NOT_FOUND);
    } catch (...) {
        RecordLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return 0;
}

QVXWIN_EXTERN_C QVXWIN_API ATOM WINAPI GlobalDeleteAtom(ATOM nAtom) {
    if (nAtom < kFirstStringAtom) {
        return 0;  // integer atoms are in no table
    }
    try {
        if (Atoms().Delete(nAtom)) {
            return 0;
        }
        RecordLastError(ERROR_INVALID_HANDLE);
    } catch (...) {
        RecordLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return nAtom;
}

QVXWIN_EXTERN_C QVXWIN_API UINT WINAPI GlobalGetAtomNameA(ATOM nAtom, LPSTR lpBuffer, int nSize) {
    if (nAtom == 0 || lpBuffer == nullptr || nSize <= 0) {
        RecordLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::string name;
        if (nAtom < kFirstStringAtom) {
            name = "#" + std::to_string(nAtom);
        } else if (std::optional<std::string> found = Atoms().Name(nAtom)) {
            name = std::move(*found);
        } else {
            RecordLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        const size_t n = name.size() < static_cast<size_t>(nSize) - 1
                             ? name.size()
                             : static_cast<size_t>(nSize) - 1;
        std::memcpy(lpBuffer, name.data(), n);
        lpBuffer[n] = '\0';
        return static_cast<UINT>(n);
    } catch (...) {
        RecordLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}
