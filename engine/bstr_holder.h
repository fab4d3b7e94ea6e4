// BstrHolder: the owner of one BSTR an engine getter returns (get_Name, get_Description, ...),
// freed exactly once when the holder goes out of scope or receives the next one.
//
// The engine's BSTRs carry 8-bit text of the process code page (made by byte length), so the
// holder reads them as NUL-terminated 8-bit text; a null BSTR is the empty text.
#pragma once

#include "qvxwin/oleauto.h"

class BstrHolder {
  public:
    BstrHolder() noexcept = default;
    ~BstrHolder() { SysFreeString(text_); }
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;

    // Frees what the holder held and hands out the place a getter stores its BSTR in.
    BSTR* Receive() noexcept {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    // The text, "" for a null BSTR; valid while the holder holds it.
    const char* Text() const noexcept {
        return text_ != nullptr ? reinterpret_cast<const char*>(text_) : "";
    }

  private:
    BSTR text_ = nullptr;
};
