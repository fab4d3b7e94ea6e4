// Text the ANSI code page could not hold, taken back in Unicode. The driver hands every text
// out in the ANSI code page, as its hosts need, and the engine turns a character that page
// lacks into "?"; the engine also keeps the originals of those few texts, which qvx asks for
// by the ANSI copy it was given (TextConversion, include/qvx/dao.h), so that it writes every
// character the file holds.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "driver_library.h"
#include "engine_values.h"
#include "qvxwin/comptr.h"

namespace qvx::host {

class OriginalText {
  public:
    // Without the engine's TextConversion it restores nothing, and texts keep their "?". The
    // first span begins with the process, so that names described before are found.
    explicit OriginalText(const DriverExports& driver);
    OriginalText(const OriginalText&) = delete;
    OriginalText& operator=(const OriginalText&) = delete;

    // Starts a span: the texts the engine hands out from now on are the ones Restore looks
    // for; what the last span lost and was not restored is forgotten. One engine call.
    void Mark();
    // Ends a span whose texts were all shown, after LostSinceMark: a loss in it that Restore
    // did not take back counts as text written with its "?" (see AnyUnrestored). Starts the
    // next span where LostSinceMark counted.
    void Settle();
    // Whether a text handed out since the mark lost characters. One engine call.
    bool LostSinceMark();
    // UTF-8 text decoded from an ANSI copy that holds "?", replaced by its original when the
    // engine kept one from the span; left as it is otherwise (a "?" can be the file's own).
    void Restore(std::string* utf8);
    // The same for a text whose ANSI copy the caller still has.
    void Restore(std::string* utf8, std::string_view ansi);
    // The original of an ANSI copy holding "?" as UTF-8 into *utf8, and true; false, *utf8 as
    // it was, when the engine kept none from the span (the copy's "?" are then written).
    bool Take(std::string_view ansi, std::string* utf8);

    // Whether, in this process, a span ended with a loss that was not taken back.
    static bool AnyUnrestored() { return unrestored_; }

  private:
    long Count();
    // The ANSI copy as the BSTR the engine takes, one kept for each length up to that of the
    // longest Text field: a read that loses text in every record would make and free one each.
    BSTR AnsiCopy(std::string_view ansi, Bstr* once);

    static constexpr size_t kKeptCopies = 257;
    std::array<Bstr, kKeptCopies> copies_;
    std::vector<WCHAR> takenText_ = std::vector<WCHAR>(512);  // the last original taken
    ComPtr<TextConversion> conversion_;
    long mark_ = 0;
    long last_ = 0;
    long taken_ = 0;  // originals restored since the mark
    bool missed_ = false;  // a text with "?" since the mark had no original
    static bool unrestored_;
};

}  // namespace qvx::host
