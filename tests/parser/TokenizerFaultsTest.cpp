// Faults of the tokenizer found by an adversarial review: calls after a failed refill that the
// caller caught, a stream whose Read returns a negative count, and a line count past 2^31.
#include "ExpectThrow.h"
#include "TestStreams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using HTMLParser::tokEnd;
using HTMLParser::tokSymbol;
using HTMLParser::TStreamParser;
using quillkit::test::TChunkedStream;
using quillkit::test::TRecordingStream;

namespace {

// A stream over Data whose Read returns Bad instead of data once the position reaches BadAt.
std::unique_ptr<quillkit::test::TChunkedStream>
NegativeReadStream(std::string Data, std::int64_t BadAt, std::int32_t Bad) {
    auto S = std::make_unique<quillkit::test::TChunkedStream>(std::move(Data));
    S->FailReadAt = BadAt;
    S->ReadFailure = [Bad](std::int64_t) { return Bad; };
    return S;
}

// Short tagged lines: the first refill takes 4096 bytes and holds back the partial last line.
const std::string kTagLines = quillkit::test::Lines(400, "<a href=\"x\">t</a>");
// Where the first refill's text ends: after the last line feed within the first 4096 bytes.
const std::int64_t kFirstTextEnd =
    static_cast<std::int64_t>(kTagLines.rfind('\n', TStreamParser::BufferSize - 1) + 1);

// A refill that fails after the first one, of each kind: the stream that fails, and where the
// stream stands once the tokenizer has given the unread input back.
struct FailureCase {
    const char* What;
    std::function<std::unique_ptr<vcl::TStream>()> MakeStream;
    std::int64_t GivenBackTo; // where the destructor leaves the stream
};

std::vector<FailureCase> FailureCases() {
    return {
        {"read error",
         [] {
             auto S = std::make_unique<TChunkedStream>(kTagLines);
             S->FailReadAt = TStreamParser::BufferSize;
             return S;
         },
         kFirstTextEnd},
        {"line too long",
         [] { return std::make_unique<TChunkedStream>("ab\ncd\n" + std::string(5000, 'x')); }, 6},
        {"negative read count",
         [] { return NegativeReadStream(kTagLines, TStreamParser::BufferSize, -1); },
         kFirstTextEnd},
    };
}

// Runs P's calls until one raises; returns the exception.
std::exception_ptr FirstFailure(TStreamParser& P) {
    try {
        while (P.Token() != tokEnd) {
            if (P.Token() == '<') {
                P.SkipToken(false);
                P.SkipToToken('>');
            }
            P.SkipToken(true);
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

const std::type_info& TypeOf(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Ex) {
        return typeid(Ex);
    }
}

std::string WhatOf(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& Ex) {
        return Ex.what();
    }
}

} // namespace

// After a failed refill that the caller caught, every call that would read raises again, of the
// same class, with a message that says so, and never touches memory outside the buffer (ASan
// watches); the destructor still gives the unread input back.
TEST(TokenizerAfterFailure, EveryReadingCallRaisesAgainAndTheInputIsGivenBack) {
    using Call = std::function<void(TStreamParser&)>;
    const std::vector<std::pair<const char*, Call>> Calls = {
        {"SkipToken(true)", [](TStreamParser& P) { P.SkipToken(true); }},
        {"SkipToken(false)", [](TStreamParser& P) { P.SkipToken(false); }},
        {"SkipToNextToken(true, true)", [](TStreamParser& P) { P.SkipToNextToken(true, true); }},
        {"SkipToToken('>')", [](TStreamParser& P) { P.SkipToToken('>'); }},
        {"CopySkipToToken('>', true)", [](TStreamParser& P) { P.CopySkipToToken('>', true); }},
        {"CopySkipToToken(tokSymbol, true)",
         [](TStreamParser& P) { P.CopySkipToToken(tokSymbol, true); }},
        {"CopyToToken('<')", [](TStreamParser& P) { P.CopyToToken('<'); }},
        {"CopyToToken(tokSymbol)", [](TStreamParser& P) { P.CopyToToken(tokSymbol); }},
        {"SkipBlanks(true)", [](TStreamParser& P) { P.SkipBlanks(true); }},
        {"TokenString()", [](TStreamParser& P) { (void)P.TokenString(); }},
        {"CopyTokenToOutput()", [](TStreamParser& P) { P.CopyTokenToOutput(); }},
        {"ReadBuffer()", [](TStreamParser& P) { P.ReadBuffer(); }},
    };
    for (const FailureCase& F : FailureCases()) {
        for (const auto& [Name, Run] : Calls) {
            SCOPED_TRACE(std::string(F.What) + ", then " + Name);
            std::unique_ptr<vcl::TStream> In = F.MakeStream();
            vcl::TStringStream Out;
            {
                TStreamParser P(*In, &Out);
                const std::exception_ptr First = FirstFailure(P);
                if (!First) {
                    ADD_FAILURE() << "the stream did not fail";
                    continue;
                }
                const std::size_t Written = Out.DataString().size();
                for (int Again = 0; Again < 2; ++Again) {
                    EXPECT_THROW_CHECK(Run(P), std::exception, [&](const std::exception& E) {
                        EXPECT_EQ(typeid(E), TypeOf(First)) << E.what();
                        EXPECT_EQ(std::string(E.what()),
                                  WhatOf(First) + " (raised again: the tokenizer cannot go on "
                                                  "after this earlier failure)");
                    });
                }
                EXPECT_EQ(P.Token(), tokEnd);
                EXPECT_EQ(Out.DataString().size(), Written) << "wrote after the failure";
            }
            EXPECT_EQ(In->Position(), F.GivenBackTo) << "input not given back";
        }
    }
}

// A Read that returns a negative count is a failure, not the end of the input: the pass raises
// EReadError instead of returning a truncated document as a success.
TEST(TokenizerNegativeRead, RaisesReadErrorInsteadOfEndingTheInput) {
    const std::string Doc = kTagLines + kTagLines;
    for (const std::int64_t BadAt : {std::int64_t{0}, std::int64_t{TStreamParser::BufferSize},
                                     static_cast<std::int64_t>(kTagLines.size())}) {
        for (const std::int32_t Bad : {-1, -4096, std::numeric_limits<std::int32_t>::min()}) {
            SCOPED_TRACE("Read returns " + std::to_string(Bad) + " at " + std::to_string(BadAt));
            const auto S = NegativeReadStream(Doc, BadAt, Bad);
            THTMLParser Parser;
            EXPECT_THROW_MSG(static_cast<void>(Parser.ParseStream(*S)), vcl::EReadError,
                             "Stream read error: Read returned " + std::to_string(Bad) +
                                 ", a negative count");
        }
    }
}

// A word, 2^31 + 5 line feeds, then a line too long: the count must not overflow (it did, naming
// line -2147483642), the message names the true line, and Line() stops at INT32_MAX.
TEST(TokenizerLineCount, CountsPast2To31AndNamesTheTrueLine) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "2^31 line feeds take about 2 s in an optimised build and minutes in an "
                    "unoptimised or sanitised one; the default preset runs this";
#endif
    const std::int64_t Feeds = (std::int64_t{1} << 31) + 5;
    // A word, the line feeds, then a line of 5000 bytes.
    quillkit::test::TLineFeedStream S(Feeds, 5000);
    TStreamParser P(S, nullptr);
    ASSERT_EQ(P.TokenString(), "a");
    EXPECT_THROW_CHECK(P.SkipToken(false), vcl::EParserError, [&](const vcl::EParserError& E) {
        EXPECT_EQ(E.Message(), vcl::Format(vcl::LoadResString(&vcl::SParseError),
                                           {vcl::LoadResString(&vcl::SLineTooLong), Feeds + 1}));
        EXPECT_EQ(E.Line(), Feeds + 1);
    });
    EXPECT_EQ(P.Line(), std::numeric_limits<std::int32_t>::max());
}

// A stream that takes a run's bytes a few at a time is called again for the rest, so every blank
// and token reaches it whole and in order.
TEST(TokenizerOutput, AStreamTakingFewBytesPerWriteGetsEveryRunWhole) {
    const std::string Doc = "  <a   href = \"x y\">\n\t text   of  it </a>   \r\n";
    for (const std::int32_t Most : {1, 2, 3}) {
        SCOPED_TRACE("at most " + std::to_string(Most) + " bytes per write");
        vcl::TStringStream Input(Doc);
        TRecordingStream Output(Most);
        {
            TStreamParser Tokens(Input, &Output);
            while (Tokens.Token() != tokEnd) {
                Tokens.CopyTokenToOutput();
                Tokens.SkipToken(true);
            }
        }
        EXPECT_EQ(Output.Data, Doc);
        EXPECT_GE(Output.Offered.size(), (Doc.size() + Most - 1) / Most);
    }
}
