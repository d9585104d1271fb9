// The line limit: EParserError's line, MaxLineLength on the tokenizer and the component, and the
// buffer that grows to what the limit needs.
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using HTMLParser::TStreamParser;
using quillkit::test::TChunkedStream;

namespace {

// Reads Doc to its end through a tokenizer with the given limit, copying every token: the read
// fails on line FailLine, naming it in its message and Line(), or, without one, copies every byte
// of Doc once, in order, across the buffer's growths.
void ExpectTokenized(const std::string& Doc, std::int32_t MaxLineLength, std::int32_t Chunk,
                     std::optional<std::int64_t> FailLine) {
    TChunkedStream In(Doc, Chunk);
    vcl::TStringStream Out;
    const auto ReadAll = [&] {
        TStreamParser Parser(In, &Out, MaxLineLength);
        while (Parser.Token() != HTMLParser::tokEnd) {
            Parser.CopyTokenToOutput();
            Parser.SkipToken(true);
        }
    };
    if (!FailLine) {
        EXPECT_NO_THROW(ReadAll());
        EXPECT_TRUE(Out.DataString() == Doc)
            << Out.DataString().size() << " of " << Doc.size() << " bytes";
        return;
    }
    EXPECT_THROW_CHECK(ReadAll(), vcl::EParserError, [&](const vcl::EParserError& E) {
        EXPECT_EQ(E.Line(), *FailLine);
        EXPECT_EQ(E.Message(), quillkit::test::LineTooLongMessage(*FailLine));
    });
}

} // namespace

TEST(ParserError, CarriesTheLineOfItsMessage) {
    const struct {
        std::string In;
        std::int64_t Line;
    } Cases[] = {
        {std::string(4096, 'a'), 1},
        {"ab\ncd\n" + std::string(4096, 'x'), 3},
        {quillkit::test::Lines(700, "abcdefgh") + std::string(5000, 'x'), 701},
    };
    for (const auto& C : Cases) {
        THTMLParser Parser;
        EXPECT_THROW_CHECK(Parser.ParseString(C.In), vcl::EParserError,
                           [&](const vcl::EParserError& E) {
                               EXPECT_EQ(E.Line(), C.Line);
                               EXPECT_EQ(E.Message(), quillkit::test::LineTooLongMessage(C.Line));
                           });
    }
    // Raised with a message alone, it names no line.
    EXPECT_EQ(vcl::EParserError("x").Line(), 0);
}

namespace {

// A line of exactly Length bytes, its line feed counted (none when !Feed): text, tags and words.
std::string LineOf(std::size_t Length, bool Feed = true) {
    static const std::string Pattern = "text <a href=\"x.html\" class=k>link</a> and more, ";
    std::string S;
    const std::size_t Body = Feed ? Length - 1 : Length;
    while (S.size() < Body)
        S += Pattern;
    S.resize(Body);
    if (Feed)
        S += '\n';
    return S;
}

struct LimitCase {
    std::string What;
    std::string Doc;
    std::int32_t Limit;
    std::optional<std::int64_t> FailLine;
};

// For each limit, the line that just fits and the one that just does not, at the start, in the
// middle and at the end of a document (with and without its line feed).
std::vector<LimitCase> LimitCases() {
    std::vector<LimitCase> Cases;
    // 4095 is the default; 4096 and 8193 need one growth, 8192 too (the sentinel's byte), 20000
    // two; 1 and 100 are smaller than the first buffer.
    for (std::int32_t Limit : {1, 100, 4094, 4095, 4096, 8191, 8192, 8193, 20000}) {
        // 300 lines before, 200 after, each within the limit.
        const std::size_t Short = std::min<std::size_t>(static_cast<std::size_t>(Limit), 15);
        std::string Before, After;
        for (int I = 0; I < 300; ++I)
            Before += LineOf(Short);
        for (int I = 0; I < 200; ++I)
            After += LineOf(std::min<std::size_t>(Short, 8));
        for (const std::int32_t Over : {0, 1}) {
            const std::size_t N = static_cast<std::size_t>(Limit) + static_cast<std::size_t>(Over);
            const std::string Tag = std::to_string(Limit) + (Over ? " +1" : " fits");
            auto Fail = [&](std::int64_t Line) {
                return Over ? std::optional<std::int64_t>(Line) : std::nullopt;
            };
            Cases.push_back({"start " + Tag, LineOf(N) + After, Limit, Fail(1)});
            Cases.push_back({"middle " + Tag, Before + LineOf(N) + After, Limit, Fail(301)});
            Cases.push_back({"end " + Tag, Before + LineOf(N), Limit, Fail(301)});
            Cases.push_back(
                {"end, no line feed " + Tag, Before + LineOf(N, false), Limit, Fail(301)});
        }
    }
    const std::string Before = quillkit::test::Lines(300, "abc <i>def</i>");
    const std::string After = quillkit::test::Lines(200, "ghi jkl");
    // After the buffer grew once (a 5000-byte line) and twice (a 9000-byte line), a longer line
    // still fits up to the limit and fails past it, on its own line.
    const std::string GrewOnce = LineOf(5000) + Before;
    const std::string GrewTwice = LineOf(5000) + Before + LineOf(9000) + After;
    for (const std::int32_t Over : {0, 1}) {
        const std::size_t N = 20000 + static_cast<std::size_t>(Over);
        const auto Fail = [&](std::int64_t Line) {
            return Over ? std::optional<std::int64_t>(Line) : std::nullopt;
        };
        Cases.push_back({"grew once, then " + std::to_string(N), GrewOnce + LineOf(N) + After,
                         20000, Fail(302)});
        Cases.push_back({"grew twice, then " + std::to_string(N), GrewTwice + LineOf(N) + After,
                         20000, Fail(503)});
    }
    return Cases;
}

} // namespace

TEST(LineLimit, TheLongestLineIsTheLimitItsLineFeedCounted) {
    for (const LimitCase& C : LimitCases()) {
        for (const std::int32_t Chunk : {std::numeric_limits<std::int32_t>::max(), 1, 4095, 4097}) {
            if (Chunk == 1 && C.Doc.size() > 30000)
                continue; // a byte per read over every case adds nothing but time
            SCOPED_TRACE(C.What + ", chunk " + std::to_string(Chunk));
            ExpectTokenized(C.Doc, C.Limit, Chunk, C.FailLine);
        }
        // The component passes its limit on: the same verdict, and where it reads the document,
        // the same output as a limit far above every line gives.
        SCOPED_TRACE(C.What + ", THTMLParser");
        THTMLParser Parser, Wide;
        Parser.SetMaxLineLength(C.Limit);
        Wide.SetMaxLineLength(1 << 20);
        if (C.FailLine) {
            EXPECT_THROW_CHECK(
                Parser.ParseString(C.Doc), vcl::EParserError, [&](const vcl::EParserError& E) {
                    EXPECT_EQ(E.Line(), *C.FailLine);
                    EXPECT_EQ(E.Message(), quillkit::test::LineTooLongMessage(*C.FailLine));
                });
        } else {
            EXPECT_EQ(Parser.ParseString(C.Doc), Wide.ParseString(C.Doc));
        }
    }
}

TEST(LineLimit, ALimitBelowOneIsRefusedNamingTheValue) {
    for (const std::int32_t Bad : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
        SCOPED_TRACE(Bad);
        THTMLParser Parser;
        Parser.SetMaxLineLength(70000);
        const std::string Refused = "Invalid MaxLineLength " + std::to_string(Bad) +
                                    ": the longest line must be 1 byte or more";
        EXPECT_THROW_MSG(Parser.SetMaxLineLength(Bad), vcl::Exception, Refused);
        EXPECT_EQ(Parser.MaxLineLength(), 70000);
        TChunkedStream In("abc\n");
        EXPECT_THROW_MSG(TStreamParser(In, nullptr, Bad), vcl::Exception, Refused);
        EXPECT_EQ(In.Pos(), 0);
    }
    EXPECT_EQ(THTMLParser().MaxLineLength(), 4095);
    TChunkedStream In("abc");
    EXPECT_EQ(TStreamParser(In, nullptr).MaxLineLength(), 4095);
}

// ParseString reads its text in place and checks the line rule ahead of the scan; a stream is read
// through the buffer. Either way the handler sees the same tags before the line that fails, under
// both syntaxes, and the same error names the same line; a tag still open when the line comes
// fires nothing, and a first line too long is refused before the document's head is looked at.
TEST(LineLimit, ATextReadInPlaceFailsWhereAStreamFails) {
    const std::string Before = quillkit::test::Lines(40, "a <b x=1>c</b> <i\ny=2>");
    const struct {
        std::string What;
        std::string Doc;
        std::int32_t Limit;
    } Cases[] = {
        {"a long line after whole tags", Before + std::string(5000, 'x') + "\n<p>", 4095},
        {"inside an open tag", Before + "<a\nhref=" + std::string(200, 'h') + ">", 150},
        {"the first line", std::string(300, 'x') + "<p>", 100},
        {"the first line of a UTF-16 document",
         std::string("\xFF\xFE<\0?\0x\0", 8) + std::string(300, 'x'), 100},
        {"the last line, no line feed", Before + "<u>" + std::string(101, 'z'), 100},
    };
    for (const auto& C : Cases) {
        for (const HTMLParser::TTagSyntax Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML}) {
            SCOPED_TRACE(C.What + (Syntax == HTMLParser::tsHTML ? ", tsHTML" : ", tsSimple"));
            // The tags seen and the failing line, read one way.
            const auto Run = [&](auto&& Read) {
                THTMLParser Parser;
                Parser.SetTagSyntax(Syntax);
                Parser.SetMaxLineLength(C.Limit);
                std::string Seen;
                Parser.SetOnHTMLTag([&Seen](vcl::TObject*, const std::string& Name,
                                            HTMLParser::TParamsArray) { Seen += Name + " "; });
                std::int64_t Line = 0;
                std::string Message;
                try {
                    Read(Parser);
                } catch (const vcl::EParserError& E) {
                    Line = E.Line();
                    Message = E.Message();
                }
                return std::tuple(Seen, Line, Message);
            };
            const auto InPlace = Run([&](THTMLParser& P) { P.ParseString(C.Doc); });
            EXPECT_NE(std::get<1>(InPlace), 0) << "no line too long";
            EXPECT_EQ(std::get<2>(InPlace),
                      quillkit::test::LineTooLongMessage(std::get<1>(InPlace)));
            for (const std::int32_t Chunk : {std::numeric_limits<std::int32_t>::max(), 1}) {
                EXPECT_EQ(InPlace, Run([&](THTMLParser& P) {
                              TChunkedStream In(C.Doc, Chunk);
                              P.ParseStream(In);
                          }))
                    << "reads of " << Chunk;
            }
        }
    }
}
