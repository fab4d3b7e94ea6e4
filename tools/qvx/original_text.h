// Text the ANSI code page could not hold, taken back in Unicode. The driver hands every text
// out in the ANSI code page, as its hosts need, and the engine turns a character that page
// lacks into "?"; the engine also keeps the originals of those few texts, which qvx asks for
// by the ANSI copy it was given (TextConversion, include/qvx/dao.h), so that it writes every
// character the file holds.
#pragma once

#include <string>
#include <string_view>

#include "driver_library.h"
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
    void Restore(std::string* utf8, std::string_view ansi) { Replace(utf8, ansi); }
    // The same, telling whether *utf8 now holds the original (left as it is otherwise), so
    // that a caller can take a text back before it decodes the ANSI copy at all.
    bool Replace(std::string* utf8, std::string_view ansi);

    // Whether, in this process, a span ended with a loss that was not taken back.
    static bool AnyUnrestored() { return unrestored_; }

  private:
    long Count();

    ComPtr<TextConversion> conversion_;
    // The room originals are taken into, kept from text to text: a read can take one back
    // for every record.
    std::u16string room_ = std::u16string(256, u'\0');
    long mark_ = 0;
    long last_ = 0;
    long taken_ = 0;  // originals restored since the mark
    bool missed_ = false;  // a text with "?" since the mark had no original
    static bool unrestored_;
};

}  // namespace qvx::host
