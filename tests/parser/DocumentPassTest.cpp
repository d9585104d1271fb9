// THTMLParser: the document pass over strings, streams and files, script blocks, failures and
// re-entrant handlers.
#include "ExpectThrow.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::string_literals;
using HTMLParser::THTMLParser;
using quillkit::test::Filler;
using quillkit::test::Recorder;
using quillkit::test::TChunkedStream;
using Events = std::vector<std::string>;

namespace {

// Feeds HTML to THTMLParser as strings, streams and files and compares the normalised text and the
// recorded handler calls. RunCases drives the table tests, while the stream tests cut the same
// document into chunks through TChunkedStream and expect what ParseString gives. Further tests let
// the handler throw, start an inner pass or replace itself while it runs. The tests on long lines
// rely on the parser's default limit, under which a line of 4096 bytes, line feed included, is too
// long.
constexpr std::int32_t kWhole = std::numeric_limits<std::int32_t>::max();

// Fired has one entry per handler call: the converted tag name, then each parameter as
// [name|quote|value]. The quote is empty for an unquoted value, as in "A [href||x]".
struct PassCase {
    std::string In, Out;
    Events Fired;
};

// Each case gets a new parser and recorder, so no setting, open script block or recorded line
// carries over to the next one.
void RunCases(const std::vector<PassCase>& Cases) {
    for (const auto& C : Cases) {
        THTMLParser Parser;
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        EXPECT_EQ(Parser.ParseString(C.In), C.Out) << "input: " << C.In;
        EXPECT_EQ(Rec.Lines, C.Fired) << "input: " << C.In;
    }
}

// A file in the test's temporary folder (named per process, so that parallel runs do not meet),
// removed again when the test is done.
class TempFile {
public:
    TempFile(const std::string& Name, const std::string& Content)
        : FPath(std::filesystem::path(::testing::TempDir()) /
                ("quillkit_" + std::to_string(::getpid()) + "_" + Name)) {
        // The unnamed stream is closed at the end of this statement, so the content is on disk
        // before a test opens the file. Binary mode keeps CR LF and 0 bytes as given.
        std::ofstream(FPath, std::ios::binary) << Content;
    }
    ~TempFile() {
        std::error_code Ignored;
        // The overload with an error code does not throw for a file that cannot be removed, which
        // matters inside a destructor.
        std::filesystem::remove(FPath, Ignored);
    }
    std::string Path() const { return FPath.string(); }

private:
    std::filesystem::path FPath;
};

} // namespace

// ---- Text, tags and the normalised form -------------------------------------------------------

TEST(DocumentPass, TextWithoutTagsComesBackByteForByte) {
    // The entries with 0 bytes need the s suffix, since a string built from a plain literal would
    // end at the first 0.
    const std::vector<std::string> Texts = {
        "",
        "  lead and trail  ",
        "a > b >> c",
        "\r\n\t x \r\n",
        "caf\xE9 \x80\xFF\x7F",
        "1 + 2 = 3; \"quoted\" 'too' ?!",
        // A 0 byte is data like any other: what follows it is still parsed.
        "a\0b"s,
        "\0\0 \0"s,
        Filler(10000),
    };
    for (const auto& T : Texts) {
        THTMLParser Parser;
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        EXPECT_EQ(Parser.ParseString(T), T);
        EXPECT_TRUE(Rec.Lines.empty());
    }
}

// Some results surprise. A ">" ends the tag even inside quotes, so title="x>y" yields the value x
// with its quote closed, and the rest becomes text. In "<>" the ">" is taken as the tag's name,
// and the output adds another. A tag cut off by the end of the text is still reported and closed.
// White space inside a tag shrinks to single blanks, while text between tags keeps its own.
TEST(DocumentPass, TagsAndTheirEdges) {
    RunCases({
        {"<img src=a>text<br>", "<IMG src=a>text<BR>", {"IMG [src||a]", "BR"}},
        {"< b>", "<B>", {"B"}},
        {"a < b c> d", "a <B c> d", {"B [c||]"}},
        {"text <   ", "text <>", {""}},
        {"<>", "<>>", {">"}},
        {"<<b>", "<< b>", {"< [b||]"}},
        {"<a href=x", "<A href=x>", {"A [href||x]"}},
        {"a<b", "a<B>", {"B"}},
        {"<a title=\"x>y\">z", "<A title=\"x\">y\">z", {"A [title|\"|x]"}},
        {"</a>", "</A>", {"/A"}},
        {"<p>  \n x <i>", "<P>  \n x <I>", {"P", "I"}},
        {"<a\n href=x\n\n>", "<A href=x>", {"A [href||x]"}},
        {"<a\tb=1\t>", "<A b=1>", {"A [b||1]"}},
        {"x<p>\0y<i>"s, "x<P>\0y<I>"s, {"P", "I"}},
    });
}

// A comment is handled as an ordinary tag. With blanks, its name is "!--" and its words are
// parameters, which turn to lower case. Without blanks, "!--note_1--" is one name and turns to
// upper case.
TEST(DocumentPass, Comments) {
    RunCases({
        {"<!-- Hello world -->", "<!-- hello world -->", {"!-- [hello||] [world||] [--||]"}},
        {"<!--note_1-->x", "<!--NOTE_1-->x", {"!--NOTE_1--"}},
        {"<!---->", "<!---->", {"!----"}},
    });
}

// Tags inside a script block cause no events and keep their case, though a blank after "<" is
// still dropped. Names that merely begin with "script" open or close a block too, as "<scripts>"
// and "</scriptx>" do, but "<noscript>" does not. Blocks do not nest: the first closing tag ends
// the block, and a second one is reported as a normal tag.
TEST(DocumentPass, ScriptBlocks) {
    RunCases({
        {"<SCRIPT>if (a<b) x();</Script>", "<SCRIPT>if (a<b) x();</Script>", {}},
        {"<script>if (a < b) x();</script>", "<script>if (a <b) x();</script>", {}},
        {"< script>x< b></script>", "<script>x<b></script>", {}},
        {"<scripts>x<b>y</scriptx>z<b>", "<scripts>x<b>y</scriptx>z<B>", {"B"}},
        {"<Scripting><p></script><p>", "<Scripting><p></script><P>", {"P"}},
        {"<noscript><p></noscript>", "<NOSCRIPT><P></NOSCRIPT>", {"NOSCRIPT", "P", "/NOSCRIPT"}},
        {"<scrip>x", "<SCRIP>x", {"SCRIP"}},
        {"<script><script>x</script></script>", "<script><script>x</script></SCRIPT>", {"/SCRIPT"}},
        {"</script><p>", "</SCRIPT><P>", {"/SCRIPT", "P"}},
        {"<script>a<b c=d>", "<script>a<b c=d>", {}},
        {"<script type=\"text/javascript\">\nvar s = '<p>';\n</script>\n<p>",
         "<script type=\"text/javascript\">\nvar s = '<p>';\n</script>\n<P>",
         {"P"}},
        {"<script>\0<i></script><p>"s, "<script>\0<i></script><P>"s, {"P"}},
    });
}

TEST(DocumentPass, EventsInDocumentOrderFromTheParser) {
    THTMLParser Parser;
    Recorder Rec;
    Parser.SetOnHTMLTag(Rec.Handler());
    Parser.ParseString("<html><a href=\"x.htm\">link</a>\n<img src=y alt='z'></html>");
    EXPECT_EQ(Rec.Lines,
              (Events{"HTML", "A [href|\"|x.htm]", "/A", "IMG [src||y] [alt|'|z]", "/HTML"}));
    // Handlers may cast the sender back to the parser, so it must be the component itself.
    for (const auto* S : Rec.Senders)
        EXPECT_EQ(S, &Parser);
}

// ---- The component ----------------------------------------------------------------------------

TEST(ParserComponent, DefaultsAndOwnership) {
    vcl::TComponent Owner(nullptr);
    // Created with new and not deleted here, because the owner frees its components when it is
    // destroyed.
    auto* Parser = new THTMLParser(&Owner); // freed by Owner
    EXPECT_EQ(Parser->Owner(), &Owner);
    ASSERT_EQ(Owner.ComponentCount(), 1);
    EXPECT_EQ(Owner.Components(0), Parser);
    EXPECT_EQ(Parser->ConvertTagName(), HTMLParser::toUpperCase);
    EXPECT_EQ(Parser->ConvertParamName(), HTMLParser::toLowerCase);
    EXPECT_FALSE(Parser->OnHTMLTag());
    EXPECT_EQ(Parser->ParseString("<a B=c>"), "<A b=c>");
}

TEST(ParserComponent, RepeatedPassesAreIndependent) {
    THTMLParser Parser;
    Recorder Rec;
    Parser.SetOnHTMLTag(Rec.Handler());
    // The second text ends inside an open script block. If that state survived, the next pass over
    // the text would report no tags at all.
    for (const std::string Text : {"<p>a<b x=1>", "<p>a<script>b<i>"}) {
        Rec.Lines.clear();
        const std::string First = Parser.ParseString(Text);
        const Events FirstEvents = Rec.Lines;
        Rec.Lines.clear();
        EXPECT_EQ(Parser.ParseString(Text), First);
        EXPECT_EQ(Rec.Lines, FirstEvents) << "a script block left open leaked into the next pass";
        // Two empty lists would also be equal, so this makes sure that there were events to
        // compare.
        EXPECT_FALSE(FirstEvents.empty());
    }
}

// Settings are read per tag, so a handler's change applies from the next tag of the same pass.
TEST(ParserComponent, SettingsChangedByHandlerApplyToLaterTags) {
    THTMLParser Parser;
    Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string&, HTMLParser::TParamsArray) {
        Parser.SetConvertTagName(HTMLParser::doNotConvert);
        Parser.SetConvertParamName(HTMLParser::toUpperCase);
    });
    // The first tag is written with the settings in force before its handler ran. The second keeps
    // its lower-case b, and its parameter name becomes Y.
    EXPECT_EQ(Parser.ParseString("<a x=1><b y=2>"), "<A x=1><b Y=2>");
}

// ---- Streams ----------------------------------------------------------------------------------

TEST(ParseStream, ReadsFromThePositionAndLeavesTheStreamAtItsEnd) {
    const std::string Doc = "skip<p>x";
    vcl::TStringStream Str(Doc);
    // Skips the four letters of "skip", so they must be missing from the result, while the final
    // position still counts from the start of the stream.
    Str.Seek(4, vcl::soBeginning);
    THTMLParser Parser;
    EXPECT_EQ(Parser.ParseStream(Str), "<P>x");
    EXPECT_EQ(Str.Position(), static_cast<std::int64_t>(Doc.size()));
    EXPECT_EQ(Str.DataString(), Doc);

    // Repeats the check with a stream that hands out one byte per read, so the starting position
    // must hold for short reads too.
    TChunkedStream Short(Doc, 1);
    Short.SetPos(4);
    EXPECT_EQ(Parser.ParseStream(Short), "<P>x");
    EXPECT_EQ(Short.Pos(), static_cast<std::int64_t>(Doc.size()));
}

// However the stream splits its data, the result and the events are those of one big read.
TEST(ParseStream, ShortReadsGiveTheSameResult) {
    std::vector<std::string> Docs = {
        "<a href=\"one.htm\" target=_top>first link</a> and <img src=pic.gif>",
        "<script>if (a<b) w('<p>');</script><p class=x>t",
        "a\0b <i\0x=1>\0"s,
        quillkit::test::Lines(400, "<tr><td class=\"cell\">value</td></tr>"),
    };
    // The sizes run from 4080 to 4098 in steps of 3 and move a tag that spans several lines across
    // the 4096-byte mark, so that a refill can fall at different places inside it.
    for (std::size_t Size = 4080; Size < 4100; Size += 3)
        Docs.push_back(Filler(Size) + "\n<table\n width=\"100%\"\n border=0>\n" + Filler(200));
    for (const auto& Doc : Docs) {
        THTMLParser Parser;
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        // The pass over the whole string sets the standard that the chunked passes below must
        // meet.
        const std::string Expected = Parser.ParseString(Doc);
        const Events ExpectedEvents = Rec.Lines;
        for (std::int32_t Chunk : {1, 2, 3, 64, 4095, 4096}) {
            Rec.Lines.clear();
            TChunkedStream S(Doc, Chunk);
            EXPECT_EQ(Parser.ParseStream(S), Expected) << "chunk " << Chunk;
            EXPECT_EQ(Rec.Lines, ExpectedEvents) << "chunk " << Chunk;
        }
    }
}

TEST(ParseStream, LineTooLongRaisesWithTheLine) {
    THTMLParser Parser;
    const std::string Doc = "<p>\nshort\n" + std::string(5000, 'x') + "\n<i>";
    for (std::int32_t Chunk : {kWhole, 1}) {
        TChunkedStream S(Doc, Chunk);
        EXPECT_THROW_MSG(Parser.ParseStream(S), vcl::EParserError,
                         quillkit::test::LineTooLongMessage(3));
    }
    // 4096 bytes are too many even without a line feed, so 4095 is the longest line that passes by
    // default.
    EXPECT_THROW_MSG(Parser.ParseString(std::string(4096, 'y')), vcl::EParserError,
                     quillkit::test::LineTooLongMessage(1));
}

TEST(ParseStream, ReadFailureReachesTheCaller) {
    THTMLParser Parser;
    TChunkedStream S(Filler(9000) + "<p>");
    // Offset 6000 lies well inside the 9003 bytes, so the failure comes in the middle of the pass.
    // The stream's own exception must arrive unchanged.
    S.FailReadAt = 6000;
    EXPECT_THROW_MSG(Parser.ParseStream(S), vcl::EReadError,
                     "test stream: read failed at offset 6000");
}

// The tokenizer cannot give its unread input back to a stream that refuses to move; that must not
// cost the caller the result of a pass that otherwise went well.
TEST(ParseStream, StreamThatCannotSeekStillGivesTheResult) {
    THTMLParser Parser;
    const std::string Doc = "<a href=x>t</a> and more text";
    TChunkedStream S(Doc);
    S.FailSeek = true;
    EXPECT_EQ(Parser.ParseStream(S), Parser.ParseString(Doc));
}

// ---- Failures in the handler ------------------------------------------------------------------

namespace {
// A type of its own lets the test see that the handler's exception arrives as thrown and is not
// replaced by a more general one.
struct HandlerStop : vcl::Exception {
    using vcl::Exception::Exception;
};
} // namespace

TEST(HandlerFailure, ExceptionReachesCallerAndEndsThePass) {
    THTMLParser Parser;
    Events Seen;
    Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray) {
        Seen.push_back(Tag);
        if (Tag == "B")
            throw std::runtime_error("stop at B");
    });
    EXPECT_THROW_MSG(Parser.ParseString("<a><b x=1><c>"), std::runtime_error, "stop at B");
    // C is missing because the exception at B ended the pass.
    EXPECT_EQ(Seen, (Events{"A", "B"}));
}

// The caller's stream survives a failed pass: it stays open, stands at the tag that failed (the
// tokenizer gives back what it buffered), and serves a second pass.
TEST(HandlerFailure, CallersStreamStaysUsable) {
    const std::string Doc = Filler(5000) + "<a>\n<b x=1>tail<c>";
    // In "<b x=1>" the closing ">" is six bytes after the "<". The stream must stand on that byte,
    // not behind it and not at the end of what was read ahead.
    const auto Failing = static_cast<std::int64_t>(Doc.find("<b") + 6); // its ">"
    for (std::int32_t Chunk : {kWhole, 1, 100}) {
        THTMLParser Parser;
        // One handler serves both passes: it throws in the first and, once the flag is cleared,
        // lets the second go through.
        bool Throw = true;
        Parser.SetOnHTMLTag([&](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray) {
            if (Throw && Tag == "B")
                throw HandlerStop("handler refused " + Tag);
        });
        TChunkedStream S(Doc, Chunk);
        EXPECT_THROW_MSG(Parser.ParseStream(S), HandlerStop, "handler refused B");
        EXPECT_EQ(S.Pos(), Failing) << "chunk " << Chunk;

        Throw = false;
        // The failed pass leaves the stream at the tag, so the test has to rewind it to parse the
        // whole document again.
        S.Seek(0, vcl::soBeginning);
        EXPECT_EQ(Parser.ParseStream(S), Filler(5000) + "<A>\n<B x=1>tail<C>");
    }
}

// ---- Re-entrant handlers ----------------------------------------------------------------------

TEST(HandlerReentry, HandlerStartsAnotherPassOnTheSameComponent) {
    THTMLParser Parser;
    Events Seen;
    std::string Inner;
    Parser.SetOnHTMLTag(
        [&](vcl::TObject* Sender, const std::string& Tag, HTMLParser::TParamsArray Params) {
            Seen.push_back(quillkit::test::DescribeTag(Tag, Params));
            if (Tag == "A") {
                // The inner pass ends inside a script block; that must not reach the outer pass.
                Inner = static_cast<THTMLParser*>(Sender)->ParseString("<i x=1><script><u>");
                // The change is made after the inner pass has finished and must still reach the
                // outer tag, so the inner pass may not disturb the outer one's parameters.
                Params[0].Value = "changed";
            }
        });
    EXPECT_EQ(Parser.ParseString("<a h=v>t<b>"), "<A h=changed>t<B>");
    EXPECT_EQ(Inner, "<I x=1><script><u>");
    // The inner event sits between the outer ones because the inner pass runs to its end inside
    // the first call. "<u>" is missing as it lies in a script block.
    EXPECT_EQ(Seen, (Events{"A [h||v]", "I [x||1]", "B"}));
}

// The handler may replace or clear OnHTMLTag while it runs: the call in progress finishes safely
// and later tags see the new setting.
TEST(HandlerReentry, HandlerReplacesItself) {
    THTMLParser Parser;
    Events Seen;
    std::string Captured = "kept alive by the handler";
    // Captured is copied into the handler, so the string lives exactly as long as the handler
    // object does. That makes the read after the reset below a real test of its lifetime.
    Parser.SetOnHTMLTag(
        [&, Captured](vcl::TObject*, const std::string& Tag, HTMLParser::TParamsArray Params) {
            Parser.SetOnHTMLTag(nullptr);
            Seen.push_back(Tag + " " + Captured); // touches the handler's own state after the reset
            Params[0].Value = "edited";
        });
    // The second tag is still normalised although there is no handler left to call, and the first
    // keeps the edit made after the reset.
    EXPECT_EQ(Parser.ParseString("<a x=1><b y=2>"), "<A x=edited><B y=2>");
    EXPECT_EQ(Seen, (Events{"A " + Captured}));
    EXPECT_FALSE(Parser.OnHTMLTag());
}

// ---- Files ------------------------------------------------------------------------------------

TEST(ParseFile, GivesTheResultOfTheText) {
    const std::string Doc = "<html>\r\n<a HREF='x'>\0y</a>\r\n"s + Filler(6000) + "<p>";
    // The CR LF pairs and the 0 byte would show up as differences if the file were read as text or
    // as a C string.
    TempFile File("parsefile.htm", Doc);
    THTMLParser Parser;
    EXPECT_EQ(Parser.ParseFile(File.Path()), Parser.ParseString(Doc));
}

TEST(ParseFile, UnopenablePathsRaiseFileOpenErrors) {
    const std::string Missing =
        (std::filesystem::path(::testing::TempDir()) / "quillkit_no_such_file.htm").string();
    const std::string Directory = ::testing::TempDir();
    // The message ends in the system's own text for the error number, so it is built with strerror
    // and not written out.
    const struct {
        std::string Path;
        int Error;
    } Cases[] = {{Missing, ENOENT}, {Directory, EISDIR}};
    for (const auto& [Path, Error] : Cases) {
        THTMLParser Parser;
        Recorder Rec;
        Parser.SetOnHTMLTag(Rec.Handler());
        EXPECT_THROW_MSG(Parser.ParseFile(Path), vcl::EFOpenError,
                         "Cannot open file \"" + Path + "\": " + std::strerror(Error));
        EXPECT_TRUE(Rec.Lines.empty());
    }
}

// ---- Real pages -------------------------------------------------------------------------------

namespace {
// The number of the first line that needs 4096 bytes or more, its line feed counted; 0 if none.
std::int32_t FirstLongLine(const std::string& Page) {
    std::int32_t Line = 1;
    std::size_t Start = 0;
    while (Start < Page.size()) {
        const auto Lf = Page.find('\n', Start);
        // The line feed belongs to its line: 4094 characters and a line feed make 4095 bytes and
        // pass, one more character makes the line too long. A last line without a line feed counts
        // its bytes alone.
        const auto End = Lf == std::string::npos ? Page.size() : Lf + 1;
        if (End - Start >= 4096)
            return Line;
        ++Line;
        Start = End;
    }
    return 0;
}
} // namespace

// Each saved page either passes, the same for every shape of stream and through a file, or fails
// on exactly its first line that does not fit into the buffer.
TEST(Corpus, PagesPassOrFailOnTheirFirstLongLine) {
    const std::filesystem::path Dir = std::filesystem::path(QUILLKIT_CORPUS_DIR) / "pages";
    // The pages are optional, so a missing folder skips the test and does not fail it.
    if (!std::filesystem::is_directory(Dir))
        GTEST_SKIP() << "no corpus at " << Dir;
    int Pages = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        std::ifstream In(Entry.path(), std::ios::binary);
        std::stringstream Buf;
        Buf << In.rdbuf();
        const std::string Page = Buf.str();
        const std::int32_t Long = FirstLongLine(Page);
        // Adds the page's file name to any failure below.
        SCOPED_TRACE(Entry.path().filename().string());
        THTMLParser Parser;
        TChunkedStream OneByte(Page, 1);
        if (Long == 0) {
            const std::string Out = Parser.ParseString(Page);
            EXPECT_EQ(Parser.ParseStream(OneByte), Out);
            EXPECT_EQ(Parser.ParseFile(Entry.path().string()), Out);
        } else {
            // The null entry stands for a pass over the string, so both ways share one check. They
            // also share one parser, so line counting must start again after a failed pass.
            for (vcl::TStream* S : std::initializer_list<vcl::TStream*>{&OneByte, nullptr}) {
                EXPECT_THROW_MSG(
                    static_cast<void>(S ? Parser.ParseStream(*S) : Parser.ParseString(Page)),
                    vcl::EParserError, quillkit::test::LineTooLongMessage(Long));
            }
        }
        ++Pages;
    }
    // An existing but empty folder would otherwise let the test pass without having checked a
    // page.
    EXPECT_GT(Pages, 0);
}
