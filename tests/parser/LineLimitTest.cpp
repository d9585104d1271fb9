// The line limit: EParserError's line, MaxLineLength on the tokenizer and the component, and the
// buffer that grows to what the limit needs.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using HTMLParser::TStreamParser;
using testsupport::ScriptedStream;

TEST(ParserError, CarriesTheLineOfItsMessage) {
    const struct {
        std::string In;
        std::int64_t Line;
    } Cases[] = {
        {std::string(4096, 'a'), 1},
        {"ab\ncd\n" + std::string(4096, 'x'), 3},
        {testsupport::Lines(700, "abcdefgh") + std::string(5000, 'x'), 701},
    };
    for (const auto& C : Cases) {
        THTMLParser Parser;
        try {
            Parser.ParseString(C.In);
            ADD_FAILURE() << "no EParserError";
        } catch (const vcl::EParserError& E) {
            EXPECT_EQ(E.Line(), C.Line);
            EXPECT_EQ(E.Message(), testsupport::LineTooLongMessage(static_cast<std::int32_t>(C.Line)));
        }
    }
    // Raised with a message alone, it names no line.
    EXPECT_EQ(vcl::EParserError("x").Line(), 0);
}
