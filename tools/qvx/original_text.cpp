#include "original_text.h"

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

void OriginalText::Restore(std::string* utf8, std::string_view ansi) {
    if (ansi.find('?') != std::string_view::npos) {
        Take(ansi, utf8);
    }
}

bool OriginalText::Take(std::string_view ansi, std::string* utf8) {
    if (!conversion_) {
        return false;
    }
    Bstr original;
    if (conversion_->TakeOriginal(mark_, Bstr(ansi).get(), original.Put()) != S_OK) {
        missed_ = true;
        return false;
    }
    ++taken_;
    AssignUtf8FromUtf16(utf8, original.get(), SysStringLen(original.get()));
    return true;
}

}  // namespace qvx::host
