// A connect string taken apart: the connect type (the first item, when it is no KEY=value item)
// and its KEY=value items, separated by ";". "" and "MS Access" are Access files, "ODBC" an
// ODBC source, anything else an installable ISAM ("Paradox 4.X", "dBASE IV", "Btrieve", ...).
// Keys and types compare without regard to ASCII case. A value in braces ("PWD={a;b}") may hold
// ";". Text is UTF-16, as everywhere behind the object model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::dao {

// ASCII-only case folding, enough for keys, connect types and names of our own.
bool EqualsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b);
// The order of names in a catalog (TableDefs, QueryDefs): without regard to ASCII case.
bool NameBeforeIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);

class ConnectString {
  public:
    struct Item {
        std::u16string key;    // trimmed; empty for an item without "="
        std::u16string value;  // as written (braces kept)
        std::u16string text;   // the item as written
    };

    ConnectString() = default;
    // Every text it holds is wiped when it goes: a PWD item is a password.
    ~ConnectString();
    ConnectString(const ConnectString&) = default;
    ConnectString(ConnectString&&) = default;
    ConnectString& operator=(const ConnectString&) = default;
    ConnectString& operator=(ConnectString&&) = default;
    static ConnectString Parse(std::u16string text);

    const std::u16string& text() const { return text_; }
    // The connect type, trimmed; empty when the first item is a KEY=value item or empty.
    const std::u16string& type() const { return type_; }
    // Every item as written, the connect type's included, in order.
    const std::vector<Item>& items() const { return items_; }
    bool IsAccess() const;
    bool IsOdbc() const;

    // The value of the first item with this key, braces removed; nullopt when absent. The
    // caller wipes a password it takes (WipeString, base/wipe.h).
    std::optional<std::u16string> Value(std::u16string_view key) const;
    std::optional<std::u16string> Password() const { return Value(u"PWD"); }
    // The text with every PWD item left out: what may be shown or reported.
    std::u16string WithoutPassword() const;
    // Zeroes every character the string holds (its password too) and leaves it empty.
    void Wipe();

  private:
    std::u16string text_;
    std::u16string type_;
    std::vector<Item> items_;
};

}  // namespace qvx::dao
