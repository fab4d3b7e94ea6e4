#include "objects/ansi_text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <climits>
#include <cstring>
#include <vector>
#include <memory>
#include <mutex>

#include "backend/unicode.h"
#include "qvxwin/codepage.h"

namespace qvx::dao {
namespace {

// A character the code page cannot hold becomes "?", never a look-alike: Windows would otherwise
// write its "best fit" (Omega as "O"), a value the file does not hold.
constexpr DWORD kNoBestFit = WC_NO_BEST_FIT_CHARS;

// Set, and never cleared outside tests, once a conversion put the default character for one the
// code page lacks: the process's code page is one for all its engines.
std::atomic<bool> gLostCharacters{false};

// The originals of the latest texts that lost characters, so that a client which shows Unicode
// can have them back. Only lossy conversions reach it, so the common path never locks.
class LostJournal {
  public:
    static LostJournal& Instance() {
        static LostJournal journal;
        return journal;
    }

    void Note(std::string_view ansi, std::u16string_view original) {
        const std::lock_guard lock(mutex_);
        const uint32_t count = count_.load(std::memory_order_relaxed) + 1;
        count_.store(count, std::memory_order_release);
        // A ring whose strings keep their room: a read that loses text in every record
        // allocates nothing here once it has gone round.
        Entry& entry = ring_[(count - 1) % kKept];
        Forget(&entry);
        const size_t bytes = ansi.size() + 2 * original.size();
        // Long memos are kept only while the kept texts stay within the budget: the oldest
        // are let go first, and a text larger than the budget is not kept at all.
        for (uint32_t oldest = count > kKept ? count - kKept + 1 : 1;
             keptBytes_ + bytes > kBudget && oldest < count; ++oldest) {
            Forget(&ring_[(oldest - 1) % kKept]);
        }
        if (keptBytes_ + bytes > kBudget) {
            return;
        }
        entry.ansi.assign(ansi);
        entry.original.assign(original);
        entry.taken = false;
        keptBytes_ += bytes;
    }
    // Without the lock: a client reads it around every record, and only Note changes it.
    uint32_t count() const { return count_.load(std::memory_order_acquire); }
    // The first entry after `since` whose ANSI text is `ansi`, else the first that starts with
    // it (a host buffer may hold a cut copy); marked taken, so that the same text twice gives
    // both originals.
    // Null when none is kept, or (*outOfMemory set) when the BSTR cannot be made.
    BSTR Take(uint32_t since, std::string_view ansi, bool* outOfMemory) {
        const std::lock_guard lock(mutex_);
        std::u16string_view original;
        Entry* found = Find(since, ansi, &original);
        if (found == nullptr) {
            return nullptr;
        }
        BSTR text = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(original.data()),
                                      static_cast<UINT>(original.size()));
        *outOfMemory = text == nullptr;
        Forget(found);
        return text;
    }
    // The same original copied to `out`, which holds `capacity` units: its length, and taken,
    // when it fits; its length, and kept, when it does not; nothing when none is kept.
    std::optional<size_t> TakeInto(uint32_t since, std::string_view ansi, char16_t* out,
                                   size_t capacity) {
        const std::lock_guard lock(mutex_);
        std::u16string_view original;
        Entry* found = Find(since, ansi, &original);
        if (found == nullptr) {
            return std::nullopt;
        }
        if (original.size() <= capacity) {
            std::memcpy(out, original.data(), original.size() * sizeof(char16_t));
            Forget(found);
        }
        return original.size();
    }

  private:
    // Enough for every text of a record of 255 fields, twice over.
    static constexpr size_t kKept = 512;
    // Bytes the kept texts may hold together: long memos are not held by hundreds.
    static constexpr size_t kBudget = size_t{64} << 20;
    struct Entry {
        std::string ansi;
        std::u16string original;
        bool taken = true;  // an empty slot gives nothing
    };

    // How many units of the original's longest start have an ANSI form no longer than
    // `bytes`.
    Entry* Find(uint32_t since, std::string_view ansi) {
        const uint32_t oldest = count_ > kKept ? count_ - kKept + 1 : 1;
        Entry* found = nullptr;
        for (uint32_t sequence = std::max(oldest, since + 1); sequence <= count_; ++sequence) {
            Entry& entry = ring_[(sequence - 1) % kKept];
            if (entry.taken || !entry.ansi.starts_with(ansi)) {
                continue;
            }
            if (entry.ansi.size() == ansi.size()) {
                return &entry;
            }
            if (found == nullptr) {
                found = &entry;
            }
        }
        return found;
    }
    // The original of a cut copy is cut where the copy is.
    static std::u16string_view OriginalOf(const Entry& entry, std::string_view ansi) {
        return entry.ansi.size() != ansi.size()
                   ? std::u16string_view(entry.original).substr(0, CutUnits(entry.original, ansi.size()))
                   : std::u16string_view(entry.original);
    }
    static size_t CutUnits(const std::u16string& original, size_t bytes) {
        size_t used = 0;
        size_t units = 0;
        while (units < original.size()) {
            const size_t step = (original[units] >= 0xD800 && original[units] < 0xDC00 &&
                                 units + 1 < original.size())
                                    ? 2
                                    : 1;
            const int width = WideCharToMultiByte(
                CP_ACP, kNoBestFit, reinterpret_cast<LPCWSTR>(original.data() + units),
                static_cast<int>(step), nullptr, 0, nullptr, nullptr);
            if (width <= 0 || used + static_cast<size_t>(width) > bytes) {
                break;
            }
            used += static_cast<size_t>(width);
            units += step;
        }
        return units;
    }

    // The entry Take gives and its original (cut where a cut copy ends); null when none is.
    Entry* Find(uint32_t since, std::string_view ansi, std::u16string_view* original) {
        const uint32_t count = count_.load(std::memory_order_relaxed);
        const uint32_t oldest = count > kKept ? count - kKept + 1 : 1;
        Entry* found = nullptr;
        for (uint32_t sequence = std::max(oldest, since + 1); sequence <= count; ++sequence) {
            Entry& entry = ring_[(sequence - 1) % kKept];
            if (entry.taken || !entry.ansi.starts_with(ansi)) {
                continue;
            }
            if (entry.ansi.size() == ansi.size()) {
                found = &entry;
                break;
            }
            if (found == nullptr) {
                found = &entry;
            }
        }
        if (found != nullptr) {
            *original = found->ansi.size() != ansi.size()
                            ? std::u16string_view(found->original)
                                  .substr(0, CutUnits(found->original, ansi.size()))
                            : std::u16string_view(found->original);
        }
        return found;
    }

    // Marks the entry given or dropped; a long text's room goes back to the heap.
    void Forget(Entry* entry) {
        if (!entry->taken) {
            keptBytes_ -= entry->ansi.size() + 2 * entry->original.size();
            entry->taken = true;
        }
        if (entry->ansi.capacity() > kKeptRoom) {
            std::string().swap(entry->ansi);
            std::u16string().swap(entry->original);
        }
    }
    // The room an entry keeps for the next text: more than a Text field's, less than a memo's.
    static constexpr size_t kKeptRoom = 4096;

    mutable std::mutex mutex_;
    size_t keptBytes_ = 0;
    std::atomic<uint32_t> count_{0};  // changed under the lock only
    std::vector<Entry> ring_ = std::vector<Entry>(kKept);
};

void NoteLost(std::string_view ansi, std::u16string_view original) {
    gLostCharacters.store(true, std::memory_order_relaxed);
    LostJournal::Instance().Note(ansi, original);
}

// A direct map from UTF-16 units to the ANSI code page's bytes, where one exists: for a
// single-byte code page every unit outside the surrogates is one byte; for a double-byte one
// only ASCII is mapped, and only when the code page writes it unchanged. Built once from the
// platform's own conversion, so the fast path gives exactly its bytes.
class UnitMap {
  public:
    static const UnitMap& Instance() {
        static const UnitMap map;
        return map;
    }

    // The text's bytes into `out` (text.size() of them); false when some unit is not mapped.
    bool Convert(std::u16string_view text, char* out) const {
        char* const start = out;
        if (asciiIdentity_) {
            // Copied as it is checked, in one pass; text that is not all ASCII is written again.
            char16_t all = 0;
            for (size_t i = 0; i < text.size(); ++i) {
                all |= text[i];
                out[i] = static_cast<char>(text[i]);
            }
            if (all < 0x80) {
                return true;
            }
        }
        const size_t limit = singleByte_ ? 0x10000 : (asciiIdentity_ ? 0x80 : 0);
        bool lost = false;
        for (const char16_t unit : text) {
            if (unit >= limit || (unit >= 0xD800 && unit <= 0xDFFF)) {
                return false;
            }
            *out++ = static_cast<char>(singleByte_ ? (*bytes_)[unit] : unit);
            lost = lost || (singleByte_ && (*lost_)[unit]);
        }
        if (lost) {
            NoteLost({start, text.size()}, text);
        }
        return true;
    }
    bool Mapped(std::u16string_view text) const {
        const size_t limit = singleByte_ ? 0x10000 : (asciiIdentity_ ? 0x80 : 0);
        for (const char16_t unit : text) {
            if (unit >= limit || (unit >= 0xD800 && unit <= 0xDFFF)) {
                return false;
            }
        }
        return true;
    }

  private:
    UnitMap() {
        asciiIdentity_ = true;
        for (char16_t unit = 0; unit < 0x80; ++unit) {
            char byte = 0;
            if (OneByte(unit, &byte) != 1 || byte != static_cast<char>(unit)) {
                asciiIdentity_ = false;
            }
        }
        CPINFO info{};
        if (GetCPInfo(CP_ACP, &info) == FALSE || info.MaxCharSize != 1) {
            return;
        }
        bytes_ = std::make_unique<std::array<uint8_t, 0x10000>>();
        lost_ = std::make_unique<std::bitset<0x10000>>();
        for (uint32_t unit = 0; unit < 0x10000; ++unit) {
            if (unit >= 0xD800 && unit <= 0xDFFF) {
                continue;
            }
            char byte = 0;
            bool lost = false;
            if (OneByte(static_cast<char16_t>(unit), &byte, &lost) != 1) {
                bytes_.reset();
                lost_.reset();
                return;
            }
            (*bytes_)[unit] = static_cast<uint8_t>(byte);
            (*lost_)[unit] = lost;
        }
        singleByte_ = true;
    }

    static int OneByte(char16_t unit, char* byte, bool* lost = nullptr) {
        char out[4] = {};
        BOOL usedDefault = FALSE;
        const auto* wide = reinterpret_cast<LPCWSTR>(&unit);
        const int written = WideCharToMultiByte(CP_ACP, kNoBestFit, wide, 1, out, sizeof out,
                                                nullptr, &usedDefault);
        *byte = out[0];
        if (lost != nullptr) {
            *lost = usedDefault != FALSE;
        }
        return written;
    }

    bool asciiIdentity_ = false;
    bool singleByte_ = false;
    std::unique_ptr<std::array<uint8_t, 0x10000>> bytes_;
    std::unique_ptr<std::bitset<0x10000>> lost_;  // the units written as the default character
};

}  // namespace

size_t AnsiLength(std::u16string_view text) {
    if (UnitMap::Instance().Mapped(text)) {
        return text.size();
    }
    return AnsiFromUtf16(text).size();
}

BSTR NewAnsiBstr(std::u16string_view text) {
    if (text.size() > INT_MAX / 4) {
        return NewBstr({});
    }
    BSTR out = SysAllocStringByteLen(nullptr, static_cast<UINT>(text.size()));
    if (out == nullptr) {
        return nullptr;
    }
    if (UnitMap::Instance().Convert(text, reinterpret_cast<char*>(out))) {
        return out;
    }
    SysFreeString(out);
    return NewBstr(AnsiFromUtf16(text));
}

std::string AnsiFromUtf16(std::u16string_view text) {
    std::string out;
    AssignAnsiFromUtf16(text, &out);
    return out;
}

void AssignAnsiFromUtf16(std::u16string_view text, std::string* out) {
    if (text.empty() || text.size() > INT_MAX / 4) {
        out->clear();
        return;
    }
    out->resize(text.size());
    if (UnitMap::Instance().Convert(text, out->data())) {
        return;
    }
    const int length = static_cast<int>(text.size());
    const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
    const int needed =
        WideCharToMultiByte(CP_ACP, kNoBestFit, wide, length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        out->clear();
        return;
    }
    out->resize(static_cast<size_t>(needed));
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, kNoBestFit, wide, length, out->data(), needed,
                                            nullptr, &usedDefault);
    out->resize(written > 0 ? static_cast<size_t>(written) : 0);
    if (usedDefault != FALSE) {
        NoteLost(*out, text);
    }
}

bool LostCharacters() { return gLostCharacters.load(std::memory_order_relaxed); }

void ForgetLostCharacters() { gLostCharacters.store(false, std::memory_order_relaxed); }

uint32_t LostCount() { return LostJournal::Instance().count(); }

std::optional<size_t> TakeLostOriginalInto(uint32_t since, std::string_view ansi, char16_t* out,
                                           size_t capacity) {
    return LostJournal::Instance().TakeInto(since, ansi, out, capacity);
}

BSTR TakeLostOriginal(uint32_t since, std::string_view ansi, bool* outOfMemory) {
    *outOfMemory = false;
    return LostJournal::Instance().Take(since, ansi, outOfMemory);
}

std::u16string Utf16FromAnsi(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX / 2) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::u16string out(static_cast<size_t>(needed), u'\0');
    const int written = MultiByteToWideChar(CP_ACP, 0, text.data(), length,
                                            reinterpret_cast<LPWSTR>(out.data()), needed);
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::string AnsiFromUtf8(std::string_view text) {
    return AnsiFromUtf16(Utf16FromUtf8(text));
}

std::string_view BstrBytes(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(text), SysStringByteLen(text));
}

BSTR NewBstr(std::string_view bytes) {
    return SysAllocStringByteLen(bytes.data(), static_cast<UINT>(bytes.size()));
}

bool SameName(std::string_view a, std::string_view b) {
    // lstrcmpiA stops at a NUL; names with one inside compare by their bytes.
    if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) {
        return a == b;
    }
    return lstrcmpiA(std::string(a).c_str(), std::string(b).c_str()) == 0;
}

}  // namespace qvx::dao
