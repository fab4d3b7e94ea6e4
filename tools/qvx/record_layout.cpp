#include "record_layout.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host_dates.h"
#include "qvx/dao_types.h"
#include "utf8_text.h"

namespace qvx::host {

namespace {

constexpr size_t kMaxBufferSize = 0xFFFF;

template <typename T>
T Load(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool IsDeliveredType(uint16_t engineType) {
    switch (engineType) {
        case dbBoolean:
        case dbByte:
        case dbInteger:
        case dbLong:
        case dbCurrency:
        case dbSingle:
        case dbDouble:
        case dbDate:
        case dbText:
        case dbLongBinary:
        case dbMemo:
            return true;
        default:
            return false;
    }
}

// Bytes the engine form of a type takes (only the types qvx asks for there).
uint16_t EngineWidth(uint16_t engineType) {
    return engineType == dbSingle ? 4 : 8;
}

// Digits of `value`; `trailingZeros` how many of them end it.
int CountDigits(uint32_t value, int* trailingZeros) {
    int digits = 0;
    *trailingZeros = 0;
    bool inTrail = true;
    do {
        if (inTrail && value % 10 == 0) {
            ++*trailingZeros;
        } else {
            inTrail = false;
        }
        ++digits;
        value /= 10;
    } while (value != 0);
    return digits;
}

// The shortest text of a double of at most four decimals from 0.001 up to 32 bits of units:
// the amounts most tables hold, which the general shortest search formats several times
// slower. Below 0.001 the exponent form can be the shorter; above, only for a whole number
// with enough trailing zeros, which is left to the general search too. Its length at `out`
// (kNumberCapacity bytes), or 0 for any value the quick form does not serve.
size_t FewDecimalsText(double value, char* out) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 0.001 && magnitude < 1e9)) {
        return 0;
    }
    static constexpr double kScales[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    for (int places = 0; places <= 4; ++places) {
        const double scaled = magnitude * kScales[places];
        if (scaled >= 4e9) {
            return 0;
        }
        const auto units = static_cast<uint32_t>(scaled + 0.5);
        // The decimal units / 10^places names this double: it is a text that reads back, and
        // no text of fewer decimals does (those were tried first).
        if (static_cast<double>(units) / kScales[places] != magnitude) {
            continue;
        }
        if (places == 0) {
            int trailingZeros = 0;
            const int digits = CountDigits(units, &trailingZeros);
            const int significant = digits - trailingZeros;
            const int exponentForm = (significant > 1 ? significant + 1 : 1) + 4;  // "1.2e+05"
            if (exponentForm < digits) {
                return 0;
            }
        }
        char text[24];
        char* end = text + sizeof text;
        char* p = end;
        uint32_t rest = units;
        for (int i = 0; i < places; ++i) {
            *--p = static_cast<char>('0' + rest % 10);
            rest /= 10;
        }
        if (places > 0) {
            *--p = '.';
        }
        do {
            *--p = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (value < 0) {
            *--p = '-';
        }
        const auto length = static_cast<size_t>(end - p);
        std::memcpy(out, p, length);
        return length;
    }
    return 0;
}

// Room for any number's shortest text.
constexpr size_t kNumberCapacity = 64;

// The shortest text at `out` (kNumberCapacity bytes); its length. Written in place: a cell
// takes it without a string between.
template <typename T>
size_t WriteShortest(T value, char* out) {
    if constexpr (std::is_same_v<T, double>) {
        if (const size_t length = FewDecimalsText(value, out); length != 0) {
            return length;
        }
    }
    std::string_view text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-Infinity" : "Infinity";
    } else {
        const auto [end, error] = std::to_chars(out, out + kNumberCapacity, value);
        return error == std::errc() ? static_cast<size_t>(end - out) : 0;
    }
    std::memcpy(out, text.data(), text.size());
    return text.size();
}

template <typename T>
std::string Shortest(T value) {
    char text[kNumberCapacity];
    return std::string(text, WriteShortest(value, text));
}

template <typename T>
void SetShortest(T value, Cell* cell) {
    char text[kNumberCapacity];
    cell->SetNumber({text, WriteShortest(value, text)});
}

// Without a string of its own: a cell keeps its capacity from record to record.
void SetInteger(int32_t number, Cell* cell) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    cell->SetNumber(error == std::errc() ? std::string_view(digits, end - digits)
                                         : std::string_view());
}

}  // namespace

std::string ShortestText(double value) {
    return Shortest(value);
}
std::string ShortestText(float value) {
    return Shortest(value);
}

std::string CurrencyText(int64_t tenThousandths) {
    const bool negative = tenThousandths < 0;
    // The magnitude of the most negative count does not fit an int64.
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(tenThousandths)
                                        : static_cast<uint64_t>(tenThousandths);
    // Built backwards in a buffer: this runs for every currency value of a read.
    char text[32];
    char* end = text + sizeof text;
    char* p = end;
    // 64-bit division is a library call on this target: amounts below 2^32 ten-thousandths
    // (about 429,000) are taken apart in 32 bits.
    unsigned fraction = 0;
    uint64_t whole = 0;
    if (magnitude <= UINT32_MAX) {
        const auto small = static_cast<uint32_t>(magnitude);
        fraction = small % 10000;
        whole = small / 10000;
    } else {
        fraction = static_cast<unsigned>(magnitude % 10000);
        whole = magnitude / 10000;
    }
    if (fraction != 0) {
        int places = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --places;
        }
        for (int i = 0; i < places; ++i) {
            *--p = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        *--p = '.';
    }
    for (; whole > UINT32_MAX; whole /= 10) {
        *--p = static_cast<char>('0' + whole % 10);
    }
    auto rest = static_cast<uint32_t>(whole);
    do {
        *--p = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (negative) {
        *--p = '-';
    }
    return std::string(p, end);
}

std::optional<RecordLayout> RecordLayout::Plan(DataFileInfo* info,
                                               const std::vector<uint16_t>& chosen,
                                               bool datesAsText, std::string* error) {
    RecordLayout layout;
    FieldInfo* fields = info->fields;
    const uint16_t fieldCount = info->fieldCount;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        fields[i].inRecord = 0;
        fields[i].recordOffset = 0;
        fields[i].inEngineRecord = 0;
        fields[i].engineRecordOffset = 0;
    }
    // The driver fills its slots in field order, so the null flags come in field order.
    std::vector<bool> wanted(fieldCount, false);
    for (const uint16_t number : chosen) {
        wanted[number] = true;
    }
    const auto exactForm = [datesAsText](uint16_t engineType) {
        return engineType == dbCurrency || engineType == dbSingle || engineType == dbDouble ||
               (engineType == dbDate && !datesAsText);
    };
    std::vector<size_t> slotOfField(fieldCount, 0);
    size_t recordSlots = 0;
    size_t engineSlots = 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
        if (wanted[i] && IsDeliveredType(fields[i].engineType)) {
            slotOfField[i] = exactForm(fields[i].engineType) ? engineSlots++ : recordSlots++;
        }
    }
    for (const uint16_t number : chosen) {
        FieldInfo& field = fields[number];
        ColumnLayout column;
        char* name = field.name;
        column.name = name == nullptr ? std::string() : Utf8FromAnsi(name);
        column.fieldNumber = number;
        column.hostType = field.hostType;
        column.engineType = field.engineType;
        column.hostLength = field.hostLength;
        column.delivered = IsDeliveredType(column.engineType);
        if (column.delivered && field.inRecord == 0 && field.inEngineRecord == 0) {
            if (exactForm(column.engineType)) {
                column.inRecord = false;
                column.inEngineRecord = true;
                column.engineOffset = static_cast<uint16_t>(layout.engineRecordSize_);
                column.engineSlot = slotOfField[number];
                layout.engineRecordSize_ += EngineWidth(column.engineType);
                field.inEngineRecord = 1;
                field.engineRecordOffset = column.engineOffset;
                ++layout.engineRecordFieldCount_;
            } else {
                column.recordOffset = static_cast<uint16_t>(layout.recordSize_);
                column.recordSlot = slotOfField[number];
                layout.recordSize_ += column.hostLength;
                field.inRecord = 1;
                field.recordOffset = column.recordOffset;
                ++layout.recordFieldCount_;
            }
        } else if (column.delivered) {
            // The same field asked for twice shares its place.
            for (const ColumnLayout& earlier : layout.columns_) {
                if (earlier.fieldNumber == number) {
                    column = earlier;
                    break;
                }
            }
        }
        if (layout.recordSize_ > kMaxBufferSize || layout.engineRecordSize_ > kMaxBufferSize) {
            *error =
                "the chosen fields do not fit the driver's record buffer (choose fewer with "
                "--fields)";
            return std::nullopt;
        }
        layout.columns_.push_back(std::move(column));
    }
    info->recordFieldCount = static_cast<uint16_t>(layout.recordFieldCount_);
    info->engineRecordFieldCount = static_cast<uint16_t>(layout.engineRecordFieldCount_);
    return layout;
}

void DecodeValue(const ColumnLayout& column, const uint8_t* record, const uint8_t* engineRecord,
                 bool datesAsText, Cell* cell) {
    const uint8_t* value = record + column.recordOffset;
    const uint8_t* exact = engineRecord + column.engineOffset;
    switch (column.engineType) {
        case dbBoolean:
            cell->SetBoolean(Load<uint16_t>(value) != 0);
            return;
        case dbByte:
        case dbInteger:
            SetInteger(Load<int16_t>(value), cell);
            return;
        case dbLong:
            SetInteger(Load<int32_t>(value), cell);
            return;
        case dbCurrency:
            cell->SetNumber(CurrencyText(Load<int64_t>(exact)));
            return;
        case dbSingle:
            SetShortest(Load<float>(exact), cell);
            return;
        case dbDouble:
            SetShortest(Load<double>(exact), cell);
            return;
        case dbDate:
            if (datesAsText) {
                const auto* text = reinterpret_cast<const char*>(value);
                cell->SetText(IsoFromDateTimeText({text, strnlen(text, column.hostLength)}));
            } else {
                // The day number the driver gives: the whole days from 1899-12-30, toward zero.
                // Beyond 2e9 days (no date of any calendar a table holds) there is none.
                const double date = Load<double>(exact);
                if (!(date > -2.0e9 && date < 2.0e9)) {
                    cell->SetNull();
                    return;
                }
                const int32_t dayNumber = static_cast<int32_t>(date) + kDayNumberOfDateZero;
                char iso[kIsoDateTimeCapacity];
                const size_t length = WriteIsoDateTime(dayNumber, date, iso);
                cell->SetText({iso, length});
            }
            return;
        case dbText: {
            const auto* text = reinterpret_cast<const char*>(value);
            cell->kind = Cell::Kind::kText;
            cell->text.clear();
            AppendUtf8FromAnsi(&cell->text, {text, strnlen(text, column.hostLength)});
            return;
        }
        default:
            cell->SetNull();
            return;
    }
}

}  // namespace qvx::host
