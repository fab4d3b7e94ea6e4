// The database definition page (page 0): recognising the file, unmasking the
// header area and reading what it stores (version, code page, sort order,
// creation date, database key, the database password as the format stores it,
// and whether an ACE file is encrypted with an Office scheme).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jet/format/format.h"

namespace qvx::jet::format {

struct HeaderFacts {
    Version version = Version::kJet4;
    bool ace = false;
    uint32_t pageSize = 0;
    uint16_t codePage = 0;
    uint16_t sortOrder = 0;
    uint8_t sortOrderVersion = 0;
    std::optional<double> creationDate;  // absent in Jet 3
    uint32_t databaseKey = 0;            // non-zero: pages other than 0 are RC4-encoded
    bool officeEncrypted = false;        // ACE with a CryptoAPI or agile descriptor
    // Unmasked password bytes: code page bytes (Jet 3) or UTF-16LE (Jet 4/ACE),
    // trailing zeros removed. Empty when the database has no password.
    std::vector<uint8_t> password;
};

enum class HeaderStatus { kOk, kNotAccess, kUnknownVersion, kTooShort };

// Unmasks the header area of a page 0 image in place (the mask is symmetric, so
// applying it again masks the page again).
void ApplyHeaderMask(const Layout& layout, std::span<uint8_t> page0);

// The extra mask that Jet 4 and later apply to the password: the creation date's
// whole-day number as a little-endian 32-bit integer.
void ApplyPasswordDateMask(double creationDate, std::span<uint8_t> password);

// Reads the facts from a raw (masked) page 0 image of at least `kJet3PageSize`
// bytes. `page0` is left unchanged.
HeaderStatus ReadHeader(std::span<const uint8_t> page0, HeaderFacts* out);

}  // namespace qvx::jet::format
