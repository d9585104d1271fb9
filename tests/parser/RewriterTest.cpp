// THTMLRewriter, the pass fed in chunks, against ParseString of the whole: the saved pages split
// at random, whole and one byte at a time; a table of documents split at every offset (inside a
// tag, a comment, a raw text's end tag); the output as it goes; errors, misuse and destruction
// mid-document. And THTMLParser's std::istream and std::ostream overloads.
#include "ExpectThrow.h"
#include "HTMLRewriter.h"
#include "TestStreams.h"
#include "TestSupport.h"

#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using HTMLParser::THTMLParser;
using HTMLParser::THTMLRewriter;
using HTMLParser::TParamsArray;

namespace {

// A typical edit under either event: pictures moved, event handlers gone, a parameter added.
void Configure(THTMLParser& Parser, HTMLParser::TTagSyntax Syntax, bool KeepSource) {
    Parser.SetTagSyntax(Syntax);
    Parser.SetKeepSource(KeepSource);
    Parser.SetMaxLineLength(1 << 24);
    Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray Items) {
        for (int I = Items.Length() - 1; I >= 0; --I)
            if (Items[I].Name.rfind("on", 0) == 0)
                Items.Delete(I);
        if (Tag == "IMG")
            Items.Insert(0, {"loading", "lazy", '"'});
    });
}

// The document fed in the chunks that Cuts (ascending offsets) make.
std::string Chunked(THTMLParser& Parser, const std::string& Text,
                    const std::vector<std::size_t>& Cuts) {
    std::string Out;
    THTMLRewriter Rewriter(Parser, [&Out](std::string_view Piece) { Out.append(Piece); });
    std::size_t From = 0;
    for (const std::size_t Cut : Cuts) {
        Rewriter.Write(std::string_view(Text).substr(From, Cut - From));
        From = Cut;
    }
    Rewriter.Write(std::string_view(Text).substr(From));
    Rewriter.End();
    EXPECT_TRUE(Rewriter.Finished());
    return Out;
}

std::vector<std::size_t> RandomCuts(std::size_t Size, std::mt19937& Random) {
    std::vector<std::size_t> Cuts;
    // Chunks of 1 byte to 16 KiB, as network reads come.
    std::size_t At = 0;
    while (Size && At < Size) {
        const std::size_t Limit = std::size_t{1}
                                  << std::uniform_int_distribution<int>(0, 14)(Random);
        At += std::uniform_int_distribution<std::size_t>(1, Limit)(Random);
        if (At < Size)
            Cuts.push_back(At);
    }
    return Cuts;
}

std::vector<std::size_t> EveryByte(std::size_t Size) {
    std::vector<std::size_t> Cuts;
    for (std::size_t I = 1; I < Size; ++I)
        Cuts.push_back(I);
    return Cuts;
}

int ThreadCount() {
    int Count = 0;
    if (DIR* Tasks = ::opendir("/proc/self/task")) {
        while (const dirent* Entry = ::readdir(Tasks))
            Count += Entry->d_name[0] != '.';
        ::closedir(Tasks);
    }
    return Count;
}

// The thread count once it has settled at Expected, or after two seconds: a joined thread's
// /proc entry may outlive the join for a moment (the kernel wakes the joiner before it has
// released the task), most visibly on a loaded machine.
int ThreadCountSettledAt(int Expected) {
    int Count = ThreadCount();
    for (int Tries = 0; Count != Expected && Tries < 200; ++Tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Count = ThreadCount();
    }
    return Count;
}

} // namespace

// ---- Chunks against the whole ------------------------------------------------------------------

TEST(Rewriter, EveryPageSplitAnyWayGivesWhatParseStringGives) {
    const auto Pages =
        quillkit::test::ReadPages(std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages");
    if (Pages.empty())
        GTEST_SKIP() << "no corpus at " << QUILLKIT_CORPUS_DIR;
    std::mt19937 Random(30);
    for (const auto& [Name, Text] : Pages) {
        for (const auto Syntax : {HTMLParser::tsHTML, HTMLParser::tsSimple}) {
            THTMLParser Parser;
            Configure(Parser, Syntax, Syntax == HTMLParser::tsHTML);
            std::string Whole;
            try {
                Whole = Parser.ParseString(Text);
            } catch (const vcl::EParserError&) {
                continue; // a page the pass refuses is refused in chunks too (below)
            }
            EXPECT_EQ(Chunked(Parser, Text, {}), Whole) << Name << " in one chunk";
            EXPECT_EQ(Chunked(Parser, Text, RandomCuts(Text.size(), Random)), Whole)
                << Name << " in random chunks";
            if (Syntax == HTMLParser::tsHTML) {
                EXPECT_EQ(Chunked(Parser, Text, EveryByte(Text.size())), Whole)
                    << Name << " one byte at a time";
            }
        }
    }
}

// Each document cut in two at every offset, and fed one byte at a time: a cut inside a tag, a
// quoted value, a comment's start or end, the end tag of a script or a raw text, a CDATA section,
// a CR LF, or right after the "<" of a tag reads as no cut at all.
TEST(Rewriter, ADocumentCutAtEveryOffsetReadsAsOne) {
    const std::string Cases[] = {
        R"(<a href="x.html" onclick='go()'>link</a>)",
        R"(<p title="a > b">t</p><img src=a.gif onerror=x()>)",
        "<script>if (a </script) x = '</scr' + 'ipt>';</script><img src=s.gif>",
        "<script><!--<script>x</script>--></script><img src=t.gif>",
        "<!-- <img src=c.gif> --><img src=d.gif><!--><img src=e.gif>",
        "<textarea><img src=f.gif></TEXTAREA ><img src=g.gif>",
        "<style>p{}</style\t><noscript><img src=h.gif></noscript>",
        "<svg><![CDATA[<img src=i.gif>]]><foreignObject><img src=j.gif>",
        "line\r\n<br/>\r\n<b\n class=x\n>",
        "<!DOCTYPE html><table><tr><td><img src=k.gif></table>",
    };
    for (const std::string& Text : Cases) {
        for (const auto Syntax : {HTMLParser::tsHTML, HTMLParser::tsSimple}) {
            for (const bool Keep : {true, false}) {
                THTMLParser Parser;
                Configure(Parser, Syntax, Keep);
                const std::string Whole = Parser.ParseString(Text);
                for (std::size_t Cut = 0; Cut <= Text.size(); ++Cut)
                    EXPECT_EQ(Chunked(Parser, Text, {Cut}), Whole)
                        << "cut at " << Cut << " of " << Text << " (syntax " << int(Syntax)
                        << ", keep source " << Keep << ")";
                EXPECT_EQ(Chunked(Parser, Text, EveryByte(Text.size())), Whole) << Text;
            }
        }
    }
}

// The output reaches the sink while the document is still coming, in pieces of at most a block,
// and the handler has seen the tags of what was written so far.
TEST(Rewriter, TheOutputGoesToTheSinkAsThePassProducesIt) {
    std::string Text;
    for (int I = 0; Text.size() < 300 * 1024; ++I)
        Text += "<p class=c" + std::to_string(I) + ">text " + std::to_string(I) + "</p>\n";
    THTMLParser Parser;
    Configure(Parser, HTMLParser::tsHTML, true);
    const std::string Whole = Parser.ParseString(Text);
    std::string Out;
    std::size_t Largest = 0;
    THTMLRewriter Rewriter(Parser, [&](std::string_view Piece) {
        Out.append(Piece);
        Largest = std::max(Largest, Piece.size());
    });
    const std::size_t Half = Text.size() / 2;
    Rewriter.Write(std::string_view(Text).substr(0, Half));
    // Everything but what the tokenizer holds back (less than its buffer) is out already.
    EXPECT_GT(Out.size() + 4096 + 64, Half);
    EXPECT_EQ(Out, Whole.substr(0, Out.size()));
    Rewriter.Write(std::string_view(Text).substr(Half, 10));
    Rewriter.Write(std::string_view(Text).substr(Half + 10));
    Rewriter.End();
    EXPECT_EQ(Out, Whole);
    EXPECT_LE(Largest, std::size_t{64 * 1024});
}

TEST(Rewriter, WritesToAStreamOrAStdOstreamAsToACallback) {
    const std::string Text = "<a href=x onclick=y>1</a><img src=z>\n<p>";
    THTMLParser Parser;
    Configure(Parser, HTMLParser::tsHTML, true);
    const std::string Whole = Parser.ParseString(Text);
    std::ostringstream Std;
    {
        THTMLRewriter Rewriter(Parser, Std);
        Rewriter.Write(Text.substr(0, 5));
        Rewriter.Write(Text.substr(5));
        Rewriter.End();
    }
    EXPECT_EQ(Std.str(), Whole);
    vcl::TStringStream Memory("");
    {
        THTMLRewriter Rewriter(Parser, Memory);
        Rewriter.Write(Text);
        Rewriter.End();
    }
    EXPECT_EQ(Memory.DataString(), Whole);
    // No input at all is an empty document.
    std::string Out = "x";
    THTMLRewriter Empty(Parser, [&Out](std::string_view Piece) { Out.append(Piece); });
    Empty.End();
    EXPECT_EQ(Out, "x");
}

// ---- Errors, misuse, destruction --------------------------------------------------------------

struct THandlerFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

TEST(Rewriter, AFailureReachesTheCallerAndFinishesTheRewriter) {
    // The handler's own exception, unchanged, from the Write during which its tag came.
    THTMLParser Parser;
    Parser.SetTagSyntax(HTMLParser::tsHTML);
    Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray) {
        if (Tag == "B")
            throw THandlerFault("no bold");
    });
    std::string Out;
    THTMLRewriter Rewriter(Parser, [&Out](std::string_view Piece) { Out.append(Piece); });
    Rewriter.Write("<i>one</i>\n");
    EXPECT_THROW_MSG(Rewriter.Write("<b>two</b>" + quillkit::test::Lines(1000, "text")),
                     THandlerFault, "no bold");
    EXPECT_TRUE(Rewriter.Finished());
    // What the pass made before the failure has reached the sink.
    EXPECT_EQ(Out, "<I>one</I>\n");
    EXPECT_THROW_MSG(Rewriter.Write("x"), vcl::Exception,
                     "THTMLRewriter: Write after the pass failed (no bold)");
    EXPECT_THROW_MSG(Rewriter.End(), vcl::Exception,
                     "THTMLRewriter: End after the pass failed (no bold)");

    // The pass's own error, from End when the input ends there.
    Parser.SetOnHTMLTag(nullptr);
    Parser.SetMaxLineLength(16);
    THTMLRewriter Long(Parser, [](std::string_view) {});
    Long.Write("<p>\n0123456789");
    EXPECT_THROW_CHECK(
        {
            Long.Write("0123456789");
            Long.End();
        },
        vcl::EParserError,
        [](const vcl::EParserError& E) {
            EXPECT_EQ(E.Message(), quillkit::test::LineTooLongMessage(2));
            EXPECT_EQ(E.Line(), 2);
        });

    // A sink that fails.
    Parser.SetMaxLineLength(4095);
    THTMLRewriter Failing(Parser, [](std::string_view) { throw THandlerFault("disk full"); });
    Failing.Write("<p>text");
    EXPECT_THROW_MSG(Failing.End(), THandlerFault, "disk full");
}

// A pass that fails into an output that fails as well, through the stream pass and the rewriter
// alike: the caller gets the pass's failure, not the output's, and what the output took is the
// start of what the pass made, each byte once.
TEST(OutputAfterAFailedPass, FailingTooDoesNotReplaceThePassesFailure) {
    THTMLParser Parser;
    Parser.SetOnHTMLTag([](vcl::TObject*, const std::string& Tag, TParamsArray) {
        if (Tag == "B")
            throw THandlerFault("no bold");
    });
    const std::string Doc = "<i>one</i>\n<b>two</b>";
    const std::string Made = "<I>one</I>\n";
    // A stream that refuses its first write, and one that takes five bytes and no more.
    for (const std::int64_t Limit : {0, 5}) {
        SCOPED_TRACE("stream takes " + std::to_string(Limit));
        vcl::TStringStream In(Doc);
        quillkit::test::TRecordingStream Out;
        Out.WriteLimit = Limit;
        Out.WriteThrows = Limit == 0;
        EXPECT_THROW_MSG(Parser.ParseStream(In, Out), THandlerFault, "no bold");
        EXPECT_EQ(Out.Data, Made.substr(0, static_cast<std::size_t>(Limit)));
    }
    // A sink that fails at the first piece it is given: the whole document came in one chunk, so
    // that piece is the pass's failure path handing over what it made.
    int Pieces = 0;
    THTMLRewriter Rewriter(Parser, [&Pieces](std::string_view) {
        ++Pieces;
        throw THandlerFault("disk full");
    });
    EXPECT_THROW_MSG(
        {
            Rewriter.Write(Doc);
            Rewriter.End();
        },
        THandlerFault, "no bold");
    EXPECT_EQ(Pieces, 1);
}

TEST(Rewriter, UseAfterEndOrFromTheHandlerIsRefused) {
    THTMLParser Parser;
    THTMLRewriter Rewriter(Parser, [](std::string_view) {});
    Rewriter.Write("<p>");
    Rewriter.End();
    EXPECT_THROW_MSG(Rewriter.Write("<p>"), vcl::Exception, "THTMLRewriter: Write after End");
    EXPECT_THROW_MSG(Rewriter.End(), vcl::Exception, "THTMLRewriter: End after End");

    std::unique_ptr<THTMLRewriter> Own;
    Parser.SetOnHTMLTag(
        [&Own](vcl::TObject*, const std::string&, TParamsArray) { Own->Write("<b>"); });
    Own = std::make_unique<THTMLRewriter>(Parser, [](std::string_view) {});
    EXPECT_THROW_MSG(
        {
            Own->Write("<i>");
            Own->End();
        },
        vcl::Exception, "THTMLRewriter: Write called by the pass's own handler or sink");
}

// Destroyed mid-document, the rewriter ends its pass and its thread and calls neither the
// handler nor the sink again; whatever the handler holds is the parser's, released with it.
TEST(Rewriter, DestroyedMidDocumentItLeavesNothingBehind) {
    const int Before = ThreadCount();
    auto Held = std::make_shared<int>(0);
    int Tags = 0, Pieces = 0;
    {
        THTMLParser Parser;
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Parser.SetMaxLineLength(1 << 20);
        Parser.SetOnHTMLTag(
            [Held, &Tags](vcl::TObject*, const std::string&, TParamsArray) { ++Tags; });
        for (const std::string& Cut : {std::string("<a href='x"), std::string("<p>\n<b"),
                                       std::string("<script>x</scr"), std::string(9000, 'x')}) {
            std::optional<THTMLRewriter> Rewriter;
            Rewriter.emplace(Parser, [&Pieces](std::string_view) { ++Pieces; });
            Rewriter->Write(Cut);
            Rewriter->Write("\n" + Cut);
            EXPECT_EQ(ThreadCountSettledAt(Before + 1), Before + 1) << Cut;
            const int TagsThen = Tags, PiecesThen = Pieces;
            Rewriter.reset();
            EXPECT_EQ(Tags, TagsThen) << Cut;
            EXPECT_EQ(Pieces, PiecesThen) << Cut;
            EXPECT_EQ(ThreadCountSettledAt(Before), Before) << Cut;
        }
        EXPECT_GT(Held.use_count(), 1);
    }
    EXPECT_EQ(Held.use_count(), 1);
    EXPECT_EQ(ThreadCountSettledAt(Before), Before);
}

// ---- The standard streams ---------------------------------------------------------------------

TEST(StdStreams, ParseStreamReadsAnIstreamAndWritesAnOstream) {
    const std::string Text = std::string(5000, ' ') + "<a href=x onclick=y>\n" +
                             std::string(10000, 'z') + "\n<img src=q>";
    THTMLParser Parser;
    Configure(Parser, HTMLParser::tsHTML, true);
    const std::string Whole = Parser.ParseString(Text);
    std::istringstream In(Text);
    EXPECT_EQ(Parser.ParseStream(In), Whole);
    // At the end, and not failed: a read loop's state.
    EXPECT_TRUE(In.eof());
    EXPECT_FALSE(In.fail());

    std::istringstream In2(Text);
    std::ostringstream Out;
    Out << "head:";
    Parser.ParseStream(In2, Out);
    EXPECT_EQ(Out.str(), "head:" + Whole);

    // From the stream's position on.
    std::istringstream In3("skip<b>");
    In3.seekg(4);
    EXPECT_EQ(Parser.ParseStream(In3), "<b>");
}

TEST(StdStreams, StreamsThatFailRaiseTheStreamErrors) {
    THTMLParser Parser;
    std::istringstream Bad("<p>");
    Bad.setstate(std::ios::badbit);
    EXPECT_THROW_MSG(Parser.ParseStream(Bad), vcl::EReadError,
                     "Stream read error: the std::istream failed (badbit)");
    std::istringstream In("<p>");
    std::ostringstream Closed;
    Closed.setstate(std::ios::failbit);
    EXPECT_THROW_MSG(Parser.ParseStream(In, Closed), vcl::EWriteError,
                     "Stream write error: the std::ostream failed");
    // A stream that asks for exceptions gets its own.
    struct TFull : std::streambuf {
        int_type overflow(int_type) override { return traits_type::eof(); }
    } Full;
    std::istringstream In2("<p>");
    std::ostream Nowhere(&Full);
    Nowhere.exceptions(std::ios::badbit);
    EXPECT_THROW(Parser.ParseStream(In2, Nowhere),
                 std::ios_base::failure); // its text is the standard library's
}
