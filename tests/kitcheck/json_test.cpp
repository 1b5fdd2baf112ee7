// kitcheck's JSON writer, the code that ships, under Wine in both code pages: every text of the
// ANSI code page comes out as pure ASCII, each character that is not ASCII as the \uXXXX of
// its UTF-16 form, and a lead byte that ends a text as U+FFFD.
#include "json.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace testsupport;

namespace {

std::string g_written;

void Collect(const char* text, size_t length)
{
    g_written.append(text, length);
}

// What the writer makes of the calls in `write`, without the document's last line end.
template <typename Calls> std::string Written(Calls write)
{
    g_written.clear();
    json::SetSink(Collect);
    write();
    json::Finish();
    EXPECT_EQ(g_written.substr(g_written.size() - 2), "\r\n");
    return g_written.substr(0, g_written.size() - 2);
}

std::string Quoted(const std::string& text)
{
    return Written([&] { json::Quote(text.c_str()); });
}

TEST(KitcheckJson, QuotesTextsOfTheAnsiCodePageInAscii)
{
    struct Row {
        const char* label;
        std::string text;
        const char* under1252;
        const char* under932;
    };
    const Row rows[] = {
        {"ASCII", "C:\\kit 1/x", R"("C:\\kit 1/x")", R"("C:\\kit 1/x")"},
        {"quotes and backslashes", "a\"b\\\"", R"("a\"b\\\"")", R"("a\"b\\\"")"},
        {"control characters", "\t\r\n\b\f\x01\x1f\x7f", R"("\t\r\n\b\f\u0001\u001f\u007f")",
         R"("\t\r\n\b\f\u0001\u001f\u007f")"},
        // U+8868 under 932: its second byte is a backslash, which is no character there.
        {"a double-byte character", "\x95\x5C", R"("\u2022\\")", R"("\u8868")"},
        {"two of them", "\x82\xA0\x95\x5C", R"("\u201a\u00a0\u2022\\")", R"("\u3042\u8868")"},
        {"a lone lead byte at the end", "x\x95", R"("x\u2022")", R"("x\ufffd")"},
        {"a lone lead byte alone", "\xE9", R"("\u00e9")", R"("\ufffd")"},
        {"a single-byte katakana", "\xB1", R"("\u00b1")", R"("\uff71")"},
        {"the euro sign", "\x80", R"("\u20ac")", nullptr},
        {"empty", "", R"("")", R"("")"},
    };
    for (const Row& row : rows) {
        const char* expected = IsDoubleByteRun() ? row.under932 : row.under1252;
        if (expected == nullptr)
            continue;
        const std::string quoted = Quoted(row.text);
        EXPECT_EQ(quoted, expected) << row.label;
        for (const char c : quoted)
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << row.label << ": " << quoted;
    }
}

TEST(KitcheckJson, WritesEachUtf16UnitThatIsNotAsciiAsAnEscape)
{
    const std::wstring text = L"\U0001F600\u00e9\"A";
    EXPECT_EQ(Written([&] { json::QuoteWide(text.data(), text.size()); }),
              R"("\ud83d\ude00\u00e9\"A")");
}

TEST(KitcheckJson, WritesOneObjectWithOneMemberALine)
{
    const std::string written = Written([] {
        json::BeginObject(nullptr);
        json::Number("formatVersion", 1);
        json::String("text", "a");
        json::String("none", nullptr);
        json::BeginArray("list");
        json::String(nullptr, "b");
        json::Number(nullptr, -5);
        json::Bool(nullptr, true);
        json::Null(nullptr);
        json::EndArray();
        json::BeginArray("empty");
        json::EndArray();
        json::BeginObject("inner");
        json::Bool("no", false);
        json::EndObject();
        json::EndObject();
    });
    EXPECT_EQ(written, "{\r\n"
                       "  \"formatVersion\": 1,\r\n"
                       "  \"text\": \"a\",\r\n"
                       "  \"none\": null,\r\n"
                       "  \"list\": [\r\n"
                       "    \"b\",\r\n"
                       "    -5,\r\n"
                       "    true,\r\n"
                       "    null\r\n"
                       "  ],\r\n"
                       "  \"empty\": [],\r\n"
                       "  \"inner\": {\r\n"
                       "    \"no\": false\r\n"
                       "  }\r\n"
                       "}");
}

// Nesting deeper than the writer keeps: the deepest value becomes null and what it held is
// left out, and the document stays whole.
TEST(KitcheckJson, StaysWholeBeyondItsDepth)
{
    const int levels = json::kMaxDepth + 3;
    std::string written = Written([&] {
        for (int i = 0; i < levels; ++i)
            json::BeginArray(nullptr);
        json::String(nullptr, "lost");
        for (int i = 0; i < levels; ++i)
            json::EndArray();
        json::String(nullptr, "next");
    });
    std::string compact;
    for (const char c : written)
        if (c != ' ' && c != '\r' && c != '\n')
            compact += c;
    EXPECT_EQ(compact, std::string(json::kMaxDepth, '[') + "null" +
                           std::string(json::kMaxDepth, ']') + "\"next\"");
}

} // namespace
