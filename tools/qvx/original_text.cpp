#include "original_text.h"

#include <cstring>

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

BSTR OriginalText::AnsiCopy(std::string_view ansi, Bstr* once) {
    if (ansi.size() >= kKeptCopies) {
        *once->Put() = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(ansi.size()));
        return once->get();
    }
    Bstr& kept = copies_[ansi.size()];
    if (kept.get() == nullptr) {
        *kept.Put() = SysAllocStringByteLen(ansi.data(), static_cast<UINT>(ansi.size()));
    } else if (!ansi.empty()) {
        std::memcpy(reinterpret_cast<char*>(kept.get()), ansi.data(), ansi.size());
    }
    return kept.get();
}

bool OriginalText::Take(std::string_view ansi, std::string* utf8) {
    if (!conversion_) {
        return false;
    }
    Bstr once;
    const BSTR copy = AnsiCopy(ansi, &once);
    if (copy == nullptr) {
        missed_ = true;  // out of memory: the text keeps its "?"
        return false;
    }
    // Into a buffer kept from text to text, grown once for a longer original.
    long length = 0;
    HRESULT hr = conversion_->TakeOriginalInto(mark_, copy, takenText_.data(),
                                               static_cast<long>(takenText_.size()), &length);
    if (hr == S_FALSE && static_cast<size_t>(length) > takenText_.size()) {
        takenText_.resize(static_cast<size_t>(length));
        hr = conversion_->TakeOriginalInto(mark_, copy, takenText_.data(),
                                           static_cast<long>(takenText_.size()), &length);
    }
    if (hr != S_OK) {
        missed_ = true;
        return false;
    }
    ++taken_;
    AssignUtf8FromUtf16(utf8, takenText_.data(), static_cast<size_t>(length));
    return true;
}

}  // namespace qvx::host
