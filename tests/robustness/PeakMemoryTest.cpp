// What a pass holds at its peak, counted in bytes by the counting allocator: a handler
// that adds a parameter to every tag costs what it adds, whatever came before in the pass, and a
// tag made of many small items holds each once and stays within MaxTagLength.
#include "CountingAllocator.h"
#include "ExpectThrow.h"
#include "HTMLParser.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using HTMLParser::THTMLParser;
using HTMLParser::TParamsArray;
namespace allocations = quillkit::test::allocations;

// The peak of one streamed pass over Page, above what was held before it.
std::size_t PeakOf(THTMLParser& Parser, const std::string& Page) {
    quillkit::test::TChunkedStream In(Page);
    quillkit::test::TRecordingStream Out; // keeps nothing: only the pass's own memory counts
    Out.Keep = false;
    const std::size_t Before = allocations::LiveBytes();
    allocations::ResetPeak();
    Parser.ParseStream(In, Out);
    return allocations::PeakBytes() - Before;
}

void AppendToEveryTag(vcl::TObject*, const std::string&, TParamsArray Items) {
    Items.Insert(Items.Length(), HTMLParser::TParamsArrayItem{"loading", "lazy", '"'});
}

TEST(PeakMemory, AnAppendingHandlerCostsWhatItAdds) {
    const std::string Page =
        quillkit::test::Lines(2000, "<img src=\"a\" alt=\"b\" width=\"125\" />");
    for (HTMLParser::TTagSyntax Syntax : {HTMLParser::tsSimple, HTMLParser::tsHTML})
        for (bool Keep : {false, true}) {
            THTMLParser Parser;
            Parser.SetTagSyntax(Syntax);
            Parser.SetKeepSource(Keep);
            const std::size_t Plain = PeakOf(Parser, Page);
            Parser.SetOnHTMLTag(AppendToEveryTag);
            const std::size_t Appending = PeakOf(Parser, Page);
            EXPECT_LE(Appending, 2 * Plain)
                << "syntax " << int(Syntax) << ", keep " << Keep << ": " << Plain << " bytes "
                << "without the handler";
        }
}

TEST(PeakMemory, AnAppendingHandlerOnTheSavedPages) {
    const std::filesystem::path Dir = std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages";
    if (!std::filesystem::is_directory(Dir))
        GTEST_SKIP() << "no corpus at " << Dir;
    THTMLParser Plain, Appending;
    for (THTMLParser* P : {&Plain, &Appending}) {
        P->SetTagSyntax(HTMLParser::tsHTML);
        P->SetKeepSource(true);
        P->SetMaxLineLength(16 << 20);
    }
    Appending.SetOnHTMLTag(AppendToEveryTag);
    std::size_t Worst = 0, PlainWorst = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        std::ifstream In(Entry.path(), std::ios::binary);
        std::stringstream Buf;
        Buf << In.rdbuf();
        const std::string Page = Buf.str();
        const std::size_t A = PeakOf(Plain, Page), B = PeakOf(Appending, Page);
        EXPECT_LE(B, 4 * A + 64 * 1024) << Entry.path().filename();
        Worst = std::max(Worst, B);
        PlainWorst = std::max(PlainWorst, A);
    }
    std::printf("largest peak over the pages: %zu bytes with the appending handler, %zu without\n",
                Worst, PlainWorst);
}

// "<a" and lines of "/": under tsHTML every "/" that separates is an item of its own.
std::string SlashTag(std::size_t Lines) {
    return "<a" + quillkit::test::Lines(static_cast<int>(Lines), std::string(4000, '/')) + ">";
}

TEST(PeakMemory, ASlashIsOneSmallItemAndMaxTagLengthBoundsTheTag) {
    const std::string Tag = SlashTag(250); // a megabyte of items
    for (bool Keep : {false, true}) {
        THTMLParser Parser;
        Parser.SetTagSyntax(HTMLParser::tsHTML);
        Parser.SetKeepSource(Keep);
        Parser.SetOnHTMLTag([](vcl::TObject*, const std::string&, TParamsArray) {});
        const std::size_t Bytes = PeakOf(Parser, Tag);
        // An item of the handler's array is two strings and a quote; the block that holds them
        // doubles, and holds the old and the new while it grows. Its place in the source is a
        // record of a few 32-bit offsets, kept or not.
        const std::size_t PerItem = sizeof(HTMLParser::TParamsArrayItem) * 3;
        EXPECT_LE(Bytes, Tag.size() * PerItem) << "keep " << Keep;
        std::printf("a tag of %zu bytes of slashes: peak %zu bytes (%.1f per byte), keep %d\n",
                    Tag.size(), Bytes, double(Bytes) / double(Tag.size()), int(Keep));
        // With a limit the pass stops at it, holding no more than the limit's worth.
        Parser.SetMaxTagLength(64 * 1024);
        const std::string Huge = SlashTag(5000); // 20 MB
        quillkit::test::TChunkedStream In(Huge);
        quillkit::test::TRecordingStream Out; // keeps nothing: only the pass's own memory counts
        Out.Keep = false;
        const std::string TooLong = quillkit::test::TagTooLongMessage(1);
        allocations::ResetPeak();
        const std::size_t Before = allocations::LiveBytes();
        EXPECT_THROW_MSG(Parser.ParseStream(In, Out), vcl::EParserError, TooLong);
        EXPECT_LE(allocations::PeakBytes() - Before, (64 + 8) * 1024 * PerItem + 256 * 1024)
            << "keep " << Keep;
    }
}

// The worst shape for what one tag holds: every byte an item of its own. Without a handler or
// through OnTag (what the tool and the Python module use), with the source kept or not, each item
// is held once, as the record of where it lies in the source, which the tree, OnTag's view, the
// splice and the rebuild all read: no path holds an item of its own for it. An edit adds the
// order of the items (a 32-bit entry each) and storage for the items it changes or adds only.
TEST(PeakMemory, EachItemOfATagOfSlashesIsHeldOnceThroughOnTag) {
    const std::string Tag = SlashTag(250); // a megabyte of items
    for (const int Edit : {-1, 0, 1, 2})
        for (const bool Keep : {false, true}) {
            THTMLParser Parser;
            Parser.SetTagSyntax(HTMLParser::tsHTML);
            Parser.SetKeepSource(Keep);
            if (Edit >= 0)
                Parser.SetOnTag([Edit](vcl::TObject*, HTMLParser::THTMLTag& T) {
                    if (Edit == 1)
                        T.Set("loading", "lazy");
                    else if (Edit == 2)
                        T.Remove(T.Count() / 2);
                });
            const std::size_t Bytes = PeakOf(Parser, Tag);
            const double PerByte = double(Bytes) / double(Tag.size());
            std::printf("a tag of %zu bytes of slashes, %s, keep %d: %.1f bytes per input byte\n",
                        Tag.size(),
                        Edit < 0    ? "no handler"
                        : Edit == 0 ? "OnTag without an edit"
                        : Edit == 1 ? "OnTag adding an item"
                                    : "OnTag removing an item",
                        int(Keep), PerByte);
            // A record of 24 bytes, the source's bytes, and with an edit an entry of 4 bytes and
            // an eighth more for a gap; no path may copy an item.
            EXPECT_LE(PerByte, 32.0) << "handler " << Edit << ", keep " << Keep;
        }
}

} // namespace
