#include "jet/format/header.h"

#include <cmath>
#include <cstring>

#include "jet/format/bytes.h"
#include "jet/format/rc4.h"

namespace qvx::jet::format {

void ApplyHeaderMask(const Layout& layout, std::span<uint8_t> page0) {
    if (!InRange(page0.size(), kHeaderMaskOffset, layout.headerMaskLength))
        return;
    Rc4WithKey32(kHeaderMaskKey, page0.subspan(kHeaderMaskOffset, layout.headerMaskLength));
}

void ApplyPasswordDateMask(double creationDate, std::span<uint8_t> password) {
    // The mask is the date truncated to an integer; a value out of range of
    // int32 cannot come from Access, and is treated as 0 rather than overflowing.
    int32_t whole = 0;
    if (std::isfinite(creationDate) && creationDate > -2147483648.0 &&
        creationDate < 2147483648.0) {
        whole = static_cast<int32_t>(creationDate);
    }
    const uint32_t m = static_cast<uint32_t>(whole);
    const uint8_t mask[4] = {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8),
                             static_cast<uint8_t>(m >> 16), static_cast<uint8_t>(m >> 24)};
    for (size_t i = 0; i < password.size(); ++i) password[i] ^= mask[i % 4];
}

HeaderStatus ReadHeader(std::span<const uint8_t> page0, HeaderFacts* out) {
    if (page0.size() < kJet3PageSize)
        return HeaderStatus::kTooShort;
    if (std::memcmp(page0.data(), kFileMagic, sizeof kFileMagic) != 0)
        return HeaderStatus::kNotAccess;
    const char* sig = reinterpret_cast<const char*>(page0.data() + kSignatureOffset);
    const bool jet = std::memcmp(sig, kJetSignature, kSignatureLength) == 0;
    const bool ace = std::memcmp(sig, kAceSignature, kSignatureLength) == 0;
    if (!jet && !ace)
        return HeaderStatus::kNotAccess;

    const uint8_t v = page0[kVersionOffset];
    if (v > static_cast<uint8_t>(Version::kAce17))
        return HeaderStatus::kUnknownVersion;
    // ACE signatures go with ACE versions, Jet signatures with Jet 3 and 4.
    if (ace != (v >= static_cast<uint8_t>(Version::kAce12)))
        return HeaderStatus::kUnknownVersion;

    HeaderFacts f;
    f.version = static_cast<Version>(v);
    f.ace = ace;
    const Layout& layout = LayoutFor(f.version);
    f.pageSize = layout.pageSize;
    if (page0.size() < f.pageSize)
        return HeaderStatus::kTooShort;

    std::vector<uint8_t> page(page0.begin(), page0.begin() + f.pageSize);
    ApplyHeaderMask(layout, page);
    const uint8_t* p = page.data();
    f.codePage = U16(p + kCodePageOffset);
    f.databaseKey = U32(p + kDatabaseKeyOffset);
    if (layout.jet3) {
        f.sortOrder = U16(p + kSortOrderOffsetJet3);
    } else {
        f.sortOrder = U16(p + kSortOrderOffsetJet4);
        f.sortOrderVersion = p[kSortOrderOffsetJet4 + 3];
        f.creationDate = F64(p + kCreationDateOffset);
    }

    f.password.assign(p + kPasswordOffset, p + kPasswordOffset + layout.passwordLength);
    if (f.creationDate)
        ApplyPasswordDateMask(*f.creationDate, f.password);
    // The stored password is zero-padded; Jet 4 pads in whole UTF-16 units.
    size_t n = f.password.size();
    if (layout.jet3) {
        while (n > 0 && f.password[n - 1] == 0) --n;
    } else {
        while (n >= 2 && f.password[n - 1] == 0 && f.password[n - 2] == 0) n -= 2;
    }
    f.password.resize(n);

    // ACE files that Office encrypted keep a non-zero key and an encryption
    // descriptor; their pages cannot be read without that scheme.
    f.officeEncrypted = ace && f.databaseKey != 0;
    *out = std::move(f);
    return HeaderStatus::kOk;
}

}  // namespace qvx::jet::format
