#include "original_text.h"

#include <climits>

#include "engine_values.h"
#include "utf8_text.h"

namespace qvx::host {

bool OriginalText::unrestored_ = false;

OriginalText::OriginalText(const DriverExports& driver) {
    DBEngine* engine = driver.GetDAODBEngine == nullptr ? nullptr : driver.GetDAODBEngine();
    if (engine == nullptr ||
        FAILED(engine->QueryInterface(IID_TextConversion, conversion_.PutVoid()))) {
        conversion_.Reset();
    }
}

long OriginalText::Count() {
    long count = last_;
    if (conversion_ && SUCCEEDED(conversion_->get_LostCount(&count))) {
        last_ = count;
    }
    return last_;
}

void OriginalText::Mark() {
    mark_ = Count();
    taken_ = 0;
    missed_ = false;
}

void OriginalText::Settle() {
    // A text kept its "?" and the engine counted more losses than were taken back (it counts
    // each conversion: a value read twice counts twice).
    // Taking originals changes no count: the one LostSinceMark read still holds.
    if (missed_ && last_ - mark_ > taken_) {
        unrestored_ = true;
    }
    mark_ = last_;
    taken_ = 0;
    missed_ = false;
}

bool OriginalText::LostSinceMark() { return conversion_ && Count() != mark_; }

void OriginalText::Restore(std::string* utf8) {
    if (!conversion_ || utf8->find('?') == std::string::npos) {
        return;
    }
    const std::optional<std::string> ansi = AnsiFromUtf8(*utf8);
    if (!ansi) {
        missed_ = true;
        return;
    }
    Restore(utf8, *ansi);
}

bool OriginalText::Replace(std::string* utf8, std::string_view ansi) {
    if (!conversion_ || ansi.find('?') == std::string_view::npos) {
        return false;
    }
    if (ansi.size() > LONG_MAX) {
        missed_ = true;
        return false;
    }
    long units = 0;
    HRESULT hr = conversion_->TakeOriginalInto(mark_, ansi.data(), static_cast<long>(ansi.size()),
                                               reinterpret_cast<OLECHAR*>(room_.data()),
                                               static_cast<long>(room_.size()), &units);
    if (hr == S_OK && units > static_cast<long>(room_.size())) {
        room_.resize(static_cast<size_t>(units));
        hr = conversion_->TakeOriginalInto(mark_, ansi.data(), static_cast<long>(ansi.size()),
                                           reinterpret_cast<OLECHAR*>(room_.data()),
                                           static_cast<long>(room_.size()), &units);
    }
    if (hr != S_OK || units < 0 || units > static_cast<long>(room_.size())) {
        missed_ = true;
        return false;
    }
    ++taken_;
    AssignUtf8FromUtf16(utf8, reinterpret_cast<const WCHAR*>(room_.data()),
                        static_cast<size_t>(units));
    return true;
}

}  // namespace qvx::host
