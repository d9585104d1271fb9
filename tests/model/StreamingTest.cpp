// The streaming pass, ParseStream(Input, Output): the same bytes as ParseString whatever the input
// and output streams do, whole blocks to the output, the partial output of a failing pass; and the
// saved pages under a line limit of 1 MiB.
#include "ExpectThrow.h"
#include "TestStreams.h"

#include "HTMLParser.h"
#include "vcl/Classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using HTMLParser::THTMLParser;
using quillkit::test::TChunkedStream;
using quillkit::test::TRecordingStream;

namespace {

constexpr std::size_t kBlock = 64 * 1024;

// Documents that cross the writer's block in every way: text runs and tags longer than a block, a
// script block, a tag cut off by the end, and no output at all.
std::vector<std::pair<std::string, std::string>> Documents() {
    std::string Mixed;
    for (int I = 0; I < 6000; ++I)
        Mixed += "<p class=\"c" + std::to_string(I) + "\">para " + std::to_string(I) +
                 " <A HREF='x.html'>x</A></p>\n";
    std::string LongText = std::string(3000, 'w') + "\n";
    std::string BigText;
    while (BigText.size() < 3 * kBlock)
        BigText += LongText;
    std::string BigTag = "<img";
    while (BigTag.size() < 2 * kBlock)
        BigTag += "\n alt=\"" + std::string(2000, 'a') + "\"";
    BigTag += ">";
    return {
        {"empty", ""},
        {"one tag", "<b>x</b>"},
        {"mixed, " + std::to_string(Mixed.size()) + " bytes", Mixed},
        {"text longer than a block, then tags", BigText + Mixed.substr(0, 5000)},
        {"tag longer than a block between texts", "a\n" + BigTag + "\nz" + Mixed.substr(0, 100)},
        {"script block and an open tag at the end",
         Mixed.substr(0, 70000) + "<script>if (a<b) x();</script>\n<a href=x"},
    };
}

std::string Streamed(THTMLParser& Parser, vcl::TStream& In, TRecordingStream& Out) {
    Parser.ParseStream(In, Out);
    return Out.Data;
}

} // namespace

TEST(StreamingPass, WritesWhatParseStringReturnsForAnyInputAndOutput) {
    for (const auto& [What, Doc] : Documents()) {
        SCOPED_TRACE(What);
        THTMLParser Parser;
        const std::string Expected = Parser.ParseString(Doc);
        for (const std::vector<std::int32_t>& Reads :
             std::vector<std::vector<std::int32_t>>{{}, {1}, {7, 4096, 1, 100000}, {65536}}) {
            for (const std::int32_t PerWrite : {std::numeric_limits<std::int32_t>::max(), 3, 1}) {
                if (PerWrite == 1 && Doc.size() > 100000)
                    continue;
                SCOPED_TRACE("reads " + std::to_string(Reads.empty() ? 0 : Reads[0]) +
                             ", per write " + std::to_string(PerWrite));
                TChunkedStream In(Doc, Reads);
                TRecordingStream Out(PerWrite);
                EXPECT_TRUE(Streamed(Parser, In, Out) == Expected)
                    << Out.Data.size() << " of " << Expected.size() << " bytes";
                EXPECT_EQ(In.Pos(), static_cast<std::int64_t>(Doc.size()));
            }
        }
        // Whole blocks: every write but the last is offered a block or more.
        TChunkedStream In(Doc);
        TRecordingStream Out;
        Streamed(Parser, In, Out);
        for (std::size_t I = 0; I + 1 < Out.Offered.size(); ++I)
            EXPECT_GE(static_cast<std::size_t>(Out.Offered[I]), kBlock) << "write " << I;
        EXPECT_EQ(Out.Offered.size(), Expected.empty() ? 0 : (Expected.size() - 1) / kBlock + 1);
    }
}

TEST(StreamingPass, AnOutputThatTakesNothingRaisesEWriteErrorAfterWhatItTook) {
    const std::string Doc = Documents()[2].second;
    THTMLParser Parser;
    const std::string Expected = Parser.ParseString(Doc);
    for (const std::int64_t Limit : std::initializer_list<std::int64_t>{0, 1, 70000, 200000}) {
        SCOPED_TRACE(Limit);
        TChunkedStream In(Doc);
        TRecordingStream Out;
        Out.WriteLimit = Limit;
        Out.WriteThrows = false;
        EXPECT_THROW_MSG(Parser.ParseStream(In, Out), vcl::EWriteError, "Stream write error");
        // What the stream took is the start of the document, each byte once.
        EXPECT_EQ(Out.Data, Expected.substr(0, static_cast<std::size_t>(Limit)));
    }
    // A stream that fails once and would work again is not offered the failed block a second
    // time: what it holds is the start of the document.
    for (const int Call : {0, 2}) {
        SCOPED_TRACE(Call);
        TChunkedStream In(Doc);
        TRecordingStream Out;
        Out.FailAtCall = Call;
        EXPECT_THROW_MSG(Parser.ParseStream(In, Out), vcl::EWriteError,
                         "test stream: write " + std::to_string(Call) + " failed");
        EXPECT_EQ(Out.Offered.size(), static_cast<std::size_t>(Call) + 1);
        EXPECT_GT(Out.Data.size(), Call * kBlock);
        EXPECT_TRUE(Expected.compare(0, Out.Data.size(), Out.Data) == 0);
    }
}

// A failing pass leaves behind exactly what it made before the failure.
TEST(StreamingPass, AFailureLeavesWhatWasMadeBeforeIt) {
    const std::string Doc = Documents()[2].second;
    THTMLParser Plain;
    // The handler stops the pass at the 5000th tag: everything before that tag's "<" is out.
    {
        std::size_t At = 0;
        for (int I = 0; I < 5000; ++I)
            At = Doc.find('<', At) + 1;
        const std::string Before = Plain.ParseString(Doc.substr(0, At - 1));
        THTMLParser Parser;
        int Tags = 0;
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) {
            if (++Tags == 5000)
                throw std::runtime_error("handler stops");
        });
        TChunkedStream In(Doc);
        TRecordingStream Out;
        EXPECT_THROW_MSG(Parser.ParseStream(In, Out), std::runtime_error, "handler stops");
        EXPECT_TRUE(Out.Data == Before) << Out.Data.size() << " of " << Before.size() << " bytes";
    }
    // A line too long, far into the document: everything before it is out.
    {
        const std::string Long = Doc + std::string(5000, 'q') + "\nend\n";
        TChunkedStream In(Long);
        TRecordingStream Out;
        EXPECT_THROW_CHECK(Plain.ParseStream(In, Out), vcl::EParserError,
                           [&](const vcl::EParserError& E) { EXPECT_EQ(E.Line(), 6001); });
        EXPECT_TRUE(Out.Data == Plain.ParseString(Doc)) << Out.Data.size() << " bytes";
    }
    // A read that fails: what is out is the start of the document.
    {
        const std::string Expected = Plain.ParseString(Doc);
        TChunkedStream In(Doc);
        In.FailReadAt = 300000;
        TRecordingStream Out;
        EXPECT_THROW_MSG(Plain.ParseStream(In, Out), vcl::EReadError,
                         "test stream: read failed at offset 300000");
        EXPECT_GT(Out.Data.size(), 250000u);
        EXPECT_TRUE(Expected.compare(0, Out.Data.size(), Out.Data) == 0);
    }
}

// ---- The saved pages under a line limit of 1 MiB --------------------------------------------

TEST(Corpus, EveryPageParsesAt1MiBAndTheFittingOnesAsWithTheDefault) {
    const std::filesystem::path Dir = QUILLKIT_CORPUS_DIR;
    std::ifstream FitsList(Dir / "fits.txt");
    if (!FitsList || !std::filesystem::is_directory(Dir / "pages"))
        GTEST_SKIP() << "no corpus at " << Dir;
    std::set<std::string> Fits;
    for (std::string Name; std::getline(FitsList, Name);)
        if (!Name.empty())
            Fits.insert(Name);
    THTMLParser Default, Wide;
    Wide.SetMaxLineLength(1 << 20);
    std::size_t Pages = 0, Parsed = 0, Identical = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir / "pages")) {
        const std::string Name = Entry.path().filename().string();
        SCOPED_TRACE(Name);
        std::ifstream Page(Entry.path(), std::ios::binary);
        std::stringstream Content;
        Content << Page.rdbuf();
        const std::string Doc = Content.str();
        ++Pages;
        std::string Out;
        try {
            Out = Wide.ParseString(Doc);
            ++Parsed;
        } catch (const vcl::Exception& E) {
            ADD_FAILURE() << E.Message();
            continue;
        }
        // The streaming pass over a file gives the same bytes.
        TChunkedStream In(Doc, {1000, 1, 70000});
        TRecordingStream Streamed;
        Wide.ParseStream(In, Streamed);
        EXPECT_TRUE(Streamed.Data == Out);
        if (Fits.count(Name)) {
            const bool Same = Default.ParseString(Doc) == Out;
            EXPECT_TRUE(Same);
            Identical += Same;
        }
    }
    EXPECT_EQ(Parsed, Pages);
    EXPECT_EQ(Identical, Fits.size());
    std::printf("corpus: %zu of %zu pages parsed at 1 MiB, %zu of %zu fitting pages identical\n",
                Parsed, Pages, Identical, Fits.size());
}
