// Outside text quoted for the JSON answers: whatever its bytes, the JSON reader of the tools
// takes the result, and reads back the text with each ill-formed piece as U+FFFD.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "api/json_text.h"

namespace {

struct QuotedCase {
  const char* text;
  const char* readBack;
};

#define FFFD "\xEF\xBF\xBD"

const QuotedCase kCases[] = {
    {"plain \"quoted\" \\ tab\t", "plain \"quoted\" \\ tab\t"},
    {"\xC3\x84 \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC3\x84 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    // A command name cut inside a character, and a stray byte.
    {"brix-t\xC3\xA4st-\xE2\x82", "brix-t\xC3\xA4st-" FFFD},
    {"a\xFF.b", "a" FFFD ".b"},
    {"\xE2\x82z\xF0\x9F\x98", FFFD "z" FFFD},
    {"\x80\xBF", FFFD FFFD},
    {"\xC0\xAF", FFFD FFFD},                    // overlong
    {"\xE0\x80\xAF", FFFD FFFD FFFD},           // overlong
    {"\xED\xA0\x80", FFFD FFFD FFFD},           // surrogate
    {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // above U+10FFFF
    {"\xF5\xFE", FFFD FFFD},
};

TEST(JsonText, QuotedTextReadsBackWithIllFormedBytesReplaced) {
  for (const QuotedCase& quoted : kCases) {
    const std::string json = jsontext_Quoted(quoted.text);
    const nlohmann::json read = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(read.is_string()) << json;
    EXPECT_EQ(read.get<std::string>(), quoted.readBack) << json;
  }
}

}  // namespace
