// The JET collation: Access's "General" order of text, its equality, and that it is a total
// order SQLite can sort and group with.
#include "query/text_collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "backend/unicode.h"
#include "jet/index_key.h"
#include "query/sqlite_functions.h"

namespace qvx::dao::query {
namespace {

int Sign(int c) {
    return (c > 0) - (c < 0);
}

TEST(JetCollationTest, SortsAsTheGeneralOrder) {
    // Each word sorts before the next.
    const std::vector<std::string> ascending = {
        "",
        " space",
        "#hash",
        "(paren",
        "_under",
        "10th",
        "1st",
        "2nd",
        "a",
        "ab",
        "aero",
        "Ærø",
        "co",
        "coop",
        "co-op",
        "cop",
        "e",
        "é",
        "élan",
        "eve",
        "f",
        "its",
        "it's",
        "naive",
        "naïve",
        "resume",
        "résumé",
        "resumes",
        "z",
        "zürich",
        "zz",
        "\xC4\x81" /* U+0101, no code: after every known character */,
        "\xC5\xBE" /* U+017E */,
        "\xE2\x82\xAC" /* U+20AC */,
        "\xF0\x9F\x98\x80" /* U+1F600 */,
    };
    for (size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_LT(CompareJetText(ascending[i], ascending[i + 1]), 0)
            << "'" << ascending[i] << "' < '" << ascending[i + 1] << "'";
        EXPECT_GT(CompareJetText(ascending[i + 1], ascending[i]), 0) << ascending[i];
    }
}

TEST(JetCollationTest, EqualityIgnoresCaseButNotAccentsOrMarks) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } const cases[] = {
        {"abc", "ABC", true},
        {"résumé", "RÉSUMÉ", true},
        {"Zürich", "ZÜRICH", true},
        {"resume", "résumé", false},
        {"e", "é", false},
        {"é", "è", false},
        {"coop", "co-op", false},
        {"its", "it's", false},
        {"a", "a ", false},
        {"", "", true},
        {"ß", "ss", true},
        {"æ", "AE", true},
        {"\xC4\x81", "\xC4\x80", false},  // U+0101 and U+0100: no codes, so by code point
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareJetText(c.a, c.b) == 0, c.equal) << c.a << " = " << c.b;
    }
}

TEST(JetCollationTest, IsATotalOrderOverRandomText) {
    // Letters of both cases, digits, marks the order ignores, accented letters, control
    // characters, characters without codes, a surrogate pair and malformed UTF-8.
    const std::vector<std::string> pieces = {"a",
                                             "A",
                                             "e",
                                             "E",
                                             "z",
                                             "0",
                                             "9",
                                             " ",
                                             "-",
                                             "'",
                                             "_",
                                             "#",
                                             "é",
                                             "É",
                                             "è",
                                             "ü",
                                             "ß",
                                             "æ",
                                             "\x01",
                                             "\x1F",
                                             "\xC4\x81",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xC3",
                                             "\xFF",
                                             "ss",
                                             "ae"};
    std::mt19937 random(24);
    std::vector<std::string> texts;
    for (int i = 0; i < 80; ++i) {
        std::string text;
        const size_t length = random() % 6;
        for (size_t k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    for (const std::string& a : texts) {
        EXPECT_EQ(CompareJetText(a, a), 0);
        for (const std::string& b : texts) {
            ASSERT_EQ(Sign(CompareJetText(a, b)), -Sign(CompareJetText(b, a))) << a << " " << b;
            const int ab = Sign(CompareJetText(a, b));
            for (const std::string& c : texts) {
                const int bc = Sign(CompareJetText(b, c));
                if (ab == bc || bc == 0) {
                    ASSERT_EQ(Sign(CompareJetText(a, c)), ab) << a << " " << b << " " << c;
                } else if (ab == 0) {
                    ASSERT_EQ(Sign(CompareJetText(a, c)), bc) << a << " " << b << " " << c;
                }
            }
        }
    }
}

TEST(JetCollationTest, AgreesWithTheIndexKeysOfTheTexts) {
    // Pairs that share a start, differ in case, accents, marks or characters without codes:
    // the collation stops early where it can, the keys always hold the whole text.
    const std::vector<std::u16string> pieces = {
        u"a", u"A",      u"e",  u"\u00E9", u"\u00C9", u"-",          u"'",    u"1",
        u" ", u"\u00DF", u"ss", u"\u0101", u"\u20AC", u"\U0001F600", u"\x01", u"z"};
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::u16string start;
        for (size_t k = random() % 4; k > 0; --k) start += pieces[random() % pieces.size()];
        std::u16string a = start;
        std::u16string b = start;
        for (size_t k = random() % 4; k > 0; --k) a += pieces[random() % pieces.size()];
        for (size_t k = random() % 4; k > 0; --k) b += pieces[random() % pieces.size()];
        std::vector<uint8_t> keyA;
        std::vector<uint8_t> keyB;
        jet::AppendTextSortKey(jet::TextOrder::kJet4General, a, &keyA);
        jet::AppendTextSortKey(jet::TextOrder::kJet4General, b, &keyB);
        const int byKeys = keyA < keyB ? -1 : (keyB < keyA ? 1 : 0);
        ASSERT_EQ(Sign(CompareJetText(Utf8FromUtf16(a), Utf8FromUtf16(b))), byKeys)
            << Utf8FromUtf16(a) << " | " << Utf8FromUtf16(b);
    }
}

TEST(JetCollationTest, SqliteGroupsAndDistinguishesTextWithIt) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(RegisterAccessFunctions(db));
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(w COLLATE JET);"
                           "INSERT INTO t VALUES('Résumé'),('resume'),('RÉSUMÉ'),('RESUME'),"
                           "('co-op'),('coop'),('Coop'),('élan'),('zoo');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    auto rows = [&](const char* sql) {
        std::vector<std::string> out;
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                row +=
                    (i ? "|" : "") +
                    std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            }
            out.push_back(row);
        }
        sqlite3_finalize(statement);
        return out;
    };
    // A group's text is one of its spellings: the counts and the order tell the groups.
    std::vector<std::string> counts;
    for (const std::string& row : rows("SELECT count(*) FROM t GROUP BY w ORDER BY w")) {
        counts.push_back(row);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"2", "1", "1", "2", "2", "1"}));
    EXPECT_EQ(rows("SELECT count(DISTINCT w) FROM t"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(rows("SELECT count(*) FROM t WHERE w = 'résumé'"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(rows("SELECT min(w) FROM t WHERE w > 'd'"), (std::vector<std::string>{"élan"}));
    sqlite3_close(db);
}

}  // namespace
}  // namespace qvx::dao::query
