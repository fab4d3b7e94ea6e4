/*
 * Turns a list of dialog items into lines of text and a cursor position, without touching the
 * terminal. LayOut() sets the buttons aside, sorts the other items by height, cuts them into rows,
 * and places each row's items from left to right. Widths are counted in terminal columns through
 * DisplayWidth(), not in UTF-16 units, so padding, cutting and the cursor agree with what is seen.
 * The functions share no state.
 */
#include "terminal_layout.h"

#include <algorithm>
#include <cstdlib>

namespace qvx::user {

namespace {

// An item at x = 40 starts in column 10.
constexpr int kUnitsPerColumn = 4;
constexpr int kUnitsPerRow = 8;
// Items whose middles are closer than this (dialog units) share a row.
constexpr int kSameRow = kUnitsPerRow / 2;
// Columns between the brackets, however narrow the control is.
constexpr size_t kMinFieldWidth = 6;

// Rows are matched by middles because a label and its field differ in height: y 12, cy 8 gives 16
// and y 10, cy 14 gives 17, which is one row.
int Middle(const LayoutItem& item) {
    return item.y + item.cy / 2;
}

// The end of `text` that fits in `columns`, so that the end, where one types, stays seen.
std::u16string Tail(const std::u16string& text, size_t columns) {
    size_t width = 0;
    size_t start = text.size();
    while (start > 0) {
        size_t w = DisplayWidth(text[start - 1]);
        if (width + w > columns) {
            break;
        }
        width += w;
        --start;
    }
    return text.substr(start);
}

// A surrogate pair stays whole: its high half carries both columns, and once that fits the low
// half adds 0. The result may end one column short when a wide character does not fit.
std::u16string Clip(const std::u16string& line, size_t columns) {
    size_t width = 0;
    size_t end = 0;
    while (end < line.size()) {
        size_t w = DisplayWidth(line[end]);
        if (width + w > columns) {
            break;
        }
        width += w;
        ++end;
    }
    return line.substr(0, end);
}

}  // namespace

size_t DisplayWidth(char16_t c) {
    // Low surrogates add nothing: the pair counts once, by its high half.
    if (c >= 0xDC00 && c <= 0xDFFF) {
        return 0;
    }
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                      (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
                      (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xD800 && c <= 0xDBFF) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
    return wide ? 2 : 1;
}

size_t DisplayWidth(const std::u16string& text) {
    size_t width = 0;
    for (char16_t c : text) {
        width += DisplayWidth(c);
    }
    return width;
}

// "&Save && E&xit" becomes "Save & Exit"; a single "&" at the very end is dropped.
std::u16string RemoveMnemonics(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

std::u16string Printable(std::u16string text) {
    for (char16_t& c : text) {
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            c = u'?';
        }
    }
    return text;
}

Screen LayOut(const std::u16string& caption, const std::vector<LayoutItem>& items,
              const std::u16string& keysLine, size_t width) {
    Screen screen;
    // The last column stays free, so that no line wraps and a caller can count rows by lines. The
    // test also keeps a width of 0 from wrapping round.
    const size_t columns = width > 1 ? width - 1 : 1;
    screen.lines.push_back(caption);
    screen.lines.push_back(std::u16string(std::max<size_t>(DisplayWidth(caption), 1), u'-'));

    std::vector<const LayoutItem*> placed;
    std::u16string buttons;
    for (const LayoutItem& item : items) {
        if (item.kind == LayoutItem::Kind::Button) {
            // Buttons go on one line in the order of `items`; their positions are not used.
            buttons += item.isDefault ? u"  <" + item.text + u">" : u"  [" + item.text + u"]";
        } else if (item.kind == LayoutItem::Kind::Field || !item.text.empty()) {
            placed.push_back(&item);
        }
    }
    std::stable_sort(placed.begin(), placed.end(), [](const LayoutItem* a, const LayoutItem* b) {
        return Middle(*a) < Middle(*b);
    });

    size_t i = 0;
    int previousRowY = -1;
    while (i < placed.size()) {
        // A row: the items whose middles are near the first one's.
        size_t end = i + 1;
        // Compared with the row's first item and not with the neighbour, so a row cannot drift:
        // middles 10, 13 and 16 give the rows 10, 13 and 16 alone.
        while (end < placed.size() && Middle(*placed[end]) - Middle(*placed[i]) < kSameRow) {
            ++end;
        }
        std::vector<const LayoutItem*> row(placed.begin() + static_cast<long>(i),
                                           placed.begin() + static_cast<long>(end));
        std::stable_sort(row.begin(), row.end(),
                         [](const LayoutItem* a, const LayoutItem* b) { return a->x < b->x; });
        const int rowY = row.front()->y;
        // An empty line goes before the first row and wherever tops are two rows apart: from y 10
        // to y 30 is 20, at least 16, but to y 24 is only 14.
        if (previousRowY < 0 || rowY - previousRowY >= 2 * kUnitsPerRow) {
            screen.lines.emplace_back();
        }
        previousRowY = rowY;

        std::u16string line;
        size_t lineWidth = 0;
        for (const LayoutItem* item : row) {
            const size_t column = static_cast<size_t>(std::max(0, item->x / kUnitsPerColumn));
            if (lineWidth < column) {
                line.append(column - lineWidth, u' ');
                lineWidth = column;
            } else if (lineWidth > 0 && line.back() != u' ') {
                line += u' ';  // items that run into each other stay apart
                ++lineWidth;
            }
            if (item->kind == LayoutItem::Kind::Label) {
                line += item->text;
                lineWidth += DisplayWidth(item->text);
                continue;
            }
            const size_t units = static_cast<size_t>(std::max(0, item->cx / kUnitsPerColumn));
            // The brackets come out of the control's own width: cx 80 is 20 columns, so 18 inside.
            // With cx 16 the minimum applies, and the field takes 8 columns in all.
            const size_t inner = std::max(kMinFieldWidth, units > 2 ? units - 2 : 0);
            // One column is kept for the cursor behind the text, even when the text is cut.
            std::u16string shown = Tail(item->text, inner - 1);
            const size_t shownWidth = DisplayWidth(shown);
            line += u'[';
            if (item->current) {
                // The row is not pushed yet, so the size is its index. The caption and rule come
                // before it, which leaves 0 free to mean that no field is current.
                screen.cursorLine = screen.lines.size();
                screen.cursorColumn = lineWidth + 1 + shownWidth;
            }
            line += shown;
            line.append(inner - shownWidth, u' ');
            line += u']';
            lineWidth += inner + 2;
        }
        screen.lines.push_back(line);
        i = end;
    }

    screen.lines.emplace_back();
    if (!buttons.empty()) {
        screen.lines.push_back(buttons);
    }
    screen.lines.push_back(u"  " + keysLine);

    for (std::u16string& line : screen.lines) {
        line = Clip(line, columns);
    }
    if (screen.cursorLine == 0) {
        // No field: the cursor waits at the end of the keys line.
        screen.cursorLine = screen.lines.size() - 1;
        screen.cursorColumn = DisplayWidth(screen.lines.back());
    }
    // The field may lie in the part that was clipped off; the cursor then stops at the last
    // column.
    screen.cursorColumn = std::min(screen.cursorColumn, columns);
    return screen;
}

}  // namespace qvx::user
