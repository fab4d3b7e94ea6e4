// The three writers on the values that break naive ones: separators, quotes and line breaks
// inside text, nulls against empty text, bytes, control characters, and wide characters in
// the table's alignment.
#include "record_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace qvx::host {
namespace {

// Runs a writer into a memory stream and gives what it wrote.
std::string Written(OutputFormat format, const std::vector<std::string>& columns,
                    const std::vector<std::vector<Cell>>& records) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    {
        std::unique_ptr<RecordWriter> writer = MakeRecordWriter(format, stream);
        writer->Begin(columns);
        for (const auto& record : records) {
            writer->Write(record);
        }
        EXPECT_TRUE(writer->Finish());
    }
    std::fclose(stream);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

Cell Text(const std::string& text) {
    Cell cell;
    cell.SetText(text);
    return cell;
}
Cell Number(const std::string& digits) {
    Cell cell;
    cell.SetNumber(digits);
    return cell;
}
Cell Bytes(const std::string& bytes) {
    Cell cell;
    cell.SetBytes(bytes);
    return cell;
}
Cell Boolean(bool value) {
    Cell cell;
    cell.SetBoolean(value);
    return cell;
}
Cell Null() { return Cell(); }

TEST(CsvWriterTest, QuotesOnlyWhatNeedsItAndTellsNullFromEmptyText) {
    const std::string csv = Written(
        OutputFormat::kCsv, {"a", "b,c", "d"},
        {{Text("plain"), Text("x,y"), Text("say \"hi\"")},
         {Text("two\nlines"), Text("cr\rhere"), Text("")},
         {Null(), Number("-1.5"), Boolean(true)},
         {Bytes("\x01\x02\xff"), Bytes(""), Text(" keeps spaces ")}});
    EXPECT_EQ(csv,
              "a,\"b,c\",d\r\n"
              "plain,\"x,y\",\"say \"\"hi\"\"\"\r\n"
              "\"two\nlines\",\"cr\rhere\",\"\"\r\n"
              ",-1.5,true\r\n"
              "AQL/,\"\", keeps spaces \r\n");
}

// The quoting scan goes sixteen bytes at a time: a separator is found wherever it stands, in
// a text shorter than a block, in the last block overlapping the one before, or past a NUL.
TEST(CsvWriterTest, QuotesForASeparatorAtEveryPositionOfTextsOfEveryLength) {
    for (size_t length = 1; length <= 40; ++length) {
        const std::string plain(length, 'x');
        EXPECT_EQ(Written(OutputFormat::kCsv, {"t"}, {{Text(plain)}}), "t\r\n" + plain + "\r\n");
        for (size_t at = 0; at < length; ++at) {
            for (const char separator : {',', '"', '\r', '\n'}) {
                std::string text = plain;
                text[at] = separator;
                std::string quoted = "\"" + text + "\"";
                if (separator == '"') {
                    quoted.insert(at + 1, 1, '"');
                }
                ASSERT_EQ(Written(OutputFormat::kCsv, {"t"}, {{Text(text)}}),
                          "t\r\n" + quoted + "\r\n")
                    << "length " << length << ", at " << at;
            }
        }
    }
    const std::string withNul("a\0b,", 4);
    EXPECT_EQ(Written(OutputFormat::kCsv, {"t"}, {{Text(withNul)}}), "t\r\n\"" + withNul + "\"\r\n");
}

TEST(JsonLinesWriterTest, OneObjectPerRecordWithTypedValuesAndEscapes) {
    const std::string json = Written(
        OutputFormat::kJsonLines, {"name", "n", "ok", "blob", "q\"uote"},
        {{Text("a\"b\\c\n\x01 \xc3\xa9"), Number("12.25"), Boolean(false), Bytes("abcd"),
          Null()},
         {Text(""), Number("NaN"), Boolean(true), Bytes(""), Text("x")}});
    EXPECT_EQ(json,
              "{\"name\":\"a\\\"b\\\\c\\n\\u0001 \xc3\xa9\",\"n\":12.25,\"ok\":false,"
              "\"blob\":\"YWJjZA==\",\"q\\\"uote\":null}\n"
              "{\"name\":\"\",\"n\":\"NaN\",\"ok\":true,\"blob\":\"\",\"q\\\"uote\":\"x\"}\n");
}

TEST(TableWriterTest, AlignsByDisplayWidthNumbersRightBytesAsSize) {
    const std::string table = Written(
        OutputFormat::kTable, {"name", "qty", "pic"},
        {{Text("\xe6\x97\xa5\xe6\x9c\xac"), Number("5"), Bytes(std::string(1234, 'x'))},
         {Text("tab\there"), Number("12345"), Null()}});
    EXPECT_EQ(table,
              "name       qty    pic\n"
              "---------  -----  ----------\n"
              "\xe6\x97\xa5\xe6\x9c\xac           5  1234 bytes\n"
              "tab\\there  12345\n");
}

TEST(Base64Test, EveryPaddingLength) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const auto& [bytes, encoded] : cases) {
        std::string out;
        AppendBase64(&out, bytes);
        EXPECT_EQ(out, encoded);
    }
}

TEST(OutputBufferTest, AFailedWriteIsReported) {
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    {
        std::unique_ptr<RecordWriter> writer = MakeRecordWriter(OutputFormat::kCsv, full);
        writer->Begin({"a"});
        writer->Write({Text("x")});
        EXPECT_FALSE(writer->Finish());
    }
    std::fclose(full);
}

}  // namespace
}  // namespace qvx::host
