// What a resource script defines, as the generator reads it: string-table entries and
// dialog templates with every value the resource compiler would store. Texts are UTF-16,
// converted from the script's code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qvx::rcgen {

struct StringEntry {
    uint32_t id = 0;
    uint16_t language = 0;
    std::u16string text;
};

struct DialogItem {
    uint32_t style = 0;  // WS_CHILD | WS_VISIBLE and the statement's defaults included
    uint32_t exStyle = 0;
    uint32_t helpId = 0;
    uint32_t id = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
    std::u16string windowClass;  // BUTTON, EDIT, STATIC, ... or the name the script gives
    std::u16string text;
};

struct Dialog {
    std::optional<std::u16string> name;  // upper case; empty when numeric
    uint16_t numericId = 0;
    uint16_t language = 0;
    bool extended = false;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint32_t helpId = 0;
    int16_t x = 0;
    int16_t y = 0;
    int16_t cx = 0;
    int16_t cy = 0;
    std::u16string caption;
    std::optional<std::u16string> menu;
    std::optional<std::u16string> windowClass;
    uint16_t pointSize = 0;
    uint16_t weight = 0;
    uint8_t italic = 0;
    uint8_t charSet = 1;  // DEFAULT_CHARSET
    std::optional<std::u16string> typeface;
    std::vector<DialogItem> items;
};

struct ResourceScript {
    std::vector<StringEntry> strings;
    std::vector<Dialog> dialogs;
    // Every file read, the script first, for the build's dependency list.
    std::vector<std::string> files;
};

}  // namespace qvx::rcgen
