// The process functions with a single-byte ANSI code page other than 1252's own tables: the
// build runs this executable once for each of 874 and 1250 to 1258 with QVX_ACP set, and
// each run checks the code page it was given (the OEM partner, byte stepping, case,
// OEM translation and the comparisons) against the row of the table below.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>
#include <vector>

#include "qvxwin/codepage.h"

namespace {

// Text given as UTF-8 in the process ANSI code page.
std::string Ansi(const char* utf8) {
    WCHAR wide[64] = {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 64);
    EXPECT_GT(n, 0) << utf8;
    char bytes[64] = {};
    BOOL used = FALSE;
    EXPECT_GT(WideCharToMultiByte(CP_ACP, 0, wide, n, bytes, 64, nullptr, &used), 0) << utf8;
    EXPECT_FALSE(used) << utf8 << " is not all in code page " << GetACP();
    return bytes;
}

// An ordering of two texts (UTF-8) in the ANSI code page: lstrcmpA, then lstrcmpiA.
struct Order {
    const char* a;
    const char* b;
    int compare;
    int compareIgnoringCase;
};

struct Page {
    UINT acp;
    UINT oem;
    // A letter as an ANSI and as an OEM byte, and an ANSI byte the OEM code page lacks (0
    // when it lacks none).
    BYTE ansiLetter;
    BYTE oemLetter;
    BYTE notInOem;
    // Text of the code page, a character it lacks, and orderings of its letters.
    const char* sample;
    const char* foreign;
    std::vector<Order> orders;
};

const Page kPages[] = {
    {1252, 437, 0xE9, 0x82, 0xA9, "café", "Ж", {{"a", "á", -1, -1}, {"á", "b", -1, -1}}},
    {1250,
     852,
     0xC8,
     0xAC,
     0xA9,
     "Čeština Łódź",
     "Ж",
     {{"c", "č", -1, -1},
      {"č", "d", -1, -1},
      {"čd", "cz", -1, -1},  // the letters decide before the accent
      {"Č", "č", 1, 0},
      {"l", "ł", -1, -1},
      {"ł", "m", -1, -1},
      {"ö", "ő", -1, -1}}},
    {1251,
     866,
     0xC6,
     0x86,
     0xA9,
     "Привет, Ёжик",
     "Ω",
     {{"е", "ё", -1, -1},
      {"ё", "ж", -1, -1},
      {"ёж", "еж", 1, 1},
      {"ё", "Ё", -1, 0},
      {"и", "й", -1, -1},
      {"й", "к", -1, -1},
      {"г", "ґ", -1, -1},
      {"ґ", "д", -1, -1},
      {"а", "Я", -1, -1},
      {"z", "а", -1, -1}}},  // Latin before Cyrillic
    {1253,
     737,
     0xD9,
     0x97,
     0xA6,
     "Καλημέρα Ωμέγα",
     "Ж",
     {{"α", "ά", -1, -1},
      {"ά", "β", -1, -1},
      {"σ", "ς", -1, -1},
      {"ς", "τ", -1, -1},
      {"ω", "Ω", -1, 0},
      {"Ά", "ά", 1, 0}}},
    {1254,
     857,
     0xFE,
     0x9F,
     0,
     "İstanbul ığdır şişe",
     "Ж",
     {{"s", "ş", -1, -1}, {"ş", "t", -1, -1}, {"i", "ı", -1, -1}, {"i", "İ", -1, -1}}},
    {1255,
     862,
     0xE0,
     0x80,
     0xA9,
     "שָׁלוֹם",
     "Ж",
     {{"א", "ב", -1, -1}, {"כ", "ך", -1, -1}, {"ך", "ל", -1, -1}, {"ש", "שׁ", -1, -1}}},
    {1256, 720, 0xDA, 0xE3, 0xA6, "سلام عليكم", "Ж", {{"ا", "ب", -1, -1}, {"z", "ا", -1, -1}}},
    {1257,
     775,
     0xFE,
     0xD8,
     0xB4,
     "Šiaulių žąsys",
     "Ж",
     {{"a", "ą", -1, -1}, {"ą", "b", -1, -1}, {"Ž", "ž", 1, 0}}},
    {1258,
     1258,
     0xFE,
     0xFE,
     0,
     "\xC4\x90\xC3\xB4\xCC\x80ng",  // Đồng, the tone mark after its letter
     "Ж",
     {{"a", "a\xCC\x80", -1, -1},  // a, then a with a grave tone mark
      {"a\xCC\x80", "b", -1, -1},
      {"d", "đ", -1, -1},
      {"đ", "e", -1, -1}}},
    {874,
     874,
     0xA1,
     0xA1,
     0,
     "สวัสดี",
     "Ж",
     {{"ก", "ข", -1, -1}, {"1", "๑", -1, -1}, {"๑", "2", -1, -1}}},
};

const Page& ThisPage() {
    for (const Page& page : kPages) {
        if (page.acp == GetACP()) {
            return page;
        }
    }
    ADD_FAILURE() << "no row for code page " << GetACP();
    return kPages[0];
}

TEST(SingleByteAnsi, SettingChoosesTheCodePageAndItsOemPartner) {
    const char* setting = std::getenv("QVX_ACP");
    ASSERT_NE(setting, nullptr) << "run by ctest with QVX_ACP set";
    EXPECT_EQ(static_cast<UINT>(std::atoi(setting)), GetACP());
    EXPECT_EQ(ThisPage().oem, GetOEMCP());
    CPINFO info{};
    ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
    EXPECT_EQ(1u, info.MaxCharSize);
}

TEST(SingleByteAnsi, EveryByteIsOneCharacter) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(b))) << b;
        all += static_cast<char>(b);
    }
    const char* text = all.c_str();
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(text + i + 1, CharNextA(text + i)) << i;
        EXPECT_EQ(text + i, CharPrevA(text, text + i + 1)) << i;
    }
}

TEST(SingleByteAnsi, TextConvertsBothWaysAndForeignCharactersBecomeQuestionMarks) {
    const Page& page = ThisPage();
    const std::string bytes = Ansi(page.sample);
    WCHAR wide[64] = {};
    const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.c_str(), -1, wide, 64);
    ASSERT_GT(n, 0);
    char utf8[128] = {};
    ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, wide, n, utf8, 128, nullptr, nullptr), 0);
    EXPECT_STREQ(page.sample, utf8);

    WCHAR foreign[8] = {};
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, page.foreign, -1, foreign, 8), 0);
    char out[8] = {};
    BOOL used = FALSE;
    ASSERT_EQ(2, WideCharToMultiByte(CP_ACP, 0, foreign, -1, out, 8, nullptr, &used));
    EXPECT_STREQ("?", out);
    EXPECT_TRUE(used);
}

// The case of every byte against the C library's Unicode case mapping: a letter changes when
// the code page holds its other case and the two are each other's case.
TEST(SingleByteAnsi, CaseFollowsTheLettersOfTheCodePage) {
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) {
        GTEST_SKIP() << "the C.UTF-8 locale is not installed";
    }
    auto expected = [](BYTE b, bool upper) -> BYTE {
        const char in = static_cast<char>(b);
        WCHAR c = 0;
        if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, &c, 1) != 1) {
            return b;
        }
        const auto wc = static_cast<wint_t>(c);
        const auto other = static_cast<WCHAR>(upper ? std::towupper(wc) : std::towlower(wc));
        const auto wo = static_cast<wint_t>(other);
        const auto back = static_cast<WCHAR>(upper ? std::towlower(wo) : std::towupper(wo));
        char out = 0;
        BOOL used = FALSE;
        if (other == c || back != c ||
            WideCharToMultiByte(CP_ACP, 0, &other, 1, &out, 1, nullptr, &used) != 1 || used) {
            return b;
        }
        return static_cast<BYTE>(out);
    };
    int changed = 0;
    std::string text;
    std::string upperText;
    for (int b = 1; b < 256; ++b) {
        const BYTE byte = static_cast<BYTE>(b);
        const auto up = static_cast<BYTE>(reinterpret_cast<uintptr_t>(
            CharUpperA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(byte)))));
        const auto down = static_cast<BYTE>(reinterpret_cast<uintptr_t>(
            CharLowerA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(byte)))));
        EXPECT_EQ(expected(byte, true), up) << "upper of byte " << b;
        EXPECT_EQ(expected(byte, false), down) << "lower of byte " << b;
        changed += up != byte ? 1 : 0;
        text += static_cast<char>(byte);
        upperText += static_cast<char>(up);
    }
    EXPECT_GE(changed, 26);
    // The string forms convert the same way.
    std::string buffer = text;
    EXPECT_EQ(255u, CharUpperBuffA(buffer.data(), static_cast<DWORD>(buffer.size())));
    EXPECT_EQ(upperText, buffer);
    std::setlocale(LC_CTYPE, "C");
}

TEST(SingleByteAnsi, OemTranslationUsesThePartnerCodePage) {
    const Page& page = ThisPage();
    const char ansi[] = {static_cast<char>(page.ansiLetter), 'a', 0};
    const char oem[] = {static_cast<char>(page.oemLetter), 'a', 0};
    char out[3] = {};
    ASSERT_TRUE(CharToOemA(ansi, out));
    EXPECT_STREQ(oem, out);
    ASSERT_TRUE(OemToCharA(oem, out));
    EXPECT_STREQ(ansi, out);
    if (page.notInOem != 0) {
        const char lacking[] = {static_cast<char>(page.notInOem), 0};
        ASSERT_TRUE(CharToOemA(lacking, out));
        EXPECT_STREQ("?", out);
    }
}

TEST(SingleByteAnsi, ComparisonsOrderTheLettersOfTheCodePage) {
    for (const Order& o : ThisPage().orders) {
        const std::string a = Ansi(o.a);
        const std::string b = Ansi(o.b);
        EXPECT_EQ(o.compare, lstrcmpA(a.c_str(), b.c_str())) << o.a << " " << o.b;
        EXPECT_EQ(-o.compare, lstrcmpA(b.c_str(), a.c_str())) << o.b << " " << o.a;
        EXPECT_EQ(o.compareIgnoringCase, lstrcmpiA(a.c_str(), b.c_str())) << o.a << " " << o.b;
    }
    // Hyphens count only where all else is equal, in every code page.
    EXPECT_EQ(-1, lstrcmpA("coop", "co-op"));
    EXPECT_EQ(-1, lstrcmpA("co-op", "cop"));
}

}  // namespace
